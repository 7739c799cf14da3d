import { describe, expect, it } from "vitest";
import { cutChars, renamedTitle, threadTitleFrom } from "./titles";

describe("threadTitleFrom", () => {
  it.each([
    ["  plan   the\n\tsurface  ", "plan the surface"],
    ["a".repeat(48), "a".repeat(48)],
    ["a".repeat(49), `${"a".repeat(47)}…`],
    // 49 characters but 52 UTF-16 units: the cut keeps one whole emoji
    ["b".repeat(46) + "😀😀😀", `${"b".repeat(46)}😀…`],
    ["😀".repeat(48), "😀".repeat(48)],
  ])("%j → %j", (text, title) => {
    expect(threadTitleFrom(text)).toBe(title);
  });

  it("never leaves half of a surrogate pair", () => {
    const title = threadTitleFrom("x" + "😀".repeat(60));
    expect(title).toBe(`x${"😀".repeat(46)}…`);
    expect(title).not.toMatch(/[\uD800-\uDBFF](?![\uDC00-\uDFFF])/);
  });
});

describe("title cuts and renames", () => {
  it("cuts by characters", () => {
    expect(cutChars("ab😀cd", 3)).toBe("ab😀");
    expect(cutChars("short", 120)).toBe("short");
  });

  it.each([
    ["  New name ", "Old", "New name"],
    ["Old", "Old", null],
    [" Old  ", "Old", null],
    ["   ", "Old", null],
  ])("renamedTitle(%j, %j) → %j", (draft, current, expected) => {
    expect(renamedTitle(draft, current)).toBe(expected);
  });
});
