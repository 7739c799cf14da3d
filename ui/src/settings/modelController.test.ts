// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { BridgeShapeError } from "../api/answers";
import type { LlmProviderView } from "../api/views";
import { installWebLocks } from "../test/webLocks";
import { installFakeBridge } from "../test/fakeBridge";
import { CUSTOM_SELECTION } from "./modelConstants";
import { createModelController } from "./modelController";

function slot(id: string): LlmProviderView {
  return {
    provider_id: id, kind: "openai-compatible", base_url: "http://x/v1", model: "m1", auth_method: "api_key", auth_methods: [],
    account_label: null, has_credential: true, has_key: true, credential_required: true, credential_kind: "api_key", label: id,
    description: "", docs_url: "", key_storage: "",
  };
}

let model: ReturnType<typeof createModelController>;
beforeEach(installWebLocks);

afterEach(() => {
  model?.dispose();
  delete window.__VELLUMO_SHELL__;
});

function open(slots: LlmProviderView[], answers: Record<string, unknown> = {}) {
  const fake = installFakeBridge("window-settings-model", {
    llm_catalog_list: [],
    llm_providers_list: () => slots,
    llm_models_list: ({ providerId }: { providerId: string }) => ({ provider_id: providerId, models: [], source: "none", fetched_at: null, error: null, default_model: "", custom_allowed: true }),
    ...answers,
  } as never);
  model = createModelController();
  return fake;
}
const state = () => model.store.getState();

describe("the selection", () => {
  it.each([
    ["opens on the chat's provider", ["a", "b"], "b", "b"],
    ["opens on the first slot when the chat names none", ["a", "b"], "", "a"],
    ["opens on the first slot when the chat names one no slot holds", ["a", "b"], "gone", "a"],
    ["opens the custom form when nothing is saved", [], "", CUSTOM_SELECTION],
  ])("%s", async (_, ids, chat, expected) => {
    const fake = open(ids.map(slot));
    if (chat) fake.store.set("chatProviderId", chat);
    model.start();
    await expect.poll(() => state().selectedId).toBe(expected);
    expect(state().activeId).toBe(ids.length ? expected : "");
  });

  it("stays on a saved slot when the chat's provider changes, and forgets the typed key on a new one", async () => {
    open([slot("a"), slot("b")]);
    model.start();
    await expect.poll(() => state().selectedId).toBe("a");
    model.select("b");
    model.setKeyText("sk-typed");
    await model.useForChat("a");
    expect(state()).toMatchObject({ selectedId: "b", keyText: "sk-typed" });
    model.select("a");
    expect(state().keyText).toBe("");
  });
});

it("a wrong-shaped answer goes to the error screen, a refusal to the error line", async () => {
  open([], { llm_catalog_list: { not: "a list" }, llm_providers_list: () => Promise.reject("the store is locked") });
  model.start();
  await expect.poll(() => state().crash).toBeInstanceOf(BridgeShapeError);
  await expect.poll(() => state().loadError).toBe("the store is locked");
  expect(state().error).toBeNull();
});
