import { describe, expect, test } from "vitest";
import { freshPaletteId, invalidToken, isEdited, paletteSlug, selectionAfterLoad, tokenLabel } from "./paletteEditor";
import { builtinPalette } from "../api/previewAdapter";
import type { PaletteView } from "../api/views";

describe("palette ids", () => {
  test.each([
    ["My palette", "my-palette"],
    ["  Ocean copy  ", "ocean-copy"],
    ["Über  & Co.", "ber-co"],
    ["***", "palette"],
    ["a".repeat(63) + "-b", "a".repeat(63)],
    ["x".repeat(62) + ".-z", "x".repeat(62)],
  ])("%j becomes %j", (name, id) => {
    expect(paletteSlug(name)).toBe(id);
  });

  test("a taken id gets the first free suffix", () => {
    expect(freshPaletteId("My palette", ["my-palette"])).toBe("my-palette-2");
    expect(freshPaletteId("Ocean copy", ["ocean-copy", "ocean-copy-2"])).toBe("ocean-copy-3");
    expect(freshPaletteId("Ocean copy", ["vellumo"])).toBe("ocean-copy");
  });

  test("a long name's suffix stays within 64 characters and never lands on a listed id", () => {
    const long = "n".repeat(70);
    const first = "n".repeat(64);
    const id = freshPaletteId(long, [first]);
    expect(id).toBe("n".repeat(62) + "-2");
    expect(id.length).toBeLessThanOrEqual(64);
    // the cut before the suffix strips a trailing dash, as the store would
    expect(freshPaletteId("a".repeat(61) + "-bb", ["a".repeat(61) + "-bb"])).toBe("a".repeat(61) + "-2");
  });
});

describe("editing", () => {
  const saved: PaletteView = { ...builtinPalette, tokens: { ...builtinPalette.tokens } };

  test("changing a colour and back, or padding the name, is no edit", () => {
    const tokens = { ...saved.tokens };
    expect(isEdited(saved, tokens, " Vellumo ")).toBe(false);
    expect(isEdited(saved, { ...tokens, accent: "#000000" }, "Vellumo")).toBe(true);
    expect(isEdited(saved, tokens, "Other")).toBe(true);
  });

  test("the first invalid token in vocabulary order is reported", () => {
    expect(invalidToken({ ring: "red", accent: "" })).toBe("accent");
    expect(invalidToken({ accent: "#ABCDEF" })).toBeUndefined();
    expect(tokenLabel("accent")).toBe("Accent");
    expect(tokenLabel("made_up")).toBe("made up");
  });

  test("a reload selects the preferred, else the current, else the active, else the first", () => {
    const list = [
      { ...saved, active: false },
      { ...saved, palette_id: "ocean", active: true },
    ];
    expect(selectionAfterLoad(list, "ocean", "vellumo")).toBe("ocean");
    expect(selectionAfterLoad(list, "gone", "vellumo")).toBe("vellumo");
    expect(selectionAfterLoad(list, undefined, "gone")).toBe("ocean");
    expect(selectionAfterLoad([], undefined, "x")).toBe("");
  });
});
