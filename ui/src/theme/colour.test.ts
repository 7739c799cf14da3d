import { describe, expect, test } from "vitest";
import { ensureContrast, mix, rgba } from "./colour";
import { adaptTokensForTheme, paletteVariables } from "./paletteStyles";
import { builtinTokens } from "./tokens";

describe("colour arithmetic", () => {
  test("mix rounds halves up and rgba writes the shortest alpha", () => {
    expect(mix("#000000", "#ffffff", 0.5)).toBe("#808080");
    expect(rgba("#fceacf", 0.06 * 0.67)).toBe("rgba(252, 234, 207, 0.0402)");
    expect(rgba("nope", 0.5)).toBe("nope");
    expect(mix("#zzzzzz", "#ffffff", 0.5)).toBe("#zzzzzz");
  });

  test("a colour that never reaches the threshold comes back as the 0.9 mix", () => {
    expect(ensureContrast("#fdf8f1", "#fdf8f1", 21)).toBe(mix("#fdf8f1", "#2b211a", 0.9000000000000002));
  });
});

describe("light theme", () => {
  test("the built-in palette yields the stylesheet's light brand colours", () => {
    const light = adaptTokensForTheme(builtinTokens, "light");
    expect(light).toMatchObject({
      accent: "#98613d",
      accent_lime: "#657433",
      accent_gold: "#79733d",
      attention: "#777334",
      danger: "#ac5847",
      ring: "#98613d",
      border: "#746759",
      base: "#fdf8f1",
      panel_hover: "#f3e9dc",
    });
    expect(paletteVariables(light, "light")["--color-border"]).toBe("rgba(116, 103, 89, 0.12)");
  });

  test("the palette's own neutrals are not used in light", () => {
    expect(adaptTokensForTheme({ base: "#000000", accent: "#c77d4c" }, "light").base).toBe("#fdf8f1");
  });
});

describe("palette variables", () => {
  test("without ring: the accent in dark, the built-in ring pushed to contrast in light", () => {
    const tokens = { ...builtinTokens, accent: "#3b82c4" } as Record<string, string>;
    delete tokens.ring;
    expect(paletteVariables(adaptTokensForTheme(tokens, "dark"), "dark")["--color-ring"]).toBe("rgba(59, 130, 196, 0.55)");
    expect(paletteVariables(adaptTokensForTheme(tokens, "light"), "light")["--color-ring"]).toBe("rgba(152, 97, 61, 0.55)");
  });

  test("without panel_hover: a mix of panel toward base in dark", () => {
    const vars = paletteVariables({ base: "#000000", panel: "#646464" }, "dark");
    expect(vars["--color-panel-hover"]).toBe(mix("#646464", "#000000", 0.1));
    expect(vars["--color-panel-hover"]).toBe("#5a5a5a");
  });

  test("derived variables of the built-in palette in dark", () => {
    const vars = paletteVariables(builtinTokens, "dark");
    expect(vars).toMatchObject({
      "--color-base": "#1b1511",
      "--color-border": "rgba(252, 234, 207, 0.06)",
      "--color-border-strong": "rgba(252, 234, 207, 0.12)",
      "--color-hover": "rgba(252, 234, 207, 0.0402)",
      "--color-overlay": "rgba(0, 0, 0, 0.45)",
      "--color-accent-soft": "rgba(199, 125, 76, 0.12)",
      "--color-green": "#acda52",
      "--color-yellow": "#edef71",
      "--color-panel-hover": "#382c23",
    });
    expect(vars["--color-ring"]).toBe("rgba(199, 125, 76, 0.55)");
  });
});
