import { act, render, screen, waitFor } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { describe, expect, test } from "vitest";
import { installFakeBridge, type Args } from "../test/fakeBridge";
import type { LlmCatalogProviderView, LlmModelsView, LlmProviderView } from "../api/views";
import { DEFAULT_KEY_STORAGE } from "./modelConstants";
import { ModelSettingsWindow } from "./ModelSettingsWindow";

const apiKey = [{ kind: "api_key", label: "API key", flow: null }];
const openai: LlmCatalogProviderView = {
  id: "openai",
  label: "OpenAI",
  description: "Hosted models",
  dialect: "openai-compatible",
  base_url: "https://api.openai.com/v1",
  docs_url: "",
  auth_methods: apiKey,
  account_note: null,
  default_model: "gpt-4.1-mini",
  fallback_models: ["gpt-4.1-mini"],
  credential_required: true,
  custom: false,
  key_storage: "",
};

function slot(id: string, extra: Partial<LlmProviderView> = {}): LlmProviderView {
  return {
    provider_id: id,
    kind: "openai-compatible",
    base_url: "http://x/v1",
    model: "m1",
    auth_method: "api_key",
    auth_methods: apiKey,
    account_label: null,
    has_credential: true,
    has_key: true,
    credential_required: true,
    credential_kind: "api_key",
    label: id,
    description: "",
    docs_url: "",
    key_storage: "",
    ...extra,
  };
}

function models(id: string, ids: string[], error: string | null = null): LlmModelsView {
  return {
    provider_id: id,
    models: ids.map((m) => ({ id: m, label: m })),
    source: "discovered",
    fetched_at: null,
    error,
    default_model: "",
    custom_allowed: true,
  };
}

function model(initial: LlmProviderView[], refreshed: string[] = []) {
  let slots = [...initial];
  return installFakeBridge("window-settings-model", {
    llm_catalog_list: [openai],
    llm_providers_list: () => slots,
    llm_models_list: ({ providerId }: Args) => models(String(providerId), ["m1"]),
    llm_models_refresh: ({ providerId }: Args) => models(String(providerId), refreshed),
    llm_provider_configure: ({ providerId, model }: Args) => {
      const s = slot(String(providerId), { model: String(model), has_credential: false, has_key: false });
      slots = [...slots, s];
      return s;
    },
    llm_key_set: () => null,
    llm_provider_remove: ({ providerId }: Args) => {
      slots = slots.filter((s) => s.provider_id !== providerId);
      return true;
    },
    llm_provider_save: ({ providerId }: Args) => {
      const s = slot(String(providerId), { has_credential: false, has_key: false });
      slots = [...slots, s];
      return s;
    },
  });
}

describe("model settings", () => {
  test("with no saved slots the page opens on the custom endpoint form", async () => {
    model([]);
    render(<ModelSettingsWindow />);
    expect(await screen.findByText("Custom endpoint")).toBeInTheDocument();
    expect(screen.getByRole("button", { name: "Add custom provider" })).toBeDisabled();
  });

  // The custom endpoint form has neither an entry nor a slot; "work" has no catalog entry. The
  // page shows the form until the slots are read, so each case waits for its own button first.
  test.each([
    ["the custom endpoint form", [], "Add custom provider", DEFAULT_KEY_STORAGE],
    ["a slot with a blank note", [slot("work", { key_storage: "  " })], "Store key", DEFAULT_KEY_STORAGE],
    ["a slot with its note", [slot("work", { key_storage: "the slot's file" })], "Store key", "the slot's file"],
    ["an entry with a blank note", [slot("openai", { key_storage: "the slot's file" })], "Store key", "the slot's file"],
  ])("the storage line of %s names where the key is kept", async (_, slots, button, where) => {
    model(slots);
    render(<ModelSettingsWindow />);
    await screen.findByRole("button", { name: button });
    expect(screen.getByText(`Stored in ${where}. Vellumo never reads it back into the window, and no command returns it.`)).toBeInTheDocument();
  });

  test("adding a catalog entry with a key: slot, key as typed, chat choice and broadcast, then models", async () => {
    const fake = model([], ["a", "b"]);
    render(<ModelSettingsWindow />);
    await userEvent.click(await screen.findByRole("button", { name: /OpenAI/ }));
    await userEvent.type(screen.getByLabelText("API key"), "  sk-1 ");
    await userEvent.click(screen.getByRole("button", { name: "Add OpenAI" }));
    await screen.findByText("OpenAI is ready. 2 models found.");
    const order = fake.calls.map(([n, a]) => (n === "shell:emit" ? `emit ${String(a.event)}` : n));
    const from = order.indexOf("llm_provider_configure");
    expect(order.slice(from).filter((n) => !["llm_models_list", "shell:store_load"].includes(n))).toEqual([
      "llm_provider_configure",
      "llm_key_set",
      "llm_providers_list",
      "emit chat://providers-changed",
      "shell:store_save",
      "emit chat://providers-changed",
      "llm_models_refresh",
    ]);
    expect(fake.calls.find(([n]) => n === "llm_key_set")![1]).toEqual({ providerId: "openai", key: "  sk-1 " });
    expect(fake.store.get("chatProviderId")).toBe("openai");
  });

  test("adding with no key typed skips the key", async () => {
    const fake = model([]);
    render(<ModelSettingsWindow />);
    await userEvent.click(await screen.findByRole("button", { name: /OpenAI/ }));
    await userEvent.click(screen.getByRole("button", { name: "Add OpenAI" }));
    await screen.findByText("OpenAI is ready.");
    expect(fake.commands()).not.toContain("llm_key_set");
  });

  test("a key of only spaces never enables Store key", async () => {
    model([slot("work")]);
    render(<ModelSettingsWindow />);
    const field = await screen.findByLabelText("API key");
    await userEvent.type(field, "   ");
    expect(screen.getByRole("button", { name: "Store key" })).toBeDisabled();
  });

  test.each([
    [["a"], "Connection works — 1 model available."],
    [["a", "b", "c"], "Connection works — 3 models available."],
  ])("test connection with %j", async (found, notice) => {
    model([slot("work")], found);
    render(<ModelSettingsWindow />);
    await userEvent.click(await screen.findByRole("button", { name: "Test connection" }));
    expect(await screen.findByText(notice)).toBeInTheDocument();
  });

  test("a failed model fetch shows its error and no success notice", async () => {
    const fake = model([slot("work")]);
    fake.answers.llm_models_refresh = models("work", [], "HTTP 401: bad key");
    render(<ModelSettingsWindow />);
    await userEvent.click(await screen.findByRole("button", { name: "Test connection" }));
    expect(await screen.findByText("HTTP 401: bad key")).toBeInTheDocument();
    expect(screen.queryByText(/Connection works/)).not.toBeInTheDocument();
  });

  test.each([
    ["work", null],
    ["other", "work"],
  ])("removing %s when the chat uses work leaves chatProviderId %j", async (removed, after) => {
    const fake = model([slot("other"), slot("work")]);
    fake.store.set("chatProviderId", "work");
    render(<ModelSettingsWindow />);
    await screen.findByRole("heading", { name: "work" });
    if (removed === "other") {
      await userEvent.click(screen.getByRole("button", { name: /^other m1/ }));
      await screen.findByRole("heading", { name: "other" });
    }
    await userEvent.click(screen.getByRole("button", { name: "Remove this provider and its stored credential" }));
    await screen.findByText("Provider removed, with its stored credential.");
    expect(fake.store.get("chatProviderId") ?? null).toBe(after);
  });

  test("Custom model… clears a listed model; an unlisted model text shows as custom", async () => {
    model([slot("work", { model: "m1" })]);
    render(<ModelSettingsWindow />);
    const select = await screen.findByRole("combobox", { name: "Model" });
    await waitFor(() => expect(select).toHaveValue("m1"));
    await userEvent.selectOptions(select, "Custom model…");
    expect(screen.getByRole("textbox", { name: "Custom model" })).toHaveValue("");
    await userEvent.type(screen.getByRole("textbox", { name: "Custom model" }), "my-own");
    expect(select).toHaveValue("__custom__");
  });

  test("a sign-in result for another provider changes nothing", async () => {
    const fake = model([slot("work")]);
    render(<ModelSettingsWindow />);
    await screen.findByRole("button", { name: "Test connection" });
    await act(async () => {}); // the page's subscriptions are effects: let them run
    await act(async () => {
      fake.fire("llm://oauth-failed", { provider_id: "elsewhere", message: "nope" });
      fake.fire("llm://oauth-failed", { provider_id: "work", message: "work: does not document an account sign-in flow" });
    });
    expect(await screen.findByText("work: does not document an account sign-in flow")).toBeInTheDocument();
    expect(screen.queryByText("nope")).not.toBeInTheDocument();
  });

  test("a custom provider needs an id, a base URL and a model; saved, it becomes the chat's", async () => {
    const fake = model([]);
    render(<ModelSettingsWindow />);
    await screen.findByText("Custom endpoint");
    await userEvent.type(screen.getByPlaceholderText("my-endpoint"), " lab ");
    await userEvent.type(screen.getByPlaceholderText("https://host/v1"), "http://lab:8000/v1 ");
    await userEvent.type(screen.getByPlaceholderText("model id"), "qwen3");
    await userEvent.click(screen.getByRole("button", { name: "Add custom provider" }));
    await screen.findByText("Custom provider saved. Add its key below.");
    expect(fake.calls.find(([n]) => n === "llm_provider_save")![1]).toEqual({
      providerId: "lab",
      kind: "openai-compatible",
      baseUrl: "http://lab:8000/v1",
      model: "qwen3",
    });
    expect(fake.store.get("chatProviderId")).toBe("lab");
  });

  test("the catalog's custom entry opens the form, and a slot that shares its id stays reachable", async () => {
    const customEntry = { ...openai, id: "custom", label: "Custom endpoint", custom: true };
    const fake = model([slot("custom", { model: "mine" })]);
    fake.answers.llm_catalog_list = [openai, customEntry];
    render(<ModelSettingsWindow />);
    expect(await screen.findByText("Your other providers")).toBeInTheDocument();
    expect(await screen.findByRole("heading", { name: "custom" })).toBeInTheDocument();
    await userEvent.click(screen.getByRole("button", { name: /^Custom endpoint/ }));
    expect(screen.getByRole("heading", { name: "Custom endpoint" })).toBeInTheDocument();
    expect(screen.queryByRole("heading", { name: "custom" })).not.toBeInTheDocument();
    await userEvent.click(screen.getByRole("button", { name: /^custom mine/ }));
    expect(screen.getByRole("heading", { name: "custom" })).toBeInTheDocument();
  });
});
