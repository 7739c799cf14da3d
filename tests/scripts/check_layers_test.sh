#!/usr/bin/env bash
# Plants each way round the layers in a scratch tree and expects scripts/check_layers to name it;
# the same tree without the plant passes.
set -euo pipefail
check=$(cd "$(dirname "$0")/../.." && pwd)/scripts/check_layers
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

plant_tree() {
  rm -rf "$scratch/tree"
  mkdir -p "$scratch/tree/src/core/util" "$scratch/tree/src/llm" "$scratch/tree/src/driver" \
    "$scratch/tree/ui/src/platform" "$scratch/tree/ui/src/chat" "$scratch/tree/ui/src/lib"
  printf 'namespace driver {}\n' > "$scratch/tree/src/driver/paths.h"
  printf '#include "core/util/text.h"\n#include "text.h"\n#include <string>\nnamespace core::util {}\n' \
    > "$scratch/tree/src/core/util/text.cpp"
  printf 'namespace core::util {}\n' > "$scratch/tree/src/core/util/text.h"
  printf '#include "../core/util/text.h"\nnamespace llm {}\n' > "$scratch/tree/src/llm/chat.cpp"
  printf 'import { readStorage } from "../lib/storage";\nimport { isDesktop } from "./adapter";\n' \
    > "$scratch/tree/ui/src/platform/uiPrefs.ts"
  printf 'export const isDesktop = true;\n' > "$scratch/tree/ui/src/platform/adapter.ts"
  printf 'export const readStorage = 1;\n' > "$scratch/tree/ui/src/lib/storage.ts"
  printf 'import * as adapter from "../platform/adapter";\nexport const ChatTab = adapter.isDesktop;\n' \
    > "$scratch/tree/ui/src/chat/ChatTab.ts"
}

failures=0
expect() {  # expect <status> <text the output must hold, or ""> <case>
  local output status=0
  output=$("$check" "$scratch/tree" 2>&1) || status=$?
  if [ "$status" -ne "$1" ] || [[ "$output" != *"$2"* ]]; then
    echo "FAIL $3: exit $status, output: $output"
    failures=$((failures + 1))
  fi
}

plant_tree
expect 0 "" "the tree as laid"

invoked="sends commands outside ui/src/api/ (reaches the platform adapter's invoke)"
cases=(
  'src/core/util/text.cpp|#include "../../driver/paths.h"|floor core includes the higher floor driver (driver/paths.h)'
  'src/llm/chat.cpp|#include <driver/paths.h>|floor llm includes the higher floor driver (driver/paths.h)'
  'ui/src/platform/uiPrefs.ts|import { ChatTab } from "../chat/ChatTab";|platform/ sits below the screens, yet imports ../chat/ChatTab'
  'ui/src/platform/adapter.ts|const tab = import("../chat/ChatTab");|platform/ sits below the screens, yet imports ../chat/ChatTab'
  'ui/src/platform/uiPrefs.ts|import { commandClient } from "../api/commandClient";|platform/ sits below the command client, yet imports ../api/commandClient'
  "ui/src/chat/ChatTab.ts|void adapter.invoke(\"chat_threads_list\", {});|$invoked"
  "ui/src/chat/ChatTab.ts|void adapter.desktopAdapter.invoke(\"chat_threads_list\", {});|$invoked"
  "ui/src/chat/ChatTab.ts|import { invoke as send } from \"../platform/adapter\";|$invoked"
  "ui/src/chat/ChatTab.ts|import { desktopAdapter as wire } from \"../platform/adapter\"; void wire.invoke(\"x\", {});|$invoked"
  "ui/src/platform/uiPrefs.ts|import { invoke } from \"./adapter\";|$invoked"
)
for entry in "${cases[@]}"; do
  IFS='|' read -r file line reason <<< "$entry"
  plant_tree
  printf '%s\n' "$line" >> "$scratch/tree/$file"
  expect 1 "$file: $reason" "$file: $line"
done

[ "$failures" -eq 0 ] && echo "check_layers sees every planted breach"
exit "$failures"
