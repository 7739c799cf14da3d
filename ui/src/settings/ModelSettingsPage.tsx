// The model settings form: pick a catalog entry or a custom endpoint, store a key, choose a model
// and the provider the chat uses.
import { useEffect, useRef, useState } from "react";
import { commandClient, onOAuthDone, onOAuthFailed, PROVIDER_DIALECTS } from "../api/commandClient";
import type { LlmCatalogProviderView, LlmModelsView, LlmProviderView } from "../api/views";
import { isDesktop } from "../platform/adapter";
import { SettingsHeader } from "./SettingsHeader";
import { usePageActions } from "./usePageActions";
import { hasAccountSignIn, modelChoices } from "./providerHelpers";
import { CUSTOM_MODEL, CUSTOM_SELECTION, type CustomFormState } from "./modelConstants";
import { ApiKeySection, AccountSection, AuthTabs, CatalogGrid, CustomForm, ModelSection, SlotSummary, EntrySummary } from "./modelSections";

const EMPTY_FORM: CustomFormState = { provider_id: "", kind: PROVIDER_DIALECTS[0], base_url: "", model: "" };

type Props = {
  slots: LlmProviderView[];
  activeId: string;
  reload: () => Promise<void>;
  useForChat: (id: string) => Promise<void>;
};

export function ModelSettingsPage({ slots, activeId, reload, useForChat }: Props) {
  const [catalog, setCatalog] = useState<LlmCatalogProviderView[] | null>(null);
  const [selectedId, setSelectedId] = useState("");
  const [authKind, setAuthKind] = useState("api_key");
  const [keyText, setKeyText] = useState("");
  const [modelText, setModelText] = useState("");
  const [customModel, setCustomModel] = useState(false);
  const [models, setModels] = useState<LlmModelsView | null>(null);
  const [form, setForm] = useState<CustomFormState>(EMPTY_FORM);
  const [loadingModels, setLoadingModels] = useState(false);
  const [waiting, setWaiting] = useState(false);
  const { busy, error, notice, setError, setNotice, fail, run } = usePageActions();

  const entry = catalog?.find((e) => e.id === selectedId && !e.custom);
  const slot = slots.find((s) => s.provider_id === selectedId);
  // The catalog's custom entry stands for the form, not for a provider: a slot that happens to
  // share its id is one of the user's own providers.
  const slotEntry = slot && catalog?.find((e) => e.id === slot.provider_id && !e.custom);
  const catalogIds = new Set((catalog ?? []).filter((e) => !e.custom).map((e) => e.id));
  const customSlots = slots.filter((s) => !catalogIds.has(s.provider_id));

  useEffect(() => {
    commandClient.llm_catalog_list().then(setCatalog, (failure) => {
      setCatalog([]);
      fail(failure);
    });
  }, [fail]);

  // The selection stays on a saved slot across reloads; otherwise it follows the chat's provider.
  useEffect(() => {
    setSelectedId((current) =>
      slots.some((s) => s.provider_id === current) ? current : activeId || slots[0]?.provider_id || CUSTOM_SELECTION,
    );
  }, [slots, activeId]);

  const previousSelection = useRef(selectedId);
  useEffect(() => {
    const catalogEntry = catalog?.find((e) => e.id === selectedId);
    setModelText(slot?.model || catalogEntry?.default_model || "");
    setCustomModel(false);
    if (previousSelection.current !== selectedId) setKeyText("");
    previousSelection.current = selectedId;
    setAuthKind(slot?.auth_method || catalogEntry?.auth_methods[0]?.kind || "api_key");
    if (!slot) {
      setModels(null);
      return;
    }
    let current = true;
    commandClient.llm_models_list(slot.provider_id).then(
      (view) => current && setModels(view),
      (failure) => current && fail(failure),
    );
    return () => {
      current = false;
    };
  }, [selectedId, slot, catalog, fail]);

  // Sign-in results count only for the provider on screen. Renewed only when the selection
  // changes: listening is asynchronous, and a renewal on every render could drop an event.
  const onSignIn = useRef({ reload, loadModels: (id: string) => loadModels(id, true) });
  onSignIn.current = { reload, loadModels: (id: string) => loadModels(id, true) };
  useEffect(() => {
    const stopDone = onOAuthDone((event) => {
      if (event.provider_id !== selectedId) return;
      setWaiting(false);
      setNotice(event.account_label ? `Signed in as ${event.account_label}.` : "Signed in with an account.");
      onSignIn.current
        .reload()
        .then(() => onSignIn.current.loadModels(selectedId))
        .catch(fail);
    });
    const stopFailed = onOAuthFailed((event) => {
      if (event.provider_id !== selectedId) return;
      setWaiting(false);
      setError(event.message);
    });
    return () => {
      stopDone();
      stopFailed();
    };
  }, [selectedId, fail, setError, setNotice]);

  const select = (id: string) => {
    setSelectedId(id);
    setWaiting(false);
    setError(null);
    setNotice(null);
  };

  async function loadModels(id: string, refresh: boolean): Promise<LlmModelsView> {
    setLoadingModels(true);
    try {
      const view = refresh ? await commandClient.llm_models_refresh(id) : await commandClient.llm_models_list(id);
      setModels(view);
      return view;
    } finally {
      setLoadingModels(false);
    }
  }

  const plural = (n: number, one: string, many: string) => `${n} ${n === 1 ? one : many}`;

  const actions = {
    addEntry(e: LlmCatalogProviderView) {
      const model = modelText.trim() || e.default_model;
      if (!model) return setError("Choose a model first.");
      void run(async () => {
        await commandClient.llm_provider_configure(e.id, model, authKind);
        if (authKind === "api_key" && keyText.trim() !== "") await commandClient.llm_key_set(e.id, keyText);
        setKeyText("");
        await reload();
        await useForChat(e.id);
        if (authKind === "oauth" && hasAccountSignIn(e)) {
          await commandClient.llm_oauth_sign_in(e.id);
          setWaiting(true);
          return "Waiting for the browser to finish signing in…";
        }
        const view = await loadModels(e.id, true);
        if (view.error) setError(view.error);
        return `${e.label} is ready.` + (view.models.length ? ` ${view.models.length} models found.` : "");
      });
    },
    storeKey(s: LlmProviderView) {
      void run(async () => {
        await commandClient.llm_key_set(s.provider_id, keyText);
        setKeyText("");
        await reload();
        const view = await loadModels(s.provider_id, true);
        if (view.error) setError(view.error);
        return view.error ? "Key stored, but the model list could not be refreshed." : "Key stored and checked against the provider.";
      });
    },
    clearKey(s: LlmProviderView) {
      void run(async () => {
        await commandClient.llm_key_clear(s.provider_id);
        await reload();
        return "Credential removed from this slot.";
      });
    },
    testConnection(s: LlmProviderView) {
      void run(async () => {
        const view = await loadModels(s.provider_id, true);
        if (view.error) {
          setError(view.error);
          return null;
        }
        return `Connection works — ${plural(view.models.length, "model available", "models available")}.`;
      });
    },
    saveModel(s: LlmProviderView) {
      const model = modelText.trim();
      if (!model) return setError("Choose or type a model first.");
      void run(async () => {
        await commandClient.llm_provider_set_model(s.provider_id, model);
        await reload();
        return `Model saved: ${model}.`;
      });
    },
    refreshModels(s: LlmProviderView) {
      void run(async () => {
        const view = await loadModels(s.provider_id, true);
        if (view.error) {
          setError(view.error);
          return null;
        }
        return `Model list refreshed — ${plural(view.models.length, "model", "models")}.`;
      });
    },
    remove(s: LlmProviderView) {
      void run(async () => {
        await commandClient.llm_provider_remove(s.provider_id);
        if (s.provider_id === activeId) await useForChat("");
        await reload();
        return "Provider removed, with its stored credential.";
      });
    },
    signIn(s: LlmProviderView) {
      void run(async () => {
        await commandClient.llm_oauth_sign_in(s.provider_id);
        setWaiting(true);
        return "Waiting for the browser to finish signing in…";
      });
    },
    cancelSignIn(s: LlmProviderView) {
      if (busy) return;
      setError(null);
      setNotice(null);
      commandClient.llm_oauth_cancel(s.provider_id).then(
        () => {
          setWaiting(false);
          setNotice("Sign-in cancelled.");
        },
        (failure) => {
          setWaiting(false);
          fail(failure);
        },
      );
    },
    signOut(s: LlmProviderView) {
      void run(async () => {
        await commandClient.llm_sign_out(s.provider_id);
        await reload();
        return "Signed out; the token was deleted.";
      });
    },
    addCustom() {
      const id = form.provider_id.trim();
      const baseUrl = form.base_url.trim();
      const model = form.model.trim();
      if (!id || !baseUrl || !model) return setError("A custom provider needs an id, a base URL and a model.");
      void run(async () => {
        await commandClient.llm_provider_save(id, form.kind, baseUrl, model);
        await useForChat(id);
        setSelectedId(id);
        setForm(EMPTY_FORM);
        await reload();
        return "Custom provider saved. Add its key below.";
      });
    },
  };

  const chooseModel = (value: string, choices: string[]) => {
    if (value === CUSTOM_MODEL) {
      setCustomModel(true);
      if (choices.includes(modelText)) setModelText("");
    } else {
      setCustomModel(false);
      setModelText(value);
    }
  };

  const showCustomForm = selectedId === CUSTOM_SELECTION || (!entry && !slot);
  const entryChoices = entry && !slot ? [modelText || entry.fallback_models[0] || ""].filter(Boolean) : null;
  const choices = entryChoices ?? modelChoices(models, modelText);
  const modelSection = (withSlot: LlmProviderView | undefined, catalogLine?: string) => (
    <ModelSection
      choices={choices}
      modelText={modelText}
      customModel={customModel}
      disabled={busy || loadingModels}
      loadingModels={loadingModels}
      models={withSlot ? models : null}
      catalogLine={catalogLine}
      busy={busy}
      onChoose={(v) => chooseModel(v, choices)}
      onModelText={setModelText}
      onRefresh={withSlot ? () => actions.refreshModels(withSlot) : undefined}
      onSave={withSlot ? () => actions.saveModel(withSlot) : undefined}
    />
  );

  return (
    <div className="min-h-0 flex-1 overflow-auto">
      <SettingsHeader
        title="Chat model"
        description="Pick a provider, choose how you sign in to it, then pick a model. This is the model that answers in your conversations."
        closeTooltip="Back to the conversation"
      />
      <div className="space-y-5 px-6 py-5">
        <CatalogGrid
          catalog={catalog}
          slots={slots}
          activeId={activeId}
          selectedId={selectedId}
          customSlots={customSlots}
          onSelect={(e) => select(e.custom ? CUSTOM_SELECTION : e.id)}
          onSelectSlot={(id) => select(id)}
        />
        {entry && !slot && (
          <section className="space-y-4 rounded-lg border border-border bg-panel p-4">
            <EntrySummary entry={entry} />
            <AuthTabs entry={entry} authKind={authKind} onAuthKind={setAuthKind} />
            {authKind === "oauth" ? (
              <p className="text-fg-muted">
                Adding the provider starts the account sign-in: Vellumo opens the provider's own page in your browser and never
                asks for the account password here.
              </p>
            ) : (
              <ApiKeySection
                entry={entry}
                keyText={keyText}
                onKeyText={setKeyText}
                busy={busy}
                intro="You can add the provider now and paste the key afterwards; no typing of an endpoint or model is needed."
              />
            )}
            {modelSection(undefined, `These are the catalog's known ${entry.label} models. After you add it, Vellumo asks the provider for the real list.`)}
            <div className="flex gap-2">
              <button
                className="rounded-md bg-accent px-3 py-1.5 text-on-accent disabled:opacity-40"
                disabled={busy || modelText.trim() === ""}
                onClick={() => actions.addEntry(entry)}
              >
                Add {entry.label}
              </button>
              <button className="rounded-md border border-border-strong px-3 py-1.5 hover:bg-hover" onClick={() => select(CUSTOM_SELECTION)}>
                Use a custom endpoint instead
              </button>
            </div>
          </section>
        )}
        {slot && (
          <section className="space-y-4 rounded-lg border border-border bg-panel p-4">
            <SlotSummary
              slot={slot}
              label={slotEntry?.label ?? slot.provider_id}
              inUse={slot.provider_id === activeId}
              busy={busy}
              onUse={() => void useForChat(slot.provider_id)}
              onRemove={() => actions.remove(slot)}
            />
            {slotEntry ? (
              <>
                <AuthTabs entry={slotEntry} authKind={authKind} onAuthKind={setAuthKind} />
                {authKind === "oauth" && hasAccountSignIn(slotEntry) ? (
                  <AccountSection
                    slot={slot}
                    waiting={waiting}
                    busy={busy}
                    onSignIn={() => actions.signIn(slot)}
                    onCancel={() => actions.cancelSignIn(slot)}
                    onSignOut={() => actions.signOut(slot)}
                  />
                ) : (
                  <ApiKeySection entry={slotEntry} slot={slot} keyText={keyText} onKeyText={setKeyText} busy={busy} actions={actions} />
                )}
              </>
            ) : (
              <>
                <p className="text-fg-muted">
                  A custom endpoint has no catalog entry, so Vellumo cannot know whether it documents an account flow; use an API
                  key.
                </p>
                <ApiKeySection slot={slot} keyText={keyText} onKeyText={setKeyText} busy={busy} actions={actions} />
              </>
            )}
            {modelSection(slot)}
          </section>
        )}
        {showCustomForm && <CustomForm form={form} onForm={setForm} busy={busy} onSubmit={actions.addCustom} />}
        {!isDesktop() && (
          <p className="text-fg-muted">
            Browser preview: the catalog is empty and nothing is persisted. The desktop app is where providers, credentials and
            model discovery live.
          </p>
        )}
        {notice && <p role="status" className="rounded-md border border-accent/40 bg-accent-soft px-3 py-2">{notice}</p>}
        {error && <p role="alert" className="rounded-md border border-danger/40 bg-danger/10 px-3 py-2 text-danger select-text">{error}</p>}
      </div>
    </div>
  );
}
