// The model settings window's state and operations: the saved provider slots and which one the
// chat uses, the catalog, the slot or entry on screen with its typed key and model, its model
// list, and the actions on it. A desktop answer of the wrong shape goes to the error screen.
import { createStore } from "zustand/vanilla";
import { broadcastProvidersChanged, commandClient, onOAuthDone, onOAuthFailed, PROVIDER_DIALECTS } from "../api/commandClient";
import { ok, type Failure, type Result } from "../api/result";
import type { LlmCatalogProviderView, LlmModelsView, LlmProviderView } from "../api/views";
import { isDesktop } from "../platform/adapter";
import { readChatProviderId, writeChatProviderId } from "../platform/uiPrefs";
import { CUSTOM_MODEL, CUSTOM_SELECTION, type CustomFormState } from "./modelConstants";
import { hasAccountSignIn, resolveActiveId } from "./providerHelpers";

export const EMPTY_FORM: CustomFormState = { provider_id: "", kind: PROVIDER_DIALECTS[0], base_url: "", model: "" };

export type ModelState = {
  slots: LlmProviderView[];
  activeId: string;
  loadError: string | null; // the slots could not be read
  catalog: LlmCatalogProviderView[] | null;
  selectedId: string;
  authKind: string;
  keyText: string;
  modelText: string;
  customModel: boolean;
  models: LlmModelsView | null;
  form: CustomFormState;
  loadingModels: boolean;
  waiting: boolean; // a sign-in runs in the browser
  busy: boolean;
  error: string | null;
  notice: string | null;
  crash: Error | null;
};

const initialState = (): ModelState => ({
  slots: [],
  activeId: "",
  loadError: null,
  catalog: null,
  selectedId: "",
  authKind: "api_key",
  keyText: "",
  modelText: "",
  customModel: false,
  models: null,
  form: EMPTY_FORM,
  loadingModels: false,
  waiting: false,
  busy: false,
  error: null,
  notice: null,
  crash: null,
});

const plural = (n: number, one: string, many: string) => `${n} ${n === 1 ? one : many}`;

export type ModelController = ReturnType<typeof createModelController>;

export function createModelController() {
  const store = createStore<ModelState>(initialState);
  const { getState: get, setState: set } = store;
  const slotOf = (id: string) => get().slots.find((s) => s.provider_id === id);

  // A failure that is not the user's to fix goes to the error screen; the rest shows its text.
  const fail = (failed: Failure) => set(failed.crash ? { crash: failed.crash } : { error: failed.error });

  // Runs one action; `work` answers the notice to show, or nothing.
  async function run(work: () => Promise<Result<string | null | void>>): Promise<void> {
    set({ busy: true, error: null, notice: null });
    try {
      const done = await work();
      if (!done.ok) fail(done);
      else if (done.value) set({ notice: done.value });
    } finally {
      set({ busy: false });
    }
  }

  // When the slots or the chat's provider change, the selection stays on a saved slot, or else
  // moves to the chat's provider.
  function reselect(): void {
    const { slots, activeId, selectedId: current } = get();
    const selectedId = slots.some((s) => s.provider_id === current) ? current : activeId || slots[0]?.provider_id || CUSTOM_SELECTION;
    if (selectedId !== current) set({ selectedId });
    follow();
  }

  // What is on screen follows the selection: a new slot, entry or catalog starts its model from
  // the saved one (or the entry's default) and re-reads the slot's model list; a new selection
  // also forgets the typed key. The list answer of a selection already left is dropped.
  let shown: { id: string; slot: LlmProviderView | undefined; catalog: ModelState["catalog"] } | null = null;
  let listToken = 0;
  function follow(): void {
    const { catalog, selectedId } = get();
    const slot = slotOf(selectedId);
    if (shown && shown.id === selectedId && shown.slot === slot && shown.catalog === catalog) return;
    const entry = catalog?.find((e) => e.id === selectedId);
    set({
      modelText: slot?.model || entry?.default_model || "",
      customModel: false,
      authKind: slot?.auth_method || entry?.auth_methods[0]?.kind || "api_key",
      ...(shown?.id !== selectedId ? { keyText: "" } : {}),
    });
    shown = { id: selectedId, slot, catalog };
    const token = ++listToken;
    if (!slot) return set({ models: null });
    void commandClient.llm_models_list(slot.provider_id).then((models) => {
      if (token !== listToken) return;
      if (models.ok) set({ models: models.value });
      else fail(models);
    });
  }

  async function reload(): Promise<void> {
    const slots = await commandClient.llm_providers_list();
    if (!slots.ok) return set(slots.crash ? { crash: slots.crash } : { loadError: slots.error });
    const stored = await readChatProviderId();
    set({ slots: slots.value, activeId: resolveActiveId(slots.value, get().activeId, stored), loadError: null });
    reselect();
    if (isDesktop()) await broadcastProvidersChanged();
  }

  async function useForChat(id: string): Promise<void> {
    set({ activeId: id });
    reselect();
    await writeChatProviderId(id || null);
    await broadcastProvidersChanged();
  }

  function select(id: string): void {
    set({ selectedId: id, waiting: false, error: null, notice: null });
    follow();
  }

  async function loadModels(id: string, refresh: boolean): Promise<Result<LlmModelsView>> {
    set({ loadingModels: true });
    const models = refresh ? await commandClient.llm_models_refresh(id) : await commandClient.llm_models_list(id);
    if (models.ok) set({ models: models.value });
    set({ loadingModels: false });
    return models;
  }

  // Sign-in results count only for the provider on screen.
  const stops: (() => void)[] = [];
  function start(): void {
    reselect();
    stops.push(
      onOAuthDone((event) => {
        const id = get().selectedId;
        if (event.provider_id !== id) return;
        set({ waiting: false, notice: event.account_label ? `Signed in as ${event.account_label}.` : "Signed in with an account." });
        void reload()
          .then(() => loadModels(id, true))
          .then((models) => {
            if (!models.ok) fail(models);
          });
      }),
      onOAuthFailed((event) => {
        if (event.provider_id !== get().selectedId) return;
        set({ waiting: false, error: event.message });
      }),
    );
    void commandClient.llm_catalog_list().then((catalog) => {
      set({ catalog: catalog.ok ? catalog.value : [] });
      follow();
      if (!catalog.ok) fail(catalog);
    });
    void reload();
  }
  function dispose(): void {
    for (const stop of stops.splice(0)) stop();
  }

  // A list that came back with its own error shows that error instead of the notice.
  const refreshWith = (listed: Result<LlmModelsView>, notice: (view: LlmModelsView) => string): Result<string | null> => {
    if (!listed.ok) return listed;
    if (!listed.value.error) return ok(notice(listed.value));
    set({ error: listed.value.error });
    return ok(null);
  };

  // A sign-in the desktop program took on: the page waits for its event.
  const signInStarted = (started: Result<void>): Result<string> => {
    if (!started.ok) return started;
    set({ waiting: true });
    return ok("Waiting for the browser to finish signing in…");
  };

  const actions = {
    addEntry(e: LlmCatalogProviderView) {
      const { modelText, authKind, keyText } = get();
      const model = modelText.trim() || e.default_model;
      if (!model) return set({ error: "Choose a model first." });
      void run(async () => {
        const configured = await commandClient.llm_provider_configure(e.id, model, authKind);
        if (!configured.ok) return configured;
        if (authKind === "api_key" && keyText.trim() !== "") {
          const keyed = await commandClient.llm_key_set(e.id, keyText);
          if (!keyed.ok) return keyed;
        }
        set({ keyText: "" });
        await reload();
        await useForChat(e.id);
        if (authKind === "oauth" && hasAccountSignIn(e)) return signInStarted(await commandClient.llm_oauth_sign_in(e.id));
        const listed = await loadModels(e.id, true);
        if (!listed.ok) return listed;
        const view = listed.value;
        if (view.error) set({ error: view.error });
        return ok(`${e.label} is ready.` + (view.models.length ? ` ${view.models.length} models found.` : ""));
      });
    },
    storeKey(s: LlmProviderView) {
      void run(async () => {
        const keyed = await commandClient.llm_key_set(s.provider_id, get().keyText);
        if (!keyed.ok) return keyed;
        set({ keyText: "" });
        await reload();
        const listed = await loadModels(s.provider_id, true);
        if (!listed.ok) return listed;
        const view = listed.value;
        if (view.error) set({ error: view.error });
        return ok(view.error ? "Key stored, but the model list could not be refreshed." : "Key stored and checked against the provider.");
      });
    },
    clearKey(s: LlmProviderView) {
      void run(async () => {
        const cleared = await commandClient.llm_key_clear(s.provider_id);
        if (!cleared.ok) return cleared;
        await reload();
        return ok("Credential removed from this slot.");
      });
    },
    testConnection(s: LlmProviderView) {
      void run(async () =>
        refreshWith(await loadModels(s.provider_id, true), (view) => `Connection works — ${plural(view.models.length, "model available", "models available")}.`),
      );
    },
    saveModel(s: LlmProviderView) {
      const model = get().modelText.trim();
      if (!model) return set({ error: "Choose or type a model first." });
      void run(async () => {
        const saved = await commandClient.llm_provider_set_model(s.provider_id, model);
        if (!saved.ok) return saved;
        await reload();
        return ok(`Model saved: ${model}.`);
      });
    },
    refreshModels(s: LlmProviderView) {
      void run(async () =>
        refreshWith(await loadModels(s.provider_id, true), (view) => `Model list refreshed — ${plural(view.models.length, "model", "models")}.`),
      );
    },
    remove(s: LlmProviderView) {
      void run(async () => {
        const removed = await commandClient.llm_provider_remove(s.provider_id);
        if (!removed.ok) return removed;
        if (s.provider_id === get().activeId) await useForChat("");
        await reload();
        return ok("Provider removed, with its stored credential.");
      });
    },
    signIn(s: LlmProviderView) {
      void run(async () => signInStarted(await commandClient.llm_oauth_sign_in(s.provider_id)));
    },
    cancelSignIn(s: LlmProviderView) {
      if (get().busy) return;
      set({ error: null, notice: null });
      void commandClient.llm_oauth_cancel(s.provider_id).then((cancelled) => {
        if (cancelled.ok) return set({ waiting: false, notice: "Sign-in cancelled." });
        set({ waiting: false });
        fail(cancelled);
      });
    },
    signOut(s: LlmProviderView) {
      void run(async () => {
        const signedOut = await commandClient.llm_sign_out(s.provider_id);
        if (!signedOut.ok) return signedOut;
        await reload();
        return ok("Signed out; the token was deleted.");
      });
    },
    addCustom() {
      const { form } = get();
      const id = form.provider_id.trim();
      const baseUrl = form.base_url.trim();
      const model = form.model.trim();
      if (!id || !baseUrl || !model) return set({ error: "A custom provider needs an id, a base URL and a model." });
      void run(async () => {
        const saved = await commandClient.llm_provider_save(id, form.kind, baseUrl, model);
        if (!saved.ok) return saved;
        await useForChat(id);
        set({ selectedId: id, form: EMPTY_FORM });
        follow();
        await reload();
        return ok("Custom provider saved. Add its key below.");
      });
    },
  };

  // The model select: "Custom model…" opens the text field, emptied of a listed model.
  function chooseModel(value: string, choices: string[]): void {
    if (value === CUSTOM_MODEL) set((s) => ({ customModel: true, ...(choices.includes(s.modelText) ? { modelText: "" } : {}) }));
    else set({ customModel: false, modelText: value });
  }

  return {
    store,
    start,
    dispose,
    select,
    useForChat,
    chooseModel,
    actions,
    setAuthKind: (authKind: string) => set({ authKind }),
    setKeyText: (keyText: string) => set({ keyText }),
    setModelText: (modelText: string) => set({ modelText }),
    setForm: (form: CustomFormState) => set({ form }),
  };
}
