// The "palette" window: edit, save and switch the palettes kept in the database.
import { useCallback, useEffect, useRef, useState } from "react";
import { Check, Plus } from "lucide-react";
import { commandClient } from "../api/commandClient";
import { failure, ok } from "../api/result";
import type { PaletteView } from "../api/views";
import { applyPalette, onPaletteApplied } from "../theme/paletteStyles";
import { isColour } from "../theme/colour";
import { paletteTokenNames, type TokenName } from "../theme/tokens";
import {
  editorTokensOf,
  freshPaletteId,
  invalidToken,
  isEdited,
  selectionAfterLoad,
  TOKEN_GROUPS,
  tokenLabel,
  type EditorTokens,
} from "./paletteEditor";
import { SettingsHeader, StatusLine } from "./SettingsHeader";
import { usePageActions } from "./usePageActions";
import { OutsideText } from "../lib/OutsideText";

const NEW_NAME = "My palette";

export function PalettePage() {
  const [list, setList] = useState<PaletteView[] | null>(null);
  const [selectedId, setSelectedId] = useState("");
  const [tokens, setTokens] = useState<EditorTokens>({});
  const [name, setName] = useState("");
  const [newId, setNewId] = useState("");
  const { busy, error, notice, setError, setNotice, fail, run } = usePageActions();
  const selection = useRef({ selectedId, newId });
  selection.current = { selectedId, newId };

  const selected = list?.find((p) => p.palette_id === selectedId);

  // While a new palette is prepared no saved one is selected, and a reload keeps it that way, so
  // the prepared name and colours survive; only its id is checked again against the new list.
  const load = useCallback(
    async (preferred?: string) => {
      const listed = await commandClient.palette_list();
      if (!listed.ok) return fail(listed);
      const answer = listed.value;
      setList(answer);
      setError(null);
      const { selectedId: current, newId: prepared } = selection.current;
      const ids = answer.map((p) => p.palette_id);
      if (prepared && !preferred) {
        if (ids.includes(prepared)) setNewId(freshPaletteId(prepared, ids));
        return;
      }
      setSelectedId(selectionAfterLoad(answer, preferred, current));
    },
    [fail, setError],
  );

  useEffect(() => {
    void load();
    return onPaletteApplied(() => void load());
  }, [load]);

  // The editor follows the selected palette's record whenever it changes; synced during render,
  // so no frame shows an empty editor beside a palette.
  const [synced, setSynced] = useState<PaletteView | undefined>();
  if (selected && selected !== synced) {
    setSynced(selected);
    setTokens(editorTokensOf(selected));
    setName(selected.name);
  }

  const prepare = (nextName: string, colours: EditorTokens, message: string) => {
    setNewId(freshPaletteId(nextName, (list ?? []).map((p) => p.palette_id)));
    setName(nextName);
    setTokens(colours);
    setSelectedId("");
    setError(null);
    setNotice(message);
  };
  const choose = (id: string) => {
    setNewId("");
    setSelectedId(id);
    setError(null);
    setNotice(null);
  };
  const editToken = (token: TokenName, value: string) => {
    setTokens((t) => ({ ...t, [token]: value }));
    setNotice(null);
  };

  const save = (use: boolean) =>
    run(async () => {
      const id = selected?.palette_id || newId;
      if (!id) return failure("Error: There is no palette selected to save");
      const bad = invalidToken(tokens);
      if (bad) return failure(`Error: "${tokenLabel(bad)}" is not a #rrggbb colour`);
      const answer = await commandClient.palette_save(id, name, tokens);
      if (!answer.ok) return answer;
      const saved = answer.value;
      if (use) {
        const active = await commandClient.palette_set_active(saved.palette_id);
        if (!active.ok) return active;
        applyPalette({ ...saved, active: true });
      }
      setNewId("");
      selection.current.newId = "";
      await load(saved.palette_id);
      return ok(use ? `Saved and now using "${saved.name}".` : `Saved "${saved.name}".`);
    });
  const useThis = (palette: PaletteView) =>
    run(async () => {
      const answer = await commandClient.palette_set_active(palette.palette_id);
      if (!answer.ok) return answer;
      applyPalette(answer.value);
      await load(answer.value.palette_id);
      return ok(`Now using "${answer.value.name}".`);
    });
  const remove = (palette: PaletteView) =>
    run(async () => {
      const deleted = await commandClient.palette_delete(palette.palette_id);
      if (!deleted.ok) return deleted;
      await load();
      return ok(`Deleted "${palette.name}".`);
    });
  const reset = () =>
    run(async () => {
      const answer = await commandClient.palette_reset_builtin();
      if (!answer.ok) return answer;
      if (answer.value.active) applyPalette(answer.value);
      await load(answer.value.palette_id);
      return ok("Vellumo's shipped colours are back.");
    });

  const editing = !!selected || !!newId;
  const savable = (newId !== "" && !selected) || (!!selected && isEdited(selected, tokens, name));
  const button = "rounded-md border border-border-strong px-3 py-1.5 hover:bg-hover disabled:opacity-40";

  return (
    <div className="flex h-full flex-col overflow-hidden bg-base text-fg">
      <SettingsHeader title="Palette" description="The colours Vellumo draws with. Every window follows the one in use." />
      <StatusLine error={error} notice={notice} />
      <div className="flex min-h-0 flex-1 gap-5 px-6 py-4">
        <aside className="flex w-56 shrink-0 flex-col gap-2">
          <div className="flex items-center justify-between">
            <h2 className="font-semibold">Saved palettes</h2>
            <button
              title="New palette"
              aria-label="New palette"
              className="rounded-md p-1 hover:bg-hover"
              onClick={() => prepare(NEW_NAME, editorTokensOf(selected), `Editing a new palette "${NEW_NAME}" — Save creates it.`)}
            >
              <Plus size={14} />
            </button>
          </div>
          <ul className="min-h-0 flex-1 space-y-0.5 overflow-auto">
            {list?.map((p) => (
              <li key={p.palette_id}>
                <button
                  aria-current={p.palette_id === selectedId}
                  className={`flex w-full items-center gap-2 rounded-md px-2 py-1.5 text-left ${p.palette_id === selectedId ? "bg-active" : "hover:bg-hover"}`}
                  onClick={() => choose(p.palette_id)}
                >
                  <span className="h-3 w-3 shrink-0 rounded-full border border-border-strong" style={{ background: p.tokens.accent }} />
                  <span className="min-w-0 flex-1 truncate">
                    <OutsideText text={p.name} />
                  </span>
                  {p.active && <Check size={13} aria-label="in use" className="text-accent" />}
                  {p.builtin && <span className="rounded bg-hover px-1 text-[10px] text-fg-muted">builtin</span>}
                </button>
              </li>
            ))}
            {newId && (
              <li className="flex items-center gap-2 rounded-md bg-active px-2 py-1.5">
                <span className="h-3 w-3 shrink-0 rounded-full border border-dashed border-fg-muted" />
                <span className="min-w-0 flex-1 truncate italic">{name || "New palette"}</span>
                <span className="rounded bg-hover px-1 text-[10px] text-fg-muted">unsaved</span>
              </li>
            )}
            {list && list.length === 0 && (
              <li className="text-fg-muted">No palettes yet — the builtin one loads on the next launch.</li>
            )}
          </ul>
        </aside>
        <section className="flex min-w-0 flex-1 flex-col">
          {!editing ? (
            <p className="text-fg-muted">Pick a palette on the left, or create one with the + button.</p>
          ) : (
            <>
              <div className="min-h-0 flex-1 space-y-5 overflow-auto pb-4 pr-1">
                <label className="flex items-center gap-3">
                  <span className="w-12 text-fg-muted">Name</span>
                  <input
                    value={name}
                    onChange={(e) => setName(e.target.value)}
                    className="w-64 rounded-md border border-border-strong bg-surface px-2 py-1 select-text"
                  />
                  <span className="font-mono text-xs text-fg-muted">{selected?.palette_id ?? newId}</span>
                </label>
                {selected?.active && (
                  <p className="text-fg-muted">This is the palette in use. Edits apply here and in every other window when you save.</p>
                )}
                {TOKEN_GROUPS.map((group) => (
                  <fieldset key={group.title} className="space-y-1.5">
                    <legend className="mb-1 font-semibold">{group.title}</legend>
                    {group.tokens
                      .filter(([token]) => paletteTokenNames.includes(token))
                      .map(([token]) => (
                        <TokenRow key={token} token={token} value={tokens[token]} onChange={(v) => editToken(token, v)} />
                      ))}
                  </fieldset>
                ))}
              </div>
              <div className="flex shrink-0 items-center gap-2 border-t border-border pt-3">
                <button className="rounded-md bg-accent px-3 py-1.5 text-on-accent disabled:opacity-40" disabled={!savable || busy} onClick={() => save(true)}>
                  Save &amp; use
                </button>
                <button className={button} disabled={!savable || busy} onClick={() => save(false)}>
                  Save
                </button>
                {selected && !selected.active && (
                  <button className={button} disabled={busy} onClick={() => useThis(selected)}>
                    Use this palette
                  </button>
                )}
                {selected && (
                  <button
                    className={button}
                    disabled={busy}
                    onClick={() =>
                      prepare(`${selected.name} copy`, editorTokensOf(selected), `Editing a copy of "${selected.name}" — Save creates it.`)
                    }
                  >
                    Duplicate
                  </button>
                )}
                {selected?.builtin && (
                  <button className={button} disabled={busy} onClick={reset}>
                    Reset to shipped
                  </button>
                )}
                {selected && !selected.builtin && (
                  <button className={`${button} ml-auto text-danger`} disabled={busy} onClick={() => remove(selected)}>
                    Delete
                  </button>
                )}
              </div>
            </>
          )}
        </section>
      </div>
    </div>
  );
}

function TokenRow({ token, value, onChange }: { token: TokenName; value: string | undefined; onChange: (v: string) => void }) {
  const text = value ?? "";
  const valid = isColour(text);
  const label = tokenLabel(token);
  return (
    <div className="flex items-center gap-3">
      <input
        type="color"
        aria-label={`${label} colour`}
        value={valid ? text.toLowerCase() : "#000000"}
        onChange={(e) => onChange(e.target.value)}
        className="h-6 w-8 cursor-pointer rounded border border-border-strong bg-transparent"
      />
      <span className="w-44 truncate">{label}</span>
      <span className="w-20 font-mono text-xs text-fg-muted">{text || "—"}</span>
      <input
        aria-label={label}
        value={text}
        onChange={(e) => onChange(e.target.value)}
        className={`w-28 rounded-md border bg-surface px-2 py-0.5 font-mono text-xs select-text ${valid ? "border-border-strong" : "border-danger"}`}
      />
    </div>
  );
}
