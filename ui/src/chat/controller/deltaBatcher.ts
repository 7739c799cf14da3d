// Coalesces "chat://delta" texts per request so the view grows at most once per interval,
// on an animation frame. A closing event flushes first, so no text is lost or reordered.

export interface DeltaBatcherOptions {
  onFlush: (texts: Map<string, string>) => void;
  intervalMs?: number;
  now?: () => number;
  schedule?: (callback: () => void) => unknown;
  cancel?: (handle: unknown) => void;
}

export interface DeltaBatcher {
  push(requestId: string, text: string): void;
  flush(): void;
  pending(): number;
  dispose(): void;
}

function defaultSchedule(callback: () => void): unknown {
  if (typeof requestAnimationFrame === "function") return { frame: requestAnimationFrame(callback) };
  return { timer: setTimeout(callback, 16) };
}

function defaultCancel(handle: unknown): void {
  const h = handle as { frame?: number; timer?: ReturnType<typeof setTimeout> };
  if (h.frame !== undefined && typeof cancelAnimationFrame === "function") cancelAnimationFrame(h.frame);
  if (h.timer !== undefined) clearTimeout(h.timer);
}

export function createDeltaBatcher(options: DeltaBatcherOptions): DeltaBatcher {
  const interval = Math.max(0, options.intervalMs ?? 50);
  const now = options.now ?? (() => Date.now());
  const schedule = options.schedule ?? defaultSchedule;
  const cancel = options.cancel ?? defaultCancel;
  let pendingTexts = new Map<string, string>();
  let handle: unknown = null;
  let lastFlush = -Infinity;
  let disposed = false;

  const flushNow = () => {
    handle = null;
    if (pendingTexts.size === 0) return;
    const texts = pendingTexts;
    pendingTexts = new Map();
    lastFlush = now();
    options.onFlush(texts);
  };

  const tick = () => {
    handle = null;
    if (disposed) return;
    if (now() - lastFlush >= interval) flushNow();
    else arm();
  };

  const arm = () => {
    if (disposed || handle !== null) return;
    handle = schedule(tick);
  };

  const unarm = () => {
    if (handle !== null) cancel(handle);
    handle = null;
  };

  return {
    push(requestId, text) {
      if (disposed || text === "") return;
      pendingTexts.set(requestId, (pendingTexts.get(requestId) ?? "") + text);
      arm();
    },
    flush() {
      unarm();
      flushNow();
    },
    pending() {
      let total = 0;
      for (const text of pendingTexts.values()) total += text.length;
      return total;
    },
    dispose() {
      disposed = true;
      unarm();
      pendingTexts = new Map();
    },
  };
}
