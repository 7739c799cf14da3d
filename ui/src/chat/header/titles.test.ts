import { describe, expect, it } from "vitest";
import { cutChars, renamedTitle } from "./titles";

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
