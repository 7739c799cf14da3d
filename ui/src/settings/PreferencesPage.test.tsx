import { render, screen, waitFor } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { describe, expect, test } from "vitest";
import { installFakeBridge, type Args } from "../test/fakeBridge";
import type { PreferenceView } from "../api/views";
import { PreferencesPage } from "./PreferencesPage";

function preferences(initial: PreferenceView[]) {
  let rows = [...initial];
  return installFakeBridge("window-settings-preferences", {
    preference_list: () => rows,
    preference_set: ({ key, value, source }: Args) => {
      const row = { key: String(key), value: String(value), source: String(source), created_at: 1, updated_at: 1 };
      rows = [...rows.filter((r) => r.key !== key), row];
      return row;
    },
    preference_delete: ({ key }: Args) => {
      rows = rows.filter((r) => r.key !== key);
      return true;
    },
  });
}

describe("PreferencesPage", () => {
  test("typing is lower-cased and trimmed, read out by name; Save stores it as the human's", async () => {
    const fake = preferences([]);
    render(<PreferencesPage />);
    await screen.findByText("Nothing yet — Lumo answers in the language you write in.");
    const field = screen.getByRole("combobox", { name: "Reply language" });
    await userEvent.clear(field);
    await userEvent.type(field, " PT-BR ");
    expect(field).toHaveValue("pt-br");
    expect(screen.getByText("Portuguese (pt-br)")).toBeInTheDocument();
    await userEvent.click(screen.getByRole("button", { name: "Save" }));
    await screen.findByText("Saved — Lumo replies in Portuguese from now on.");
    expect(fake.calls.find(([n]) => n === "preference_set")![1]).toEqual({ key: "chat_language", value: "pt-br", source: "human" });
    expect(screen.getByText("You set it · updated", { exact: false })).toBeInTheDocument();
  });

  test("an invalid text reads as no language and cannot be saved", async () => {
    preferences([]);
    render(<PreferencesPage />);
    const field = await screen.findByRole("combobox", { name: "Reply language" });
    await userEvent.clear(field);
    await userEvent.type(field, "english");
    expect(screen.getByText("Not a language id")).toBeInTheDocument();
    expect(screen.getByRole("button", { name: "Save" })).toBeDisabled();
  });

  test("forgetting chat_language removes the row and the field returns to auto", async () => {
    preferences([{ key: "chat_language", value: "th", source: "lumo", created_at: 1, updated_at: 1 }]);
    render(<PreferencesPage />);
    expect(await screen.findByText("Lumo wrote it · updated", { exact: false })).toBeInTheDocument();
    expect(screen.getByRole("combobox", { name: "Reply language" })).toHaveValue("th");
    await userEvent.click(screen.getByRole("button", { name: "Forget" }));
    await screen.findByText('Forgot "Reply language" — Lumo falls back to auto.');
    await waitFor(() => expect(screen.getByRole("combobox", { name: "Reply language" })).toHaveValue("auto"));
    expect(screen.queryByRole("button", { name: "Forget" })).not.toBeInTheDocument();
  });

  test("a refused save shows the store's text and keeps what was typed", async () => {
    const fake = preferences([]);
    fake.answers.preference_set = () => Promise.reject("core store error at /db: disk is full");
    render(<PreferencesPage />);
    const field = await screen.findByRole("combobox", { name: "Reply language" });
    await userEvent.clear(field);
    await userEvent.type(field, "th");
    await userEvent.click(screen.getByRole("button", { name: "Save" }));
    expect(await screen.findByText("core store error at /db: disk is full")).toBeInTheDocument();
    expect(field).toHaveValue("th");
  });
});
