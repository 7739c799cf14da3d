import { fireEvent, render, screen, waitFor } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import type { LlmCatalogProviderView } from "../../api/views";
import { installFakeBridge } from "../../test/fakeBridge";
import { setupHint, setupModels } from "./setup";
import { SetupCard } from "./SetupCard";

function entry(id: string, label: string, credential_required: boolean, default_model = "m1", fallback_models: string[] = []): LlmCatalogProviderView {
  return {
    id, label, description: `${label} description`, dialect: "openai-compatible", base_url: `https://${id}.example/v1`, docs_url: "",
    auth_methods: [], account_note: null, default_model, fallback_models, credential_required, custom: false, key_storage: "",
  };
}

describe("setup rules", () => {
  it("lists the default model first, trimmed, without blanks or repeats", () => {
    expect(setupModels(entry("a", "A", true, " m1 ", ["m2", "", "m1", " m2", "m3"]))).toEqual(["m1", "m2", "m3"]);
    expect(setupModels(null)).toEqual([]);
  });

  it.each<[string, LlmCatalogProviderView | null, string, string, string]>([
    ["no entry", null, "", "", "Pick a provider, and Lumo will use it for the whole window."],
    ["blank model", entry("a", "A", false), "  ", "", "Pick the model Lumo should think with."],
    ["missing key", entry("o", "OpenAI", true), "m1", " ", "OpenAI needs a credential before Lumo can answer: paste the key its documentation shows."],
    ["ready with a key", entry("o", "OpenAI", true), "m1", "sk", ""],
    ["ready without a key", entry("l", "Local", false), "m1", "", ""],
  ])("%s", (_, e, model, key, hint) => {
    expect(setupHint(e, model, key)).toBe(hint);
  });
});

describe("SetupCard", () => {
  const catalog = [entry("local", "Local server", false, "llama3.2"), entry("openai", "OpenAI", true, "gpt-4.1-mini", ["gpt-4.1"])];

  it("starts a provider that needs no credential with an empty key", async () => {
    const fake = installFakeBridge("main", { llm_catalog_list: catalog, llm_provider_configure: { provider_id: "local" } });
    const onReady = vi.fn();
    const notify = vi.fn();
    const changed = vi.fn();
    window.__VELLUMO_SHELL__!.listen("chat://providers-changed", changed);
    render(<SetupCard onReady={onReady} notify={notify} />);
    // The field is drawn before the catalog arrives and takes the default model once it has.
    await waitFor(() => expect(screen.getByLabelText("Model")).toHaveValue("llama3.2"));
    expect(screen.getByText("Credential (optional)")).toBeInTheDocument();
    fireEvent.click(screen.getByRole("button", { name: "Start building" }));
    await waitFor(() => expect(onReady).toHaveBeenCalledWith("local"));
    expect(fake.commands()).toEqual(["llm_catalog_list", "llm_provider_configure"]);
    expect(fake.calls[1]).toEqual(["llm_provider_configure", { providerId: "local", model: "llama3.2", authMethod: "api_key" }]);
    expect(changed).toHaveBeenCalled();
    expect(notify).toHaveBeenCalledWith("Local server is ready — ask Lumo for a surface.");
  });

  it("keeps Start disabled until a key is typed for a provider that needs one, then stores the trimmed key", async () => {
    const fake = installFakeBridge("main", { llm_catalog_list: catalog, llm_provider_configure: { provider_id: "openai" }, llm_key_set: null });
    render(<SetupCard onReady={vi.fn()} notify={vi.fn()} />);
    await screen.findByRole("option", { name: "OpenAI" });
    fireEvent.change(screen.getByRole("combobox", { name: "Provider" }), { target: { value: "openai" } });
    expect(screen.getByLabelText("Model")).toHaveValue("gpt-4.1-mini");
    const start = screen.getByRole("button", { name: "Start building" });
    expect(start).toBeDisabled();
    expect(screen.getByText(/OpenAI needs a credential/)).toBeInTheDocument();
    fireEvent.change(screen.getByLabelText("API key"), { target: { value: "  sk-1 " } });
    expect(start).toBeEnabled();
    fireEvent.click(start);
    await waitFor(() => expect(fake.commands()).toContain("llm_key_set"));
    expect(fake.calls.find(([c]) => c === "llm_key_set")![1]).toEqual({ providerId: "openai", key: "sk-1" });
    await waitFor(() => expect(screen.getByLabelText("API key")).toHaveValue(""));
  });

  it("shows a failure as the card's alert and stays usable", async () => {
    installFakeBridge("main", {
      llm_catalog_list: catalog,
      llm_provider_configure: () => {
        throw "model llama3.2 is not served here";
      },
    });
    const onReady = vi.fn();
    render(<SetupCard onReady={onReady} notify={vi.fn()} />);
    await screen.findByRole("option", { name: "Local server" });
    fireEvent.click(screen.getByRole("button", { name: "Start building" }));
    expect(await screen.findByRole("alert")).toHaveTextContent("model llama3.2 is not served here");
    expect(onReady).not.toHaveBeenCalled();
    expect(screen.getByRole("button", { name: "Start building" })).toBeEnabled();
  });

  it("in the browser preview, offers no provider", async () => {
    render(<SetupCard onReady={vi.fn()} notify={vi.fn()} />);
    expect(await screen.findByRole("option", { name: "No provider" })).toBeInTheDocument();
    expect(screen.getByRole("region", { name: "Set up the model I think with" })).toBeInTheDocument();
    expect(screen.getByText("Pick a provider, and Lumo will use it for the whole window.")).toBeInTheDocument();
  });
});
