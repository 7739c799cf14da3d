/*
 * Holds the two SQL scripts that build the layout: the first takes an empty file to version 2, the
 * second takes version 2 to 3. A new file runs both in turn, so it passes through the same
 * migration as an existing version 2 file and ends with the same tables. Each script sets
 * user_version in its last statement, which is how create_and_migrate knows where to go on. A
 * change made only in the creation script would reach new files alone; existing ones need a
 * migration.
 */
#include "core/store/schema_sql.h"

namespace core::store::schema {

// The application id must equal APPLICATION_ID, or the next open would refuse the file as another
// program's. NOT GLOB with a negated set rejects a value holding any character outside the set:
// provider id "open.ai-1" passes, "OpenAI" fails. Deleting a provider removes its llm_models row,
// but chat_thread.provider_id has no foreign key, so threads keep the id of a deleted provider.
// Deleting a thread removes its messages. palette_state can hold only the row with id 1, and its
// RESTRICT stops the active palette from being deleted.
const std::string_view CREATION_BATCH = R"sql(
PRAGMA application_id = 1515082565;
CREATE TABLE llm_provider (
  provider_id TEXT NOT NULL PRIMARY KEY
    CHECK (length(provider_id) BETWEEN 1 AND 64 AND provider_id NOT GLOB '*[^-a-z0-9._]*'
           AND provider_id <> '.' AND provider_id <> '..'),
  kind TEXT NOT NULL CHECK (kind IN ('openai-compatible', 'anthropic')),
  base_url TEXT NOT NULL CHECK (length(trim(base_url)) > 0),
  model TEXT NOT NULL CHECK (length(trim(model)) > 0),
  auth_method TEXT NOT NULL DEFAULT 'api_key' CHECK (auth_method IN ('api_key', 'oauth')),
  account_label TEXT CHECK (account_label IS NULL OR length(trim(account_label)) > 0),
  updated_at INTEGER NOT NULL CHECK (updated_at >= 0)
) STRICT, WITHOUT ROWID;
CREATE TABLE llm_models (
  provider_id TEXT NOT NULL PRIMARY KEY REFERENCES llm_provider (provider_id) ON DELETE CASCADE,
  models_json TEXT NOT NULL CHECK (json_type(models_json) = 'array'),
  fetched_at INTEGER NOT NULL CHECK (fetched_at >= 0)
) STRICT, WITHOUT ROWID;
CREATE TABLE chat_thread (
  thread_id TEXT NOT NULL PRIMARY KEY CHECK (length(thread_id) > 0),
  title TEXT NOT NULL,
  created_at INTEGER NOT NULL CHECK (created_at >= 0),
  updated_at INTEGER NOT NULL CHECK (updated_at >= 0),
  style_id TEXT NOT NULL DEFAULT 'general' CHECK (length(trim(style_id)) > 0),
  system_prompt TEXT NOT NULL DEFAULT '',
  provider_id TEXT CHECK (provider_id IS NULL OR (length(provider_id) BETWEEN 1 AND 64
           AND provider_id NOT GLOB '*[^-a-z0-9._]*' AND provider_id <> '.' AND provider_id <> '..')),
  pinned INTEGER NOT NULL DEFAULT 0 CHECK (pinned IN (0, 1))
) STRICT, WITHOUT ROWID;
CREATE INDEX idx_chat_thread_rail ON chat_thread (pinned DESC, updated_at DESC, thread_id);
CREATE INDEX idx_chat_thread_activity ON chat_thread (updated_at DESC, thread_id);
CREATE TABLE chat_message (
  message_id INTEGER PRIMARY KEY,
  thread_id TEXT NOT NULL REFERENCES chat_thread (thread_id) ON DELETE CASCADE,
  seq INTEGER NOT NULL CHECK (seq > 0),
  role TEXT NOT NULL CHECK (role IN ('system', 'user', 'assistant', 'tool')),
  content TEXT NOT NULL,
  created_at INTEGER NOT NULL CHECK (created_at >= 0),
  meta_json TEXT NOT NULL DEFAULT '' CHECK (meta_json = '' OR json_type(meta_json) = 'object'),
  UNIQUE (thread_id, seq)
) STRICT;
CREATE TABLE chat_prompt (
  prompt_id TEXT NOT NULL PRIMARY KEY CHECK (length(prompt_id) BETWEEN 1 AND 64),
  name TEXT NOT NULL CHECK (length(trim(name)) > 0 AND length(name) <= 80),
  description TEXT NOT NULL DEFAULT '',
  command TEXT NOT NULL CHECK (length(command) BETWEEN 1 AND 32 AND command GLOB '[a-z]*'
           AND command NOT GLOB '*[^a-z0-9-]*'),
  category TEXT NOT NULL DEFAULT 'custom' CHECK (length(trim(category)) > 0),
  body TEXT NOT NULL CHECK (length(trim(body)) > 0 AND length(body) <= 40000),
  system_prompt TEXT NOT NULL DEFAULT '',
  created_at INTEGER NOT NULL CHECK (created_at >= 0),
  updated_at INTEGER NOT NULL CHECK (updated_at >= 0)
) STRICT, WITHOUT ROWID;
CREATE UNIQUE INDEX idx_chat_prompt_command ON chat_prompt (command);
CREATE INDEX idx_chat_prompt_name ON chat_prompt (name COLLATE NOCASE);
CREATE TABLE surface_install (
  surface_id TEXT NOT NULL PRIMARY KEY
    CHECK (length(surface_id) BETWEEN 1 AND 64 AND surface_id NOT GLOB '*[^-a-z0-9]*'
           AND substr(surface_id, 1, 1) <> '-' AND substr(surface_id, -1, 1) <> '-'
           AND surface_id NOT GLOB '*--*'),
  name TEXT NOT NULL CHECK (length(trim(name)) > 0 AND length(name) <= 64),
  version TEXT NOT NULL CHECK (length(trim(version)) > 0 AND length(version) <= 32),
  install_dir TEXT NOT NULL CHECK (length(install_dir) > 0),
  manifest_json TEXT NOT NULL CHECK (json_type(manifest_json) = 'object'),
  installed_at INTEGER NOT NULL CHECK (installed_at >= 0),
  origin_kind TEXT NOT NULL DEFAULT 'local' CHECK (origin_kind IN ('local', 'git')),
  origin_ref TEXT NOT NULL DEFAULT '' CHECK (length(origin_ref) <= 2048),
  commit_sha TEXT CHECK (commit_sha IS NULL OR (length(commit_sha) BETWEEN 7 AND 64
           AND commit_sha NOT GLOB '*[^0-9a-f]*')),
  workbench_dir TEXT CHECK (workbench_dir IS NULL OR length(workbench_dir) > 0),
  workbench_dirty INTEGER NOT NULL DEFAULT 0 CHECK (workbench_dirty IN (0, 1)),
  CHECK (origin_kind = 'local' OR origin_ref <> '')
) STRICT, WITHOUT ROWID;
CREATE INDEX idx_surface_install_name ON surface_install (name COLLATE NOCASE, surface_id);
CREATE TABLE palette (
  palette_id TEXT NOT NULL PRIMARY KEY
    CHECK (length(palette_id) BETWEEN 1 AND 64 AND palette_id NOT GLOB '*[^-a-z0-9._]*'
           AND palette_id <> '.' AND palette_id <> '..'),
  name TEXT NOT NULL CHECK (length(trim(name)) BETWEEN 1 AND 80),
  tokens_json TEXT NOT NULL CHECK (json_type(tokens_json) = 'object'),
  builtin INTEGER NOT NULL DEFAULT 0 CHECK (builtin IN (0, 1)),
  created_at INTEGER NOT NULL CHECK (created_at >= 0),
  updated_at INTEGER NOT NULL CHECK (updated_at >= 0)
) STRICT, WITHOUT ROWID;
CREATE TABLE palette_state (
  id INTEGER NOT NULL PRIMARY KEY CHECK (id = 1),
  active_palette_id TEXT NOT NULL REFERENCES palette (palette_id) ON DELETE RESTRICT
    CHECK (length(active_palette_id) BETWEEN 1 AND 64),
  updated_at INTEGER NOT NULL CHECK (updated_at >= 0)
) STRICT;
PRAGMA user_version = 2;
)sql";

// Adds one table and leaves existing rows alone. The CREATE has no IF NOT EXISTS, so a second run
// would fail; the caller runs it only after reading version 2 under the write lock. A key such as
// "reply.tone" passes the check, "Reply" does not, and a value needs 1 to 4000 characters. The
// final number must match SCHEMA_VERSION, or apply_schema reports that the schema did not take. A
// later version needs its own script and its own step in create_and_migrate, whose loop now
// returns for any version above 2.
const std::string_view MIGRATION_2_TO_3 = R"sql(
CREATE TABLE chat_preference (
  pref_key TEXT NOT NULL PRIMARY KEY
    CHECK (length(pref_key) BETWEEN 1 AND 64 AND pref_key NOT GLOB '*[^a-z0-9._-]*'
           AND pref_key <> '.' AND pref_key <> '..'),
  pref_value TEXT NOT NULL CHECK (length(pref_value) BETWEEN 1 AND 4000),
  source TEXT NOT NULL DEFAULT 'human' CHECK (source IN ('human', 'lumo')),
  created_at INTEGER NOT NULL CHECK (created_at >= 0),
  updated_at INTEGER NOT NULL CHECK (updated_at >= 0)
) STRICT, WITHOUT ROWID;
PRAGMA user_version = 3;
)sql";

}  // namespace core::store::schema
