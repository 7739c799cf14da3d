// @vitest-environment jsdom
// What the command client sends, held to the keys each desktop command reads
// (tests/desktop_commands/golden/command_arguments.json, which a C++ test holds to the commands
// themselves). Every wrapper is called with every argument given; a wrapper missing below does
// not compile, and a key renamed on either side fails here.
import { readFileSync } from "node:fs";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { afterEach, expect, test } from "vitest";
import { installFakeBridge } from "../test/fakeBridge";
import { commandClient } from "./commandClient";
import { resetCommandAdapter } from "./wire";

afterEach(() => {
  delete window.__VELLUMO_SHELL__;
  resetCommandAdapter();
});

const c = commandClient;

const CALLS: { [Command in keyof typeof commandClient]: () => Promise<unknown> } = {
  chat_threads_list: () => c.chat_threads_list(),
  chat_threads_search: () => c.chat_threads_search("q"),
  chat_thread_pin: () => c.chat_thread_pin("t", true),
  chat_read_context_file: () => c.chat_read_context_file("/a"),
  chat_thread_create: () => c.chat_thread_create("title"),
  chat_thread_rename: () => c.chat_thread_rename("t", "title"),
  chat_thread_delete: () => c.chat_thread_delete("t"),
  chat_thread_messages: () => c.chat_thread_messages("t"),
  chat_thread_update: () =>
    c.chat_thread_update({ threadId: "t", title: "x", styleId: "general", systemPrompt: "", providerId: "p", pinned: false }),
  chat_message_append: () => c.chat_message_append("t", "user", "hi"),
  chat_messages_truncate: () => c.chat_messages_truncate("t", 1),
  chat_thread_export: () => c.chat_thread_export("t", "/x.md"),
  session_report: () => c.session_report(["s"], "s"),
  llm_catalog_list: () => c.llm_catalog_list(),
  llm_providers_list: () => c.llm_providers_list(),
  llm_provider_configure: () => c.llm_provider_configure("p", "m", "api_key"),
  llm_provider_set_model: () => c.llm_provider_set_model("p", "m"),
  llm_provider_save: () => c.llm_provider_save("p", "anthropic", "http://a", "m"),
  llm_provider_remove: () => c.llm_provider_remove("p"),
  llm_key_set: () => c.llm_key_set("p", "k"),
  llm_key_clear: () => c.llm_key_clear("p"),
  llm_sign_out: () => c.llm_sign_out("p"),
  llm_models_list: () => c.llm_models_list("p"),
  llm_models_refresh: () => c.llm_models_refresh("p"),
  llm_oauth_sign_in: () => c.llm_oauth_sign_in("p"),
  llm_oauth_cancel: () => c.llm_oauth_cancel("p"),
  llm_chat_stream: () => c.llm_chat_stream({ requestId: "r", providerId: "p", threadId: "t", system: "s", messages: [] }),
  llm_chat_cancel: () => c.llm_chat_cancel("r"),
  surfaces_list: () => c.surfaces_list(),
  surface_install: () => c.surface_install("/b"),
  surface_uninstall: () => c.surface_uninstall("s"),
  surface_backend_call: () => c.surface_backend_call("s", { method: "m" }),
  surface_registry_list: () => c.surface_registry_list(),
  surface_toolchain: () => c.surface_toolchain(),
  surface_toolchain_install: () => c.surface_toolchain_install("bun", false),
  surface_clone: () => c.surface_clone("https://github.com/a/b", "main", "b"),
  surface_build: () => c.surface_build("/f"),
  surface_remove_workbench: () => c.surface_remove_workbench("s", "s"),
  settings_window_open: () => c.settings_window_open("models"),
  open_external_url: () => c.open_external_url("https://example.com"),
  preference_list: () => c.preference_list(),
  preference_set: () => c.preference_set("k", "v", "human"),
  preference_delete: () => c.preference_delete("k"),
  palette_list: () => c.palette_list(),
  palette_active: () => c.palette_active(),
  palette_save: () => c.palette_save("p", "name", {}),
  palette_set_active: () => c.palette_set_active("p"),
  palette_delete: () => c.palette_delete("p"),
  palette_reset_builtin: () => c.palette_reset_builtin(),
};

const golden = JSON.parse(
  readFileSync(join(dirname(fileURLToPath(import.meta.url)), "../../../tests/desktop_commands/golden/command_arguments.json"), "utf8"),
) as Record<string, string[]>;

test("every command the client sends carries exactly the keys the desktop program reads", async () => {
  const fake = installFakeBridge("main");
  for (const call of Object.values(CALLS)) await call();
  const sent = Object.fromEntries(fake.calls.map(([command, args]) => [command, Object.keys(args).sort()]));
  const read = Object.fromEntries(Object.keys(CALLS).map((command) => [command, golden[command] && [...golden[command]].sort()]));
  expect(sent).toEqual(read);
});
