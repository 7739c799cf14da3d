// The first-run card inside an empty transcript: pick a catalog provider, a model and a key,
// and start. It alone of the chat views calls commands itself.

import { LoaderCircle } from "lucide-react";
import { useEffect, useState, type FormEvent } from "react";
import { broadcastProvidersChanged, commandClient } from "../../api/commandClient";
import type { LlmCatalogProviderView } from "../../api/views";
import { ok, type Result } from "../../api/result";
import { setupHint, setupModels, setupReady } from "./setup";
import "./setup.css";

export const SETUP_TITLE = "Set up the model I think with";
export const SETUP_TEXT =
  "One provider, one key, one model. It is stored by Vellumo on this machine and never leaves it except to reach the provider you pick.";

// The slot from the catalog entry, then its key when one was typed.
async function configure(providerId: string, model: string, key: string): Promise<Result<void>> {
  const configured = await commandClient.llm_provider_configure(providerId, model, "api_key");
  if (!configured.ok) return configured;
  return key ? commandClient.llm_key_set(providerId, key) : ok();
}

export interface SetupCardProps {
  onReady: (providerId: string) => void;
  notify: (text: string) => void;
}

export function SetupCard({ onReady, notify }: SetupCardProps) {
  const [catalog, setCatalog] = useState<LlmCatalogProviderView[] | null>(null);
  const [entryId, setEntryId] = useState("");
  const [key, setKey] = useState("");
  const [model, setModel] = useState("");
  const [saving, setSaving] = useState(false);
  const [error, setError] = useState<string | null>(null);

  useEffect(() => {
    let live = true;
    void commandClient.llm_catalog_list().then((entries) => {
      if (!live) return;
      if (!entries.ok) {
        setCatalog([]);
        setError(entries.error);
        return;
      }
      setCatalog(entries.value);
      const first = entries.value[0];
      if (first) {
        setEntryId(first.id);
        setModel(setupModels(first)[0] ?? "");
      }
    });
    return () => void (live = false);
  }, []);

  const entry = catalog?.find((c) => c.id === entryId) ?? null;
  const models = setupModels(entry);
  const ready = setupReady(entry, model, key);
  const hint = setupHint(entry, model, key);
  const empty = !catalog?.length;

  const choose = (id: string) => {
    setEntryId(id);
    setError(null);
    setModel(setupModels(catalog?.find((c) => c.id === id))[0] ?? "");
    setKey("");
  };

  const start = async (e: FormEvent) => {
    e.preventDefault();
    if (!entry || !ready || saving) return;
    setSaving(true);
    setError(null);
    const configured = await configure(entry.id, model.trim(), key.trim());
    if (configured.ok) {
      await broadcastProvidersChanged();
      setKey("");
      onReady(entry.id);
      notify(`${entry.label} is ready — ask Lumo for a surface.`);
    } else setError(configured.error);
    setSaving(false);
  };

  const field = "w-full rounded-md border border-border-strong bg-base px-2.5 py-1.5 text-sm text-fg placeholder:text-fg-muted focus:border-ring focus:outline-none disabled:opacity-60";
  return (
    <section aria-label={SETUP_TITLE} className="lumo-setup w-full rounded-xl border border-border-strong bg-panel p-5 text-left">
      <div className="flex items-center gap-2.5">
        <span aria-hidden className="flex h-7 w-7 items-center justify-center rounded-full border border-accent bg-accent-soft">
          <img src="./vellumo-logo.svg" alt="" className="h-[78%] w-[78%]" draggable={false} />
        </span>
        <h2 className="font-semibold text-fg">{SETUP_TITLE}</h2>
      </div>
      <p className="mt-2 text-sm text-fg-muted">{SETUP_TEXT}</p>
      <form className="mt-4 space-y-3" onSubmit={start}>
        <label className="block space-y-1">
          <span className="text-xs font-medium text-fg-subtle">Provider</span>
          <select aria-label="Provider" className={field} value={entryId} disabled={saving || empty} onChange={(e) => choose(e.target.value)}>
            {empty ? (
              <option value="">{catalog === null ? "Reading the provider list" : "No provider"}</option>
            ) : (
              catalog!.map((c) => (
                <option key={c.id} value={c.id}>
                  {c.label}
                </option>
              ))
            )}
          </select>
        </label>
        {entry && (
          <div className="text-xs text-fg-muted">
            <p>{entry.description}</p>
            <p className="font-mono">{entry.base_url}</p>
          </div>
        )}
        <label className="block space-y-1">
          <span className="text-xs font-medium text-fg-subtle">Model</span>
          <input
            aria-label="Model"
            className={field}
            list="lumo-setup-models"
            value={model}
            placeholder={models[0] ?? "the model id"}
            disabled={saving || !entry}
            onChange={(e) => setModel(e.target.value)}
          />
          <datalist id="lumo-setup-models">
            {models.map((m) => (
              <option key={m} value={m} />
            ))}
          </datalist>
        </label>
        <label className="block space-y-1">
          <span className="text-xs font-medium text-fg-subtle">{entry && !entry.credential_required ? "Credential (optional)" : "API key"}</span>
          <input
            aria-label="API key"
            type="password"
            autoComplete="off"
            className={field}
            value={key}
            placeholder={entry && !entry.credential_required ? "any value for a local server" : "paste your key"}
            disabled={saving}
            onChange={(e) => setKey(e.target.value)}
          />
        </label>
        {hint && <p className="text-xs text-fg-muted">{hint}</p>}
        {error && (
          <p role="alert" className="text-xs text-danger">
            {error}
          </p>
        )}
        <div className="flex items-center gap-3 pt-1">
          <p className="flex-1 text-[11px] text-fg-muted">{entry?.key_storage || "stored on this machine"}</p>
          <button
            type="submit"
            disabled={saving || !ready}
            className="flex items-center gap-1.5 rounded-md bg-accent px-3 py-1.5 text-sm font-medium text-on-accent disabled:opacity-50"
          >
            {saving && <LoaderCircle aria-hidden size={14} className="animate-spin" />}
            Start building
          </button>
        </div>
      </form>
    </section>
  );
}
