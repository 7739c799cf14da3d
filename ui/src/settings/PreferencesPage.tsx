// The "preferences" window: the reply language, and every preference the store holds.
import { useCallback, useEffect, useState } from "react";
import { commandClient } from "../api/commandClient";
import { failure, ok } from "../api/result";
import type { PreferenceView } from "../api/views";
import {
  CHAT_LANGUAGE_KEY,
  chatLanguageOptions,
  DEFAULT_CHAT_LANGUAGE,
  isChatLanguage,
  languageName,
} from "../lib/chatLanguage";
import { SettingsHeader, StatusLine } from "./SettingsHeader";
import { usePageActions } from "./usePageActions";
import { OutsideText } from "../lib/OutsideText";

export function savedLanguage(list: PreferenceView[]): string {
  const row = list.find((p) => p.key === CHAT_LANGUAGE_KEY);
  return row && isChatLanguage(row.value) ? row.value : DEFAULT_CHAT_LANGUAGE;
}

export function languageReadout(text: string): string {
  if (!isChatLanguage(text)) return "Not a language id";
  if (text === DEFAULT_CHAT_LANGUAGE) return "Auto — follow the language of your latest message";
  return `${languageName(text)} (${text})`;
}

export function preferenceLabel(key: string): string {
  return key === CHAT_LANGUAGE_KEY ? "Reply language" : key.replace(/_/g, " ");
}

function updatedText(seconds: number | undefined): string {
  return seconds ? new Date(seconds * 1000).toLocaleString() : "—";
}

export function PreferencesPage() {
  const [list, setList] = useState<PreferenceView[] | null>(null);
  const [text, setText] = useState(DEFAULT_CHAT_LANGUAGE);
  const { busy, error, notice, setError, setNotice, fail, run } = usePageActions();

  const load = useCallback(async () => {
    const answer = await commandClient.preference_list();
    if (!answer.ok) return fail(answer);
    setList(answer.value);
    setText(savedLanguage(answer.value));
    setError(null);
  }, [fail, setError]);

  useEffect(() => {
    void load();
  }, [load]);

  const saved = savedLanguage(list ?? []);
  const valid = isChatLanguage(text);
  const save = () =>
    run(async () => {
      if (!isChatLanguage(text))
        return failure(`Error: "${text}" is not a reply language — write "auto" or a lowercase language id such as "th"`);
      const saved = await commandClient.preference_set(CHAT_LANGUAGE_KEY, text, "human");
      if (!saved.ok) return saved;
      await load();
      return ok(
        text === DEFAULT_CHAT_LANGUAGE ? "Saved — Lumo follows the language you write in." : `Saved — Lumo replies in ${languageName(text)} from now on.`,
      );
    });
  const forget = (key: string) =>
    run(async () => {
      const forgotten = await commandClient.preference_delete(key);
      if (!forgotten.ok) return forgotten;
      await load();
      return ok(`Forgot "${preferenceLabel(key)}" — Lumo falls back to auto.`);
    });

  return (
    <div className="flex h-full flex-col overflow-hidden bg-base text-fg">
      <SettingsHeader
        title="Preferences"
        description="What Lumo remembers about you. It lives in Vellumo's database, so every new thread starts already knowing it."
      />
      <StatusLine error={error} notice={notice} />
      <div className="min-h-0 flex-1 space-y-6 overflow-auto px-6 py-5">
        <section className="space-y-2">
          <h2 className="font-semibold">The language Lumo replies in</h2>
          <div className="flex items-center gap-3">
            <input
              aria-label="Reply language"
              list="reply-language-suggestions"
              value={text}
              onChange={(e) => {
                setText(e.target.value.toLowerCase().trim());
                setNotice(null);
              }}
              className={`w-40 rounded-md border bg-surface px-2 py-1 font-mono select-text ${valid ? "border-border-strong" : "border-danger"}`}
            />
            <datalist id="reply-language-suggestions">
              {chatLanguageOptions.map((code) => (
                <option key={code} value={code}>
                  {code === DEFAULT_CHAT_LANGUAGE ? "Auto" : languageName(code)}
                </option>
              ))}
            </datalist>
            <span className={valid ? "text-fg-muted" : "text-danger"}>{languageReadout(text)}</span>
            <button
              className="rounded-md bg-accent px-3 py-1 text-on-accent disabled:opacity-40"
              disabled={!valid || text === saved || busy}
              onClick={save}
            >
              Save
            </button>
          </div>
          <p className="text-fg-muted">
            Write <code className="font-mono">auto</code> and Lumo follows the language of your latest message, switching the
            moment you switch. Write a language id such as <code className="font-mono">th</code> or{" "}
            <code className="font-mono">pt-BR</code> and it answers in that language whatever the thread says.
          </p>
        </section>
        <section className="space-y-2">
          <h2 className="font-semibold">Everything the store remembers</h2>
          {list === null ? (
            <p className="text-fg-muted">Reading the store…</p>
          ) : list.length === 0 ? (
            <p className="text-fg-muted">Nothing yet — Lumo answers in the language you write in.</p>
          ) : (
            <ul className="divide-y divide-border rounded-lg border border-border">
              {list.map((p) => (
                <li key={p.key} className="flex items-start gap-4 px-3 py-2.5">
                  <div className="min-w-0 flex-1 space-y-0.5">
                    <div>
                      <span className="font-medium">{preferenceLabel(p.key)}</span>{" "}
                      <span className="font-mono text-xs text-fg-muted">
                        <OutsideText text={p.key} />
                      </span>
                    </div>
                    <div className="select-text">
                      <OutsideText text={p.key === CHAT_LANGUAGE_KEY ? languageReadout(p.value) : p.value} />
                    </div>
                    <div className="text-xs text-fg-muted">
                      {p.source === "lumo" ? "Lumo wrote it" : "You set it"} · updated {updatedText(p.updated_at)}
                    </div>
                    {p.key === CHAT_LANGUAGE_KEY && (
                      <div className="text-xs text-fg-muted">
                        Injected into Lumo's system prompt on every turn, so a new thread remembers it too.
                      </div>
                    )}
                  </div>
                  <button
                    title={`Forget ${p.key}`}
                    disabled={busy}
                    className="rounded-md border border-border-strong px-2.5 py-1 hover:bg-hover disabled:opacity-40"
                    onClick={() => forget(p.key)}
                  >
                    Forget
                  </button>
                </li>
              ))}
            </ul>
          )}
        </section>
      </div>
    </div>
  );
}
