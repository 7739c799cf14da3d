// @vitest-environment jsdom
import { afterEach, describe, expect, it, vi } from "vitest";
import type { ChatThreadView } from "../../api/views";
import { installFakeBridge, type Args } from "../../test/fakeBridge";
import { createChatBase } from "./chatBase";
import { createThreadSearch } from "./search";

function thread(id: string, title: string): ChatThreadView {
  return { thread_id: id, title, style_id: "general", system_prompt: "", provider_id: null, pinned: false, created_at: 1, updated_at: 1 };
}
const hitsFor = ({ query }: Args) => [{ thread: thread("a", String(query)), snippet: "", match_count: 1 }];

function setup(answer: (args: Args) => unknown = hitsFor) {
  const fake = installFakeBridge("main", { chat_threads_search: answer });
  const base = createChatBase();
  return { fake, base, search: createThreadSearch(base) };
}

// The rail and the command palette search the same way, each with its own query and hits.
const searches = [
  { name: "rail", run: (s: ReturnType<typeof setup>, q: string) => s.search.setRailQuery(q), hits: (s: ReturnType<typeof setup>) => s.base.get().railHits },
  { name: "palette", run: (s: ReturnType<typeof setup>, q: string) => s.search.setPaletteQuery(q), hits: (s: ReturnType<typeof setup>) => s.base.get().paletteHits },
];

describe.each(searches)("the $name search", ({ run, hits }) => {
  afterEach(() => vi.useRealTimers());

  it("waits for 120 ms of quiet, searches the query as typed, and clears at once for a blank one", async () => {
    vi.useFakeTimers();
    const s = setup();
    run(s, "ke");
    await vi.advanceTimersByTimeAsync(100);
    run(s, "kettle ");
    await vi.advanceTimersByTimeAsync(119);
    expect(s.fake.commands()).toEqual([]);
    await vi.advanceTimersByTimeAsync(1);
    expect(s.fake.calls).toEqual([["chat_threads_search", { query: "kettle " }]]);
    expect(hits(s)?.[0]?.thread.title).toBe("kettle ");
    run(s, "   ");
    expect(hits(s)).toBeNull();
  });

  it("drops the answer of a query changed while it was pending, and of one cancelled", async () => {
    vi.useFakeTimers();
    const pending: ((v: unknown) => void)[] = [];
    const s = setup(() => new Promise((resolve) => pending.push(resolve)));
    run(s, "old");
    await vi.advanceTimersByTimeAsync(120);
    run(s, "new");
    pending[0]!([{ thread: thread("a", "old"), snippet: "", match_count: 1 }]);
    await vi.advanceTimersByTimeAsync(120);
    s.search.cancel();
    pending[1]!([{ thread: thread("a", "new"), snippet: "", match_count: 1 }]);
    await vi.advanceTimersByTimeAsync(0);
    expect(hits(s)).toBeNull();
  });

  it("shows a failed search in the banner", async () => {
    vi.useFakeTimers();
    const s = setup(() => Promise.reject("the index is locked"));
    run(s, "kettle");
    await vi.advanceTimersByTimeAsync(120);
    expect(s.base.get().error).toBe("the index is locked");
  });
});

it("a search in the rail never shows in the command palette", async () => {
  vi.useFakeTimers();
  const s = setup();
  s.search.setRailQuery("kettle");
  s.search.setPaletteQuery("teapot");
  await vi.advanceTimersByTimeAsync(120);
  vi.useRealTimers();
  expect(s.base.get().railHits?.[0]?.thread.title).toBe("kettle");
  expect(s.base.get().paletteHits?.[0]?.thread.title).toBe("teapot");
});
