// Small pure helpers of the chat view: message metadata, the history sent to
// the model, the cuts of regenerate, retry and edit, the page's transcript,
// export names, elapsed time, the rail's date groups, shortcuts and palette
// ranking, and the limits of attached context files.

import { formatByteSize } from "./pieces";

export interface MessageLike {
  message_id: number;
  seq: number;
  role: string;
  content: string;
  meta_json: string;
}

export interface ThreadLike {
  pinned: boolean;
  updated_at: number;
}

export interface MessageMeta {
  provider_id?: string;
  model?: string;
  elapsed_ms?: number;
  stopped?: boolean;
  tool?: string;
  call_id?: string;
  ok?: boolean;
  summary?: string;
  tool_round?: boolean;
}

export interface HistoryEntry {
  role: string;
  content: string;
}

export interface CutPoint {
  keepSeq: number;
  history: HistoryEntry[];
  initialText: string;
  appendText?: string;
}

const META_KINDS: ReadonlyArray<[keyof MessageMeta, "string" | "number" | "boolean" | "nonblank"]> = [
  ["provider_id", "string"],
  ["model", "string"],
  ["elapsed_ms", "number"],
  ["stopped", "boolean"],
  ["tool", "nonblank"],
  ["call_id", "nonblank"],
  ["ok", "boolean"],
  ["summary", "nonblank"],
  ["tool_round", "boolean"],
];

export function parseMessageMeta(text: string | null | undefined): MessageMeta | null {
  if (!text || !text.trim()) return null;
  let parsed: unknown;
  try {
    parsed = JSON.parse(text);
  } catch {
    return null;
  }
  if (typeof parsed !== "object" || parsed === null || Array.isArray(parsed)) return null;
  const source = parsed as Record<string, unknown>;
  const meta: Record<string, unknown> = {};
  for (const [key, kind] of META_KINDS) {
    const value = source[key];
    const ok =
      kind === "number"
        ? typeof value === "number" && Number.isFinite(value)
        : kind === "nonblank"
          ? typeof value === "string" && value.trim() !== ""
          : typeof value === kind;
    if (ok) meta[key] = value;
  }
  return meta as MessageMeta;
}

export function historyForModel(messages: readonly MessageLike[]): HistoryEntry[] {
  return messages
    .filter((m) => m.role !== "system" && m.role !== "tool" && !(m.role === "assistant" && parseMessageMeta(m.meta_json)?.tool_round === true))
    .map((m) => ({ role: m.role, content: m.content }));
}

function userTurnAtOrBefore(messages: readonly MessageLike[], index: number): number {
  for (let i = index; i >= 0; i--) if (messages[i]!.role === "user") return i;
  return -1;
}

function cutAtUser(messages: readonly MessageLike[], user: number): CutPoint | null {
  const turn = messages[user];
  if (!turn) return null;
  return { keepSeq: turn.seq, history: historyForModel(messages.slice(0, user + 1)), initialText: turn.content };
}

export function regenerateCut(messages: readonly MessageLike[], messageId: number): CutPoint | null {
  const index = messages.findIndex((m) => m.message_id === messageId);
  if (messages[index]?.role !== "assistant") return null;
  return cutAtUser(messages, userTurnAtOrBefore(messages, index - 1));
}

export function retryCut(messages: readonly MessageLike[]): CutPoint | null {
  return cutAtUser(messages, userTurnAtOrBefore(messages, messages.length - 1));
}

export function editCut(messages: readonly MessageLike[], messageId: number): CutPoint | null {
  const index = messages.findIndex((m) => m.message_id === messageId);
  const message = messages[index];
  if (message?.role !== "user") return null;
  return { keepSeq: Math.max(message.seq - 1, 0), history: historyForModel(messages.slice(0, index)), initialText: message.content };
}

export function transcriptMarkdown(title: string, messages: readonly Pick<MessageLike, "role" | "content">[]): string {
  let text = `# ${title.trim() || "Conversation"}\n\n`;
  for (const m of messages) {
    if (m.role === "system" || m.content.trimEnd() === "") continue;
    text += `${m.role === "user" ? "## You" : "## Assistant"}\n\n${m.content}\n\n`;
  }
  return text;
}

export function exportFileName(title: string): string {
  const name = title
    .replace(/[\\/:*?"<>|]+/g, "-")
    .replace(/[\u0000-\u001f\u007f]+/g, "-")
    .replace(/\s+/g, " ")
    .trim()
    .replace(/^[.-]+/, "");
  const cut = [...name].slice(0, 64).join("").trim().replace(/[.-]+$/, "");
  return `${cut || "conversation"}.md`;
}

export function formatElapsed(ms: number): string {
  if (!Number.isFinite(ms) || ms < 0) return "";
  if (ms < 1000) return `${Math.max(1, Math.round(ms))}ms`;
  if (ms < 60000) return `${(ms / 1000).toFixed(1)}s`;
  const seconds = Math.floor(ms / 1000);
  return `${Math.floor(seconds / 60)}m ${seconds % 60}s`;
}

export type DateGroupKey = "pinned" | "today" | "yesterday" | "week" | "older";

export interface DateGroup<T> {
  key: DateGroupKey;
  label: string;
  threads: T[];
}

const GROUP_LABELS: ReadonlyArray<[DateGroupKey, string]> = [
  ["pinned", "Pinned"],
  ["today", "Today"],
  ["yesterday", "Yesterday"],
  ["week", "Previous 7 days"],
  ["older", "Older"],
];

export function groupThreadsByDate<T extends ThreadLike>(threads: readonly T[], now: number = Date.now()): DateGroup<T>[] {
  const today = new Date(now);
  const midnight = (daysBack: number) => new Date(today.getFullYear(), today.getMonth(), today.getDate() - daysBack).getTime();
  const [todayAt, yesterdayAt, weekAt] = [midnight(0), midnight(1), midnight(7)];
  const buckets = new Map<DateGroupKey, T[]>(GROUP_LABELS.map(([key]) => [key, []]));
  for (const thread of threads) {
    const at = thread.updated_at * 1000;
    const key: DateGroupKey = thread.pinned ? "pinned" : at >= todayAt ? "today" : at >= yesterdayAt ? "yesterday" : at >= weekAt ? "week" : "older";
    buckets.get(key)!.push(thread);
  }
  return GROUP_LABELS.flatMap(([key, label]) => {
    const list = buckets.get(key)!;
    // Array.prototype.sort is stable, so ties keep their order.
    return list.length ? [{ key, label, threads: [...list].sort((a, b) => b.updated_at - a.updated_at) }] : [];
  });
}

export type Shortcut = "new-chat" | "command-palette" | "toggle-rail";

export function shortcutFor(event: { key: string; metaKey: boolean; ctrlKey: boolean; altKey: boolean; shiftKey: boolean }): Shortcut | null {
  if (!(event.metaKey || event.ctrlKey) || event.altKey || event.shiftKey) return null;
  const key = event.key.toLowerCase();
  return key === "n" ? "new-chat" : key === "k" ? "command-palette" : key === "b" ? "toggle-rail" : null;
}

export interface RankedAction {
  label: string;
  keywords?: string;
  hint?: string;
}

export function rankActions<T extends RankedAction>(actions: readonly T[], query: string): T[] {
  const q = query.trim().toLowerCase();
  if (!q) return [...actions];
  const score = (a: T) => {
    const label = a.label.toLowerCase();
    if (label.startsWith(q)) return 0;
    if (label.includes(q)) return 1;
    if ((a.keywords ?? "").toLowerCase().includes(q)) return 2;
    if ((a.hint ?? "").toLowerCase().includes(q)) return 3;
    return -1;
  };
  return actions
    .map((action, position) => ({ action, position, score: score(action) }))
    .filter((r) => r.score >= 0)
    .sort((a, b) => a.score - b.score || a.position - b.position)
    .map((r) => r.action);
}

export function wrapIndex(index: number, count: number, step: number): number {
  if (count <= 0) return 0;
  return (((index + step) % count) + count) % count;
}

export interface ContextFile {
  name: string;
  path: string;
  bytes: number;
  content: string;
}

export const CONTEXT_FILE_LIMIT = 262144;
export const CONTEXT_TOTAL_LIMIT = 524288;

export function mergeContextFiles<T extends ContextFile>(attached: readonly T[], incoming: readonly T[]): { files: T[]; added: T[]; refusals: string[] } {
  const files = [...attached];
  const added: T[] = [];
  const refusals: string[] = [];
  let total = attached.reduce((sum, f) => sum + f.bytes, 0);
  for (const file of incoming) {
    if (files.some((f) => f.path === file.path)) refusals.push(`${file.name} is already attached.`);
    else if (file.bytes > CONTEXT_FILE_LIMIT) refusals.push(`${file.name} is ${formatByteSize(file.bytes)} — context is limited to 256 KiB per file.`);
    else if (total + file.bytes > CONTEXT_TOTAL_LIMIT) refusals.push(`${file.name} would push the context past 512 KiB — remove a file first.`);
    else {
      files.push(file);
      added.push(file);
      total += file.bytes;
    }
  }
  return { files, added, refusals };
}

export function estimateTokens(characters: number): number {
  return !Number.isFinite(characters) || characters <= 0 ? 0 : Math.ceil(characters / 4);
}

export function contextTotals(files: readonly ContextFile[]): { bytes: number; characters: number; tokens: number } {
  const bytes = files.reduce((sum, f) => sum + f.bytes, 0);
  const characters = files.reduce((sum, f) => sum + f.content.length, 0);
  return { bytes, characters, tokens: estimateTokens(characters) };
}
