// The model settings form: pick a catalog entry or a custom endpoint, store a key, choose a model
// and the provider the chat uses. Its state and actions live in modelController; this lays
// them out.
import { useStore } from "zustand";
import type { LlmProviderView } from "../api/views";
import { isDesktop } from "../platform/adapter";
import { SettingsHeader } from "./SettingsHeader";
import { hasAccountSignIn, modelChoices } from "./providerHelpers";
import { CUSTOM_SELECTION } from "./modelConstants";
import type { ModelController } from "./modelController";
import { ApiKeySection, AccountSection, AuthTabs, CatalogGrid, CustomForm, ModelSection, SlotSummary, EntrySummary } from "./modelSections";

export function ModelSettingsPage({ model }: { model: ModelController }) {
  const { slots, activeId, catalog, selectedId, authKind, keyText, modelText, customModel, models, form, loadingModels, waiting, busy, error, notice } =
    useStore(model.store);
  const { actions, select, useForChat } = model;

  const entry = catalog?.find((e) => e.id === selectedId && !e.custom);
  const slot = slots.find((s) => s.provider_id === selectedId);
  // The catalog's custom entry stands for the form, not for a provider: a slot that happens to
  // share its id is one of the user's own providers.
  const slotEntry = slot && catalog?.find((e) => e.id === slot.provider_id && !e.custom);
  const catalogIds = new Set((catalog ?? []).filter((e) => !e.custom).map((e) => e.id));
  const customSlots = slots.filter((s) => !catalogIds.has(s.provider_id));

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
      onChoose={(v) => model.chooseModel(v, choices)}
      onModelText={model.setModelText}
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
            <AuthTabs entry={entry} authKind={authKind} onAuthKind={model.setAuthKind} />
            {authKind === "oauth" ? (
              <p className="text-fg-muted">
                Adding the provider starts the account sign-in: Vellumo opens the provider's own page in your browser and never
                asks for the account password here.
              </p>
            ) : (
              <ApiKeySection
                entry={entry}
                keyText={keyText}
                onKeyText={model.setKeyText}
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
                <AuthTabs entry={slotEntry} authKind={authKind} onAuthKind={model.setAuthKind} />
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
                  <ApiKeySection entry={slotEntry} slot={slot} keyText={keyText} onKeyText={model.setKeyText} busy={busy} actions={actions} />
                )}
              </>
            ) : (
              <>
                <p className="text-fg-muted">
                  A custom endpoint has no catalog entry, so Vellumo cannot know whether it documents an account flow; use an API
                  key.
                </p>
                <ApiKeySection slot={slot} keyText={keyText} onKeyText={model.setKeyText} busy={busy} actions={actions} />
              </>
            )}
            {modelSection(slot)}
          </section>
        )}
        {showCustomForm && <CustomForm form={form} onForm={model.setForm} busy={busy} onSubmit={actions.addCustom} />}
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
