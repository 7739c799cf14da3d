import { render, screen, waitFor } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { describe, expect, test } from "vitest";
import { installFakeBridge, type Args } from "../test/fakeBridge";
import { startPaletteSync } from "../api/palettes";
import { builtinPalette } from "../api/previewAdapter";
import type { PaletteView } from "../api/views";
import { PalettePage } from "./PalettePage";

const mine: PaletteView = {
  ...builtinPalette,
  palette_id: "my-palette",
  name: "My palette",
  builtin: false,
  active: false,
  tokens: { ...builtinPalette.tokens, accent: "#3b82c4" },
};

function palettes(initial: PaletteView[]) {
  let list = initial.map((p) => ({ ...p }));
  const fake = installFakeBridge("window-settings-palette", {
    palette_list: () => list,
    palette_active: () => list.find((p) => p.active) ?? list[0],
    palette_save: ({ paletteId, name, tokens }: Args) => {
      const saved = { ...mine, palette_id: String(paletteId), name: String(name), tokens: tokens as PaletteView["tokens"] };
      list = [...list.filter((p) => p.palette_id !== paletteId), saved];
      return saved;
    },
    palette_delete: () => true,
  });
  return fake;
}

describe("PalettePage", () => {
  test("+ with my-palette listed prepares my-palette-2 from the selected colours; Save stores and selects it", async () => {
    const fake = palettes([builtinPalette, mine]);
    render(<PalettePage />);
    await userEvent.click(await screen.findByRole("button", { name: /My palette/ }));
    await userEvent.click(screen.getByRole("button", { name: "New palette" }));
    expect(screen.getByText('Editing a new palette "My palette" — Save creates it.')).toBeInTheDocument();
    expect(screen.getByText("my-palette-2")).toBeInTheDocument();
    expect(screen.getByText("unsaved")).toBeInTheDocument();
    await userEvent.click(screen.getByRole("button", { name: "Save" }));
    await screen.findByText('Saved "My palette".');
    const save = fake.calls.find(([name]) => name === "palette_save")!;
    expect(save[1]).toMatchObject({ paletteId: "my-palette-2", name: "My palette" });
    expect((save[1].tokens as Record<string, string>).accent).toBe("#3b82c4");
    expect(screen.queryByText("unsaved")).not.toBeInTheDocument();
  });

  test("Duplicate prepares a copy whose id avoids a taken one", async () => {
    palettes([builtinPalette, { ...mine, palette_id: "ocean", name: "Ocean" }, { ...mine, palette_id: "ocean-copy", name: "Ocean copy" }]);
    render(<PalettePage />);
    await userEvent.click(await screen.findByRole("button", { name: /^Ocean$/ }));
    await userEvent.click(screen.getByRole("button", { name: "Duplicate" }));
    expect(screen.getByText('Editing a copy of "Ocean" — Save creates it.')).toBeInTheDocument();
    expect(screen.getByText("ocean-copy-2")).toBeInTheDocument();
    expect(screen.getByDisplayValue("Ocean copy")).toBeInTheDocument();
  });

  test("a cleared token is outlined and refused without calling the store", async () => {
    const fake = palettes([builtinPalette]);
    render(<PalettePage />);
    const accent = await screen.findByRole("textbox", { name: "Accent" });
    await userEvent.clear(accent);
    expect(accent.className).toContain("border-danger");
    await userEvent.click(screen.getByRole("button", { name: "Save" }));
    expect(await screen.findByText('Error: "Accent" is not a #rrggbb colour')).toBeInTheDocument();
    expect(fake.commands()).not.toContain("palette_save");
  });

  test("changing a colour back, or padding the name, leaves Save disabled", async () => {
    palettes([builtinPalette]);
    render(<PalettePage />);
    const accent = await screen.findByRole("textbox", { name: "Accent" });
    const save = screen.getByRole("button", { name: "Save" });
    expect(save).toBeDisabled();
    await userEvent.clear(accent);
    await userEvent.type(accent, "#000000");
    expect(save).toBeEnabled();
    await userEvent.clear(accent);
    await userEvent.type(accent, "#c77d4c");
    expect(save).toBeDisabled();
    await userEvent.type(screen.getByDisplayValue("Vellumo"), "  ");
    expect(save).toBeDisabled();
  });

  test("the built-in palette offers Reset to shipped and no Delete; another palette the reverse", async () => {
    palettes([builtinPalette, mine]);
    render(<PalettePage />);
    await screen.findByRole("button", { name: "Reset to shipped" });
    expect(screen.queryByRole("button", { name: "Delete" })).not.toBeInTheDocument();
    await userEvent.click(screen.getByRole("button", { name: /My palette/ }));
    expect(screen.getByRole("button", { name: "Delete" })).toBeInTheDocument();
    expect(screen.queryByRole("button", { name: "Reset to shipped" })).not.toBeInTheDocument();
    expect(screen.getByRole("button", { name: "Use this palette" })).toBeInTheDocument();
  });

  test("unsaved edits give way to the saved values when another window changes the palette", async () => {
    const fake = palettes([builtinPalette]);
    startPaletteSync();
    render(<PalettePage />);
    const accent = await screen.findByRole("textbox", { name: "Accent" });
    await userEvent.clear(accent);
    await userEvent.type(accent, "#000000");
    fake.fire("vellumo://palette-changed");
    await waitFor(() => expect(screen.getByRole("textbox", { name: "Accent" })).toHaveValue("#c77d4c"));
  });
});
