// The page's mirror of the views, held to the desktop program's list of each view's keys in the
// order it writes them (tests/driver/golden/view_keys.json, which a C++ test holds to the views
// themselves). A list below that misses a key of its type, or names one the type lacks, does not
// compile; a list that differs from the golden one fails here.
import { readFileSync } from "node:fs";
import { expect, test } from "vitest";
import type * as Views from "./views";

function keys<View>() {
  return <const Keys extends readonly (keyof View)[]>(
    list: Keys & ([Exclude<keyof View, Keys[number]>] extends [never] ? unknown : { missing: Exclude<keyof View, Keys[number]> }),
  ): readonly string[] => list as readonly string[];
}

const VIEW_KEYS = {
  ChatThreadView: keys<Views.ChatThreadView>()([
    "thread_id", "title", "style_id", "system_prompt", "provider_id", "pinned", "created_at", "updated_at",
  ]),
  ChatMessageView: keys<Views.ChatMessageView>()(["message_id", "seq", "role", "content", "meta_json", "created_at"]),
  ChatThreadSearchHit: keys<Views.ChatThreadSearchHit>()(["thread", "snippet", "match_count"]),
  ContextFileView: keys<Views.ContextFileView>()(["name", "path", "bytes", "content"]),
  PaletteView: keys<Views.PaletteView>()(["palette_id", "name", "tokens", "builtin", "active", "created_at", "updated_at"]),
  PreferenceView: keys<Views.PreferenceView>()(["key", "value", "source", "created_at", "updated_at"]),
  LlmAuthMethodView: keys<Views.LlmAuthMethodView>()(["kind", "label", "flow"]),
  LlmCatalogProviderView: keys<Views.LlmCatalogProviderView>()([
    "id", "label", "description", "dialect", "base_url", "docs_url", "auth_methods", "account_note", "default_model",
    "fallback_models", "credential_required", "custom", "key_storage",
  ]),
  LlmProviderView: keys<Views.LlmProviderView>()([
    "provider_id", "kind", "base_url", "model", "auth_method", "auth_methods", "account_label", "has_credential",
    "has_key", "credential_required", "credential_kind", "label", "description", "docs_url", "key_storage",
  ]),
  LlmModelOptionView: keys<Views.LlmModelOptionView>()(["id", "label"]),
  LlmModelsView: keys<Views.LlmModelsView>()(["provider_id", "models", "source", "fetched_at", "error", "default_model", "custom_allowed"]),
  SurfaceContributionView: keys<Views.SurfaceContributionView>()(["slot", "title", "icon"]),
  SurfaceOriginView: keys<Views.SurfaceOriginView>()(["kind", "repo", "commit", "workbench", "dirty", "description"]),
  SurfaceView: keys<Views.SurfaceView>()([
    "surface_id", "name", "version", "install_dir", "entry", "contributes", "has_backend", "methods", "installed_at",
    "origin",
  ]),
  SurfacesView: keys<Views.SurfacesView>()(["trust", "install_dir", "surfaces"]),
  SurfaceWorkbenchView: keys<Views.SurfaceWorkbenchView>()(["surface_id", "folder", "removed", "note"]),
  RegistrySurfaceView: keys<Views.RegistrySurfaceView>()(["id", "name", "repo", "url", "ref_name", "description", "doors"]),
  RegistryView: keys<Views.RegistryView>()(["source", "cached", "cached_at", "note", "fetch_error", "index_url", "doors", "surfaces"]),
  ToolView: keys<Views.ToolView>()(["tool", "ready", "path", "purpose", "install_command", "needs_elevation", "note"]),
  ToolchainView: keys<Views.ToolchainView>()(["os", "ready", "missing", "tools"]),
  InstallStepView: keys<Views.InstallStepView>()(["step", "ok", "detail"]),
  InstallRunView: keys<Views.InstallRunView>()([
    "tool", "os", "command", "needs_elevation", "ok", "ready_after", "path_note", "failed_step", "log_path", "steps",
  ]),
  SurfaceStepView: keys<Views.SurfaceStepView>()(["step", "ok", "detail"]),
  SurfaceCloneView: keys<Views.SurfaceCloneView>()([
    "repo", "url", "ref_name", "folder", "action", "previous_head", "head", "log_path", "steps", "build_with",
  ]),
  SurfaceBuildView: keys<Views.SurfaceBuildView>()([
    "folder", "bundle_root", "log_path", "ok", "failed_step", "steps", "surface_id", "name", "version", "entry",
    "programs", "files", "install_with",
  ]),
};

const golden: unknown = JSON.parse(readFileSync(new URL("../../../tests/driver/golden/view_keys.json", import.meta.url), "utf8"));

test("every mirrored view names the desktop program's keys, in its order", () => {
  expect(VIEW_KEYS).toEqual(golden);
});
