import { describe, expect, it } from "vitest";
import { chooseChatProvider, threadTitleFrom } from "./chatText";
import type { LlmProviderView } from "../../api/views";

describe("threadTitleFrom", () => {
  const cases: [string, string][] = [
    ["  hello \n\t world  ", "hello world"],
    ["a".repeat(48), "a".repeat(48)],
    ["a".repeat(49), `${"a".repeat(47)}…`],
    // 49 emoji are 98 UTF-16 units: the cut counts characters and keeps whole pairs.
    ["😀".repeat(49), `${"😀".repeat(47)}…`],
    [`${"a".repeat(46)}😀😀😀`, `${"a".repeat(46)}😀…`],
  ];
  it.each(cases)("%j", (text, title) => expect(threadTitleFrom(text)).toBe(title));
});

describe("chooseChatProvider", () => {
  const p = (provider_id: string, has_key = false) => ({ provider_id, has_key }) as LlmProviderView;
  it("prefers the stored id, then the first with a key, then the first", () => {
    expect(chooseChatProvider([p("a"), p("b", true)], "a")).toBe("a");
    expect(chooseChatProvider([p("a"), p("b", true)], "gone")).toBe("b");
    expect(chooseChatProvider([p("a"), p("b")], null)).toBe("a");
    expect(chooseChatProvider([], "a")).toBe("");
  });
});
