// The model settings form's sections; state and actions live in ModelSettingsPage.
import { Loader2, RefreshCw, Trash2 } from "lucide-react";
import type { LlmCatalogProviderView, LlmModelsView, LlmProviderView } from "../api/views";
import { PROVIDER_DIALECTS } from "../api/commandClient";
import { useMediaQuery } from "../platform/useMediaQuery";
import { CUSTOM_MODEL, DEFAULT_KEY_STORAGE, type CustomFormState, type SlotActions } from "./modelConstants";
import { accountNote, credentialState, sourceNote } from "./providerHelpers";
import { OutsideText } from "../lib/OutsideText";

const primary = "rounded-md bg-accent px-3 py-1.5 text-on-accent disabled:opacity-40";
const secondary = "rounded-md border border-border-strong px-3 py-1.5 hover:bg-hover disabled:opacity-40";
const field = "w-full rounded-md border border-border-strong bg-surface px-2 py-1 select-text";

export function CatalogGrid(props: {
  catalog: LlmCatalogProviderView[] | null;
  slots: LlmProviderView[];
  activeId: string;
  selectedId: string;
  customSlots: LlmProviderView[];
  onSelect: (entry: LlmCatalogProviderView) => void;
  onSelectSlot: (id: string) => void;
}) {
  const wide = useMediaQuery("(min-width: 720px)");
  const { catalog } = props;
  return (
    <section className="space-y-3">
      <h2 className="font-semibold">Providers</h2>
      {catalog === null ? (
        <p className="text-fg-muted">Reading the provider catalog…</p>
      ) : catalog.length === 0 ? (
        <p className="text-fg-muted">
          The provider catalog lives in the desktop app. In this browser preview you can still add a custom endpoint with the form
          below; nothing is stored.
        </p>
      ) : (
        <div className={`grid gap-2 ${wide ? "grid-cols-2" : "grid-cols-1"}`}>
          {catalog.map((entry) => {
            const saved = props.slots.some((s) => s.provider_id === entry.id);
            const badge = entry.custom ? null : entry.id === props.activeId ? "in use" : saved ? "saved" : null;
            const auth = entry.auth_methods.map((m) => m.label).join(" · ") + (entry.credential_required ? "" : " · no key needed");
            return (
              <button
                key={entry.id}
                aria-pressed={entry.id === props.selectedId}
                className={`flex flex-col space-y-1 rounded-lg border p-3 text-left whitespace-normal ${entry.id === props.selectedId ? "border-accent bg-accent-soft" : "border-border bg-panel hover:bg-hover"}`}
                onClick={() => props.onSelect(entry)}
              >
                <div className="flex items-center gap-2">
                  <span className="font-medium">{entry.label}</span>
                  {badge && <span className="rounded bg-hover px-1.5 text-[10px] text-fg-muted">{badge}</span>}
                </div>
                <p className="text-fg-muted">{entry.description}</p>
                <p className="text-xs text-fg-muted">{auth}</p>
              </button>
            );
          })}
        </div>
      )}
      {props.customSlots.length > 0 && (
        <div className="space-y-2">
          <h3 className="text-fg-muted">Your other providers</h3>
          <div className="flex flex-wrap gap-2">
            {props.customSlots.map((s) => (
              <button
                key={s.provider_id}
                aria-pressed={s.provider_id === props.selectedId}
                className={`rounded-full border px-3 py-1 ${s.provider_id === props.selectedId ? "border-accent bg-accent-soft" : "border-border-strong hover:bg-hover"}`}
                onClick={() => props.onSelectSlot(s.provider_id)}
              >
                <OutsideText text={s.provider_id} />{" "}
                <span className="text-fg-muted">
                  <OutsideText text={s.model} />
                </span>
              </button>
            ))}
          </div>
        </div>
      )}
    </section>
  );
}

export function EntrySummary({ entry }: { entry: LlmCatalogProviderView }) {
  return (
    <div className="space-y-1">
      <div className="flex items-center gap-2">
        <h2 className="font-semibold">{entry.label}</h2>
        {entry.docs_url && <span title={entry.docs_url} className="rounded bg-hover px-1.5 text-[10px] text-fg-muted">docs</span>}
      </div>
      <p className="text-fg-muted">{entry.description}</p>
      <p className="font-mono text-xs text-fg-muted">
        {entry.dialect} · {entry.base_url} · default {entry.default_model}
      </p>
    </div>
  );
}

export function SlotSummary(props: {
  slot: LlmProviderView;
  label: string;
  inUse: boolean;
  busy: boolean;
  onUse: () => void;
  onRemove: () => void;
}) {
  const { slot } = props;
  return (
    <div className="flex items-start gap-3">
      <div className="min-w-0 flex-1 space-y-0.5">
        <div className="flex items-center gap-2">
          <h2 className="font-semibold">{props.label}</h2>
          {props.inUse && <span className="rounded bg-accent-soft px-1.5 text-[10px]">in use</span>}
        </div>
        <p className="font-mono text-xs text-fg-muted">
          {slot.kind} · <OutsideText text={slot.base_url} />
        </p>
        <p className="text-fg-muted">
          model: <OutsideText text={slot.model} />
        </p>
        <p className="text-fg-muted">{credentialState(slot)}</p>
      </div>
      {!props.inUse && (
        <button className={secondary} disabled={props.busy} onClick={props.onUse}>
          Use for chat
        </button>
      )}
      <button
        title="Remove this provider and its stored credential"
        aria-label="Remove this provider and its stored credential"
        className={`${secondary} text-danger`}
        disabled={props.busy}
        onClick={props.onRemove}
      >
        <Trash2 size={14} />
      </button>
    </div>
  );
}

export function AuthTabs(props: { entry: LlmCatalogProviderView; authKind: string; onAuthKind: (kind: string) => void }) {
  const note = accountNote(props.entry);
  return (
    <div className="space-y-2">
      {props.entry.auth_methods.length > 0 && (
        <div role="tablist" className="flex gap-1">
          {props.entry.auth_methods.map((m) => (
            <button
              key={m.kind}
              role="tab"
              aria-selected={m.kind === props.authKind}
              className={`rounded-md px-3 py-1 ${m.kind === props.authKind ? "bg-accent-soft text-fg" : "text-fg-muted hover:bg-hover"}`}
              onClick={() => props.onAuthKind(m.kind)}
            >
              {m.label}
            </button>
          ))}
        </div>
      )}
      {note && <p className="text-xs text-fg-muted">{note}</p>}
    </div>
  );
}

// Where the key file lives is the desktop program's sentence: the page keeps no copy of it. A
// blank note counts as none, so the line never reads "Stored in .".
function storageLine(entry?: LlmCatalogProviderView, slot?: LlmProviderView): string {
  const where = [entry?.key_storage, slot?.key_storage].find((note) => note?.trim()) ?? DEFAULT_KEY_STORAGE;
  return `Stored in ${where}. Vellumo never reads it back into the window, and no command returns it.`;
}

// Without `actions` the section has no store button: the key goes in with "Add".
export function ApiKeySection(props: {
  entry?: LlmCatalogProviderView;
  slot?: LlmProviderView;
  keyText: string;
  onKeyText: (text: string) => void;
  busy: boolean;
  intro?: string;
  actions?: SlotActions;
}) {
  const { entry, slot, actions } = props;
  const needsNone = entry ? !entry.credential_required : slot ? !slot.credential_required : false;
  const placeholder = slot?.has_credential
    ? "replace the stored key…"
    : needsNone
      ? "optional for a local server — any non-empty value"
      : "paste the key…";
  const canStore = !props.busy && props.keyText.trim() !== "";
  return (
    <div className="space-y-2">
      <h3 className="font-semibold">API key</h3>
      {props.intro && <p className="text-fg-muted">{props.intro}</p>}
      <div className="flex gap-2">
        <input
          type="password"
          aria-label="API key"
          autoComplete="off"
          placeholder={placeholder}
          value={props.keyText}
          onChange={(e) => props.onKeyText(e.target.value)}
          onKeyDown={(e) => {
            if (e.key === "Enter" && actions && slot && props.keyText.trim() !== "") actions.storeKey(slot);
          }}
          className={field}
        />
        {actions && slot && (
          <>
            <button className={primary} disabled={!canStore} onClick={() => actions.storeKey(slot)}>
              Store key
            </button>
            {slot.has_credential && (
              <>
                <button className={secondary} disabled={props.busy} onClick={() => actions.testConnection(slot)}>
                  Test connection
                </button>
                <button className={secondary} disabled={props.busy} onClick={() => actions.clearKey(slot)}>
                  Clear
                </button>
              </>
            )}
          </>
        )}
      </div>
      {slot && <p className="text-fg-muted">{credentialState(slot)}</p>}
      <p className="text-xs text-fg-muted">{storageLine(entry, slot)}</p>
    </div>
  );
}

export function AccountSection(props: {
  slot: LlmProviderView;
  waiting: boolean;
  busy: boolean;
  onSignIn: () => void;
  onCancel: () => void;
  onSignOut: () => void;
}) {
  const { slot } = props;
  return (
    <div className="space-y-2">
      <h3 className="font-semibold">Account</h3>
      <p className="text-fg-muted">{credentialState(slot)}</p>
      {props.waiting ? (
        <div className="flex items-center gap-2">
          <span>Waiting for the browser…</span>
          <button className={secondary} disabled={props.busy} onClick={props.onCancel}>
            Cancel sign-in
          </button>
        </div>
      ) : slot.has_credential && slot.credential_kind === "oauth" ? (
        <button className={secondary} disabled={props.busy} onClick={props.onSignOut}>
          Sign out
        </button>
      ) : (
        <button className={primary} disabled={props.busy} onClick={props.onSignIn}>
          Sign in
        </button>
      )}
    </div>
  );
}

export function ModelSection(props: {
  choices: string[];
  modelText: string;
  customModel: boolean;
  disabled: boolean;
  loadingModels: boolean;
  busy: boolean;
  models: LlmModelsView | null;
  catalogLine?: string;
  onChoose: (value: string) => void;
  onModelText: (text: string) => void;
  onRefresh?: () => void;
  onSave?: () => void;
}) {
  const value = props.customModel || !props.choices.includes(props.modelText) ? CUSTOM_MODEL : props.modelText;
  return (
    <div className="space-y-2">
      <h3 className="font-semibold">Model</h3>
      <div className="flex gap-2">
        <select aria-label="Model" className={field} value={value} disabled={props.disabled} onChange={(e) => props.onChoose(e.target.value)}>
          {props.choices.map((id) => (
            <option key={id} value={id}>
              {id}
            </option>
          ))}
          <option value={CUSTOM_MODEL}>Custom model…</option>
        </select>
        {props.onRefresh && (
          <button className={secondary} disabled={props.busy || props.loadingModels} onClick={props.onRefresh} title="Refresh">
            {props.loadingModels ? <Loader2 size={14} className="animate-spin" /> : <RefreshCw size={14} />}
            <span className="sr-only">Refresh</span>
          </button>
        )}
      </div>
      {value === CUSTOM_MODEL && (
        <input
          aria-label="Custom model"
          placeholder="model id the provider knows"
          value={props.modelText}
          onChange={(e) => props.onModelText(e.target.value)}
          className={field}
        />
      )}
      {props.models && <p className="text-xs text-fg-muted">{sourceNote(props.models)}</p>}
      {props.catalogLine && <p className="text-xs text-fg-muted">{props.catalogLine}</p>}
      {props.onSave && (
        <button className={primary} disabled={props.busy || props.modelText.trim() === ""} onClick={props.onSave}>
          Save model
        </button>
      )}
    </div>
  );
}

export function CustomForm(props: { form: CustomFormState; onForm: (f: CustomFormState) => void; busy: boolean; onSubmit: () => void }) {
  const { form } = props;
  const set = (key: keyof CustomFormState) => (e: { target: { value: string } }) => props.onForm({ ...form, [key]: e.target.value });
  const blank = !form.provider_id.trim() || !form.base_url.trim() || !form.model.trim();
  return (
    <form
      className="space-y-3 rounded-lg border border-border bg-panel p-4"
      onSubmit={(e) => {
        e.preventDefault();
        props.onSubmit();
      }}
    >
      <h2 className="font-semibold">Custom endpoint</h2>
      <p className="text-fg-muted">
        For a server the catalog does not know. The dialect, base URL and model are yours to type; an API key is still stored by
        Vellumo, never by the webview.
      </p>
      <label className="block space-y-1">
        <span>id</span>
        <input className={field} placeholder="my-endpoint" value={form.provider_id} onChange={set("provider_id")} />
        <span className="block text-xs text-fg-muted">Becomes the slot's name and its credential file's name.</span>
      </label>
      <label className="block space-y-1">
        <span>dialect</span>
        <select className={field} value={form.kind} onChange={set("kind")}>
          {PROVIDER_DIALECTS.map((d) => (
            <option key={d} value={d}>
              {d}
            </option>
          ))}
        </select>
      </label>
      <label className="block space-y-1">
        <span>base URL</span>
        <input className={field} placeholder="https://host/v1" value={form.base_url} onChange={set("base_url")} />
      </label>
      <label className="block space-y-1">
        <span>model</span>
        <input className={field} placeholder="model id" value={form.model} onChange={set("model")} />
      </label>
      <button type="submit" className={primary} disabled={props.busy || blank}>
        Add custom provider
      </button>
      <p className="text-xs text-fg-muted">{storageLine()}</p>
    </form>
  );
}
