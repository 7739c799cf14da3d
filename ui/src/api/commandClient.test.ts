// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, test } from "vitest";
import { commandClient, onBackendEvent } from "./commandClient";
import { resetPreviewSlots } from "./previewAdapter";
import { resetCommandAdapter } from "./wire";
import { installFakeBridge } from "../test/fakeBridge";
import { BridgeShapeError } from "./answers";
import type { Result } from "./result";

afterEach(() => {
  delete window.__VELLUMO_SHELL__;
  resetCommandAdapter();
  resetPreviewSlots();
});

async function value<T>(call: Promise<Result<T>>): Promise<T> {
  const result = await call;
  if (!result.ok) throw new Error(`expected an answer, got the failure "${result.error}"`);
  return result.value;
}

describe("browser preview", () => {
  beforeEach(() => resetPreviewSlots());

  test("saving a provider twice keeps one slot, the newest last; removing a missing one answers false", async () => {
    await commandClient.llm_provider_save("a", "openai-compatible", "http://a/v1", "m1");
    await commandClient.llm_provider_save("b", "anthropic", "http://b", "m2");
    await commandClient.llm_provider_save("a", "openai-compatible", "http://a/v2", "m3");
    const slots = await value(commandClient.llm_providers_list());
    expect(slots.map((s) => [s.provider_id, s.model])).toEqual([["b", "m2"], ["a", "m3"]]);
    expect(slots[1]).toMatchObject({ auth_method: "api_key", has_credential: false, credential_required: true, label: "a" });
    expect(await value(commandClient.llm_provider_remove("zzz"))).toBe(false);
    expect(await value(commandClient.llm_provider_remove("b"))).toBe(true);
  });

  test("a key marks the slot's credential, signing out clears it and the account label", async () => {
    await commandClient.llm_provider_save("a", "openai-compatible", "http://a/v1", "m");
    await commandClient.llm_key_set("a", "secret");
    expect((await value(commandClient.llm_providers_list()))[0]).toMatchObject({
      has_credential: true,
      has_key: true,
      credential_kind: "api_key",
    });
    expect(await value(commandClient.llm_sign_out("a"))).toBe(true);
    expect((await value(commandClient.llm_providers_list()))[0]).toMatchObject({
      has_credential: false,
      has_key: false,
      credential_kind: null,
      account_label: null,
    });
  });

  test("the list handed out is a copy", async () => {
    await commandClient.llm_provider_save("a", "openai-compatible", "http://a/v1", "m");
    (await value(commandClient.llm_providers_list()))[0]!.model = "changed";
    expect((await value(commandClient.llm_providers_list()))[0]!.model).toBe("m");
  });

  test("features that need the desktop program fail with their sentence", async () => {
    const cases: [Promise<Result<unknown>>, string][] = [
      [commandClient.chat_thread_create("x"), "chat is desktop-backend only"],
      [commandClient.chat_read_context_file("/a"), "file context needs the desktop backend"],
      [commandClient.llm_provider_configure("openai", "m", "api_key"), "the provider catalog is desktop-backend only"],
      [commandClient.llm_provider_set_model("nope", "m"), "provider is not configured in this browser preview"],
      [commandClient.llm_oauth_sign_in("a"), "no provider in the browser preview declares an account sign-in flow"],
      [commandClient.llm_chat_cancel("r"), "chat needs the desktop backend — there is no stream to stop"],
      [commandClient.surface_install("/b"), "installing a surface needs the desktop backend"],
      [commandClient.surface_remove_workbench("s", "s"), "deleting a workbench needs the desktop backend"],
    ];
    for (const [call, sentence] of cases) expect(await call).toEqual({ ok: false, error: sentence });
  });

  test("placeholders for lists and views", async () => {
    expect(await value(commandClient.chat_threads_list())).toEqual([]);
    expect(await value(commandClient.preference_delete("k"))).toBe(false);
    expect(await value(commandClient.llm_oauth_cancel("a"))).toBe(false);
    expect(await value(commandClient.surface_registry_list())).toMatchObject({ source: "missing", cached: false, surfaces: [] });
    expect(await value(commandClient.llm_models_list("p"))).toMatchObject({ provider_id: "p", source: "none", custom_allowed: true });
    expect((await value(commandClient.palette_list())).map((p) => p.palette_id)).toEqual(["vellumo"]);
  });

  test("preference_set has no preview branch: the missing bridge fails it", async () => {
    expect(await commandClient.preference_set("chat_language", "th")).toEqual({
      ok: false,
      error: "the desktop bridge is missing: this page runs in a browser preview",
    });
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

  test("a rejection becomes the failure's text: the command's own text unchanged, an error's message", async () => {
    installFakeBridge("main", {
      llm_providers_list: () => Promise.reject("core store error at /x: disk I/O error"),
      palette_active: () => {
        throw new Error("the bridge went away");
      },
      chat_thread_export: () => Promise.reject(42),
    });
    const cases: [Promise<Result<unknown>>, string][] = [
      [commandClient.llm_providers_list(), "core store error at /x: disk I/O error"],
      [commandClient.palette_active(), "the bridge went away"],
      [commandClient.chat_thread_export("t", "/x.md"), "42"],
      [commandClient.surface_build("/f"), "Command surface_build not found"],
    ];
    for (const [call, text] of cases) expect(await call).toEqual({ ok: false, error: text });
  });

  test("an answer of the wrong shape fails with the text naming it, marked for the error screen", async () => {
    installFakeBridge("main", {
      palette_list: { not: "a list" },
      llm_providers_list: [{ provider_id: "a" }, { provider_id: 7 }],
      llm_models_list: { models: "none" },
      preference_delete: "yes",
    });
    const cases: [Promise<Result<unknown>>, string][] = [
      [commandClient.palette_list(), "a list"],
      [commandClient.llm_providers_list(), "a list of records with `provider_id`"],
      [commandClient.llm_models_list("a"), "a record with `models`"],
      [commandClient.preference_delete("k"), "true or false"],
    ];
    for (const [call, expected] of cases) {
      const result = await call;
      expect(result).toMatchObject({ ok: false, error: expect.stringMatching(/^the desktop program answered `\w+` with something other than /) });
      if (result.ok) continue;
      expect(result.error.endsWith(expected), result.error).toBe(true);
      expect(result.crash).toBeInstanceOf(BridgeShapeError);
    }
  });

  test("answers of the right shape come back as they were sent", async () => {
    const thread = { thread_id: "t", title: "Kettle" };
    installFakeBridge("main", { chat_thread_create: thread, llm_key_set: null, palette_delete: false });
    expect(await commandClient.chat_thread_create("Kettle")).toEqual({ ok: true, value: thread });
    expect(await commandClient.llm_key_set("a", "k")).toEqual({ ok: true, value: undefined });
    expect(await commandClient.palette_delete("p")).toEqual({ ok: true, value: false });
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
