// A fake desktop bridge installed as the page's global: a window label, commands answered from a
// table (and recorded), events the test can fire, an in-memory key-value store, a clipboard spy
// and an updater whose download emits Started and Progress.
import type { DesktopBridge, InvokeOptions, UpdateInfo, UpdaterEvent } from "../platform/adapter";
import { UPDATER_PROGRESS_EVENT } from "../platform/adapter";

export type Args = Record<string, unknown>;
// A function answer also gets the call's options, so a test can hand over the newest rows first.
type Answer = ((args: Args, options?: InvokeOptions) => unknown) | string | number | boolean | null | object;

export type FakeBridge = {
  calls: [string, Record<string, unknown>][];
  commands: () => string[];
  store: Map<string, unknown>;
  clipboard: string[];
  answers: Record<string, Answer>;
  fire: (event: string, payload?: unknown) => void;
  update: UpdateInfo | null;
  progress: UpdaterEvent[];
  uninstall: () => void;
};

// A thrown Error or rejected string from an answer becomes the command's failure.
export function installFakeBridge(label = "main", answers: Record<string, Answer> = {}): FakeBridge {
  const listeners = new Map<string, Set<(payload: unknown) => void>>();
  const fake: FakeBridge = {
    calls: [],
    commands: () => fake.calls.map(([name]) => name).filter((name) => !name.startsWith("shell:")),
    store: new Map(),
    clipboard: [],
    answers,
    update: null,
    progress: [],
    fire: (event, payload = null) => listeners.get(event)?.forEach((h) => h(payload)),
    uninstall: () => {
      delete window.__VELLUMO_SHELL__;
    },
  };
  const shellOps: Record<string, (args: Record<string, unknown>) => unknown> = {
    store_load: () => Object.fromEntries(fake.store),
    store_save: ({ data }) => {
      fake.store = new Map(Object.entries(data as Record<string, unknown>));
    },
    clipboard_write_text: ({ text }) => void fake.clipboard.push(String(text)),
    update_check: () => fake.update,
    update_download_and_install: () => {
      for (const event of fake.progress) fake.fire(UPDATER_PROGRESS_EVENT, event);
      return null;
    },
    update_cancel: () => false,
    emit: ({ event, payload }) => fake.fire(String(event), payload),
  };
  const bridge: DesktopBridge = {
    label,
    async invoke(command, args, options) {
      fake.calls.push([command, args]);
      if (!(command in fake.answers)) throw `Command ${command} not found`;
      const answer = fake.answers[command];
      const value = typeof answer === "function" ? await (answer as (a: Args, o?: InvokeOptions) => unknown)(args, options) : answer;
      // Answers cross the real bridge as JSON: fresh objects every time.
      return value === undefined ? null : JSON.parse(JSON.stringify(value));
    },
    async shell(operation, args) {
      fake.calls.push([`shell:${operation}`, args]);
      const value = shellOps[operation]?.(args) ?? null;
      return value === null ? null : JSON.parse(JSON.stringify(value));
    },
    listen(event, handler) {
      const set = listeners.get(event) ?? new Set();
      const deliver = (payload: unknown) => handler({ event, payload });
      set.add(deliver);
      listeners.set(event, set);
      return () => void set.delete(deliver);
    },
  };
  window.__VELLUMO_SHELL__ = bridge;
  return fake;
}
