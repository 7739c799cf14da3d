// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, test } from "vitest";
import { commandClient, onBackendEvent } from "./commandClient";
import { resetPreviewSlots } from "./previewAdapter";
import { resetCommandAdapter } from "./wire";
import { installFakeBridge } from "../test/fakeBridge";
import { errorText } from "./answers";

afterEach(() => {
  delete window.__VELLUMO_SHELL__;
  resetCommandAdapter();
  resetPreviewSlots();
});

async function rejection(call: Promise<unknown>): Promise<unknown> {
  return call.then(
    () => "resolved",
    (e: unknown) => e,
  );
}

describe("browser preview", () => {
  beforeEach(() => resetPreviewSlots());

  test("saving a provider twice keeps one slot, the newest last; removing a missing one answers false", async () => {
    await commandClient.llm_provider_save("a", "openai-compatible", "http://a/v1", "m1");
    await commandClient.llm_provider_save("b", "anthropic", "http://b", "m2");
    await commandClient.llm_provider_save("a", "openai-compatible", "http://a/v2", "m3");
    const slots = await commandClient.llm_providers_list();
    expect(slots.map((s) => [s.provider_id, s.model])).toEqual([["b", "m2"], ["a", "m3"]]);
    expect(slots[1]).toMatchObject({ auth_method: "api_key", has_credential: false, credential_required: true, label: "a" });
    expect(await commandClient.llm_provider_remove("zzz")).toBe(false);
    expect(await commandClient.llm_provider_remove("b")).toBe(true);
  });

  test("a key marks the slot's credential, signing out clears it and the account label", async () => {
    await commandClient.llm_provider_save("a", "openai-compatible", "http://a/v1", "m");
    await commandClient.llm_key_set("a", "secret");
    expect((await commandClient.llm_providers_list())[0]).toMatchObject({
      has_credential: true,
      has_key: true,
      credential_kind: "api_key",
    });
    expect(await commandClient.llm_sign_out("a")).toBe(true);
    expect((await commandClient.llm_providers_list())[0]).toMatchObject({
      has_credential: false,
      has_key: false,
      credential_kind: null,
      account_label: null,
    });
  });

  test("the list handed out is a copy", async () => {
    await commandClient.llm_provider_save("a", "openai-compatible", "http://a/v1", "m");
    (await commandClient.llm_providers_list())[0]!.model = "changed";
    expect((await commandClient.llm_providers_list())[0]!.model).toBe("m");
  });

  test("features that need the desktop program fail with their sentence", async () => {
    const cases: [Promise<unknown>, string][] = [
      [commandClient.chat_thread_create("x"), "chat is desktop-backend only"],
      [commandClient.chat_read_context_file("/a"), "file context needs the desktop backend"],
      [commandClient.llm_provider_configure("openai", "m", "api_key"), "the provider catalog is desktop-backend only"],
      [commandClient.llm_provider_set_model("nope", "m"), "provider is not configured in this browser preview"],
      [commandClient.llm_oauth_sign_in("a"), "no provider in the browser preview declares an account sign-in flow"],
      [commandClient.llm_chat_cancel("r"), "chat needs the desktop backend — there is no stream to stop"],
      [commandClient.surface_install("/b"), "installing a surface needs the desktop backend"],
      [commandClient.surface_remove_workbench("s", "s"), "deleting a workbench needs the desktop backend"],
    ];
    for (const [call, sentence] of cases) expect(errorText(await rejection(call))).toBe(sentence);
  });

  test("placeholders for lists and views", async () => {
    expect(await commandClient.chat_threads_list()).toEqual([]);
    expect(await commandClient.preference_delete("k")).toBe(false);
    expect(await commandClient.llm_oauth_cancel("a")).toBe(false);
    expect(await commandClient.surface_registry_list()).toMatchObject({ source: "missing", cached: false, surfaces: [] });
    expect(await commandClient.llm_models_list("p")).toMatchObject({ provider_id: "p", source: "none", custom_allowed: true });
    expect((await commandClient.palette_list()).map((p) => p.palette_id)).toEqual(["vellumo"]);
  });

  test("preference_set has no preview branch: the missing bridge fails it", async () => {
    expect(await rejection(commandClient.preference_set("chat_language", "th"))).toBeInstanceOf(Error);
  });
});

describe("inside the desktop program", () => {
  test("arguments: absent values are left out, except title and system which go as null", async () => {
    const fake = installFakeBridge("main", {
      chat_thread_update: { thread_id: "t" },
      llm_chat_stream: null,
      surface_clone: {},
      preference_set: {},
    });
    await commandClient.chat_thread_update({ threadId: "t", styleId: "general", systemPrompt: "", pinned: false });
    await commandClient.llm_chat_stream({ requestId: "r", providerId: "p", threadId: "t", messages: [] });
    await commandClient.surface_clone("https://github.com/a/b");
    await commandClient.preference_set("chat_language", "th");
    expect(fake.calls).toEqual([
      ["chat_thread_update", { threadId: "t", styleId: "general", systemPrompt: "", pinned: false, title: null }],
      ["llm_chat_stream", { requestId: "r", providerId: "p", threadId: "t", messages: [], system: null }],
      ["surface_clone", { url: "https://github.com/a/b" }],
      ["preference_set", { key: "chat_language", value: "th", source: "human" }],
    ]);
  });

  test("a failure passes through as the command's own text", async () => {
    installFakeBridge("main", {
      llm_providers_list: () => Promise.reject("core store error at /x: disk I/O error"),
    });
    expect(await rejection(commandClient.llm_providers_list())).toBe("core store error at /x: disk I/O error");
  });

  test("a wrong-shaped answer is refused by name", async () => {
    installFakeBridge("main", { palette_list: { not: "a list" } });
    const failure = await rejection(commandClient.palette_list());
    expect(failure).toMatchObject({ name: "BridgeShapeError" });
  });

  test("an unsubscribe that comes before listening is established still takes effect", async () => {
    const fake = installFakeBridge("main");
    const seen: unknown[] = [];
    const stop = onBackendEvent("chat://delta", (p) => seen.push(p));
    stop();
    await new Promise((r) => setTimeout(r, 0));
    fake.fire("chat://delta", { seq: 1 });
    expect(seen).toEqual([]);

    const stay = onBackendEvent("chat://delta", (p) => seen.push(p));
    await new Promise((r) => setTimeout(r, 0));
    fake.fire("chat://delta", { seq: 2 });
    stay();
    fake.fire("chat://delta", { seq: 3 });
    expect(seen).toEqual([{ seq: 2 }]);
  });

  test("outside the desktop program a subscription does nothing", () => {
    expect(() => onBackendEvent("chat://done", () => {})()).not.toThrow();
  });
});
