// The two splitters that cut a message into prose, attached-file blocks and
// generated-UI blocks before Markdown sees it, and the writer of attached-file
// blocks. Writer and reader share one idea of a closing fence, so a file's
// text always comes back whole.

import { lineOffsets } from "./markdown";

export interface AttachedFile {
  name: string;
  path: string;
  bytes: number;
  content: string;
}

export type FilePiece = { kind: "prose"; text: string } | { kind: "file"; file: AttachedFile; complete: boolean };

export type UIPiece = { kind: "prose"; text: string } | { kind: "ui"; info: string; code: string; complete: boolean };

interface FenceOpener {
  char: string;
  length: number;
  info: string;
}

const OPENER = /^ {0,3}(`{3,}|~{3,})(.*)$/;

function fenceOpener(line: string): FenceOpener | null {
  const match = OPENER.exec(line);
  if (!match) return null;
  const [, fence = "", info = ""] = match;
  return { char: fence[0] ?? "`", length: fence.length, info };
}

function closesFence(line: string, fence: FenceOpener, unindented: boolean): boolean {
  if (unindented && line[0] !== fence.char) return false;
  const trimmed = line.trim();
  if (trimmed.length < fence.length) return false;
  for (const c of trimmed) if (c !== fence.char) return false;
  return true;
}

/** Index of the closing line of the fence opened at `from`, or -1 when it never closes. */
function closingLine(lines: string[], from: number, fence: FenceOpener, unindented: boolean): number {
  for (let i = from + 1; i < lines.length; i++) if (closesFence(lines[i]!, fence, unindented)) return i;
  return -1;
}

export interface PieceWalk<T> {
  text: string;
  pieces: T[];
  /** Where each piece's first line begins in the text. */
  starts: number[];
}

// One walk for both splitters: blocks of the splitter's kind become pieces,
// blocks of any other kind are copied to the prose whole, so nothing nested in
// them is ever taken for a block. Given the walk of a text this one extends,
// it keeps every piece but the last two and resumes where the second-to-last
// began, as the Markdown reader does.
function walkFences<T>(
  text: string,
  unindented: boolean,
  block: (fence: FenceOpener, body: string[], complete: boolean) => T | null,
  previous: PieceWalk<{ kind: "prose"; text: string } | T> | null,
): PieceWalk<{ kind: "prose"; text: string } | T> {
  const keep = previous && text.startsWith(previous.text) ? Math.max(0, previous.pieces.length - 2) : 0;
  const resume = keep ? previous!.starts[keep]! : 0;
  const lines = text.slice(resume).split("\n");
  const offsets = lineOffsets(lines, resume);
  const pieces: Array<{ kind: "prose"; text: string } | T> = previous ? previous.pieces.slice(0, keep) : [];
  const starts: number[] = previous ? previous.starts.slice(0, keep) : [];
  let prose: string[] = [];
  let proseStart = 0;
  const closeProse = () => {
    if (prose.length) pieces.push({ kind: "prose", text: prose.join("\n") }), starts.push(offsets[proseStart]!);
    prose = [];
  };
  for (let i = 0; i < lines.length; i++) {
    const fence = fenceOpener(lines[i]!);
    if (!prose.length) proseStart = i;
    if (!fence) {
      prose.push(lines[i]!);
      continue;
    }
    const close = closingLine(lines, i, fence, unindented);
    const end = close < 0 ? lines.length : close;
    const piece = block(fence, lines.slice(i + 1, end), close >= 0);
    if (piece === null) {
      prose.push(...lines.slice(i, close < 0 ? lines.length : close + 1));
    } else {
      closeProse();
      pieces.push(piece);
      starts.push(offsets[i]!);
    }
    i = end;
  }
  closeProse();
  return { text, pieces, starts };
}

function filePath(info: string): string | null {
  const words = info.trim().split(/\s+/);
  if (words[0]?.toLowerCase() !== "vellumo-file") return null;
  const rest = info.trim().slice(words[0].length);
  const quoted = /path="([^"]*)"/.exec(rest);
  const bare = quoted ? null : /path=(\S+)/.exec(rest);
  const path = (quoted?.[1] ?? bare?.[1] ?? "").replaceAll("%22", '"').trim();
  return path || null;
}

export function parseFileBlocks(text: string): FilePiece[] {
  return parseFileBlocksAfter(null, text).pieces;
}

export function parseFileBlocksAfter(previous: PieceWalk<FilePiece> | null, text: string): PieceWalk<FilePiece> {
  return walkFences<FilePiece>(text, false, (fence, body, complete) => {
    const path = filePath(fence.info);
    if (path === null) return null;
    let content = body.length ? body.join("\n") + "\n" : "";
    if (complete && content.endsWith("\n")) content = content.slice(0, -1);
    const name = path.split(/[/\\]/).pop() || path;
    return { kind: "file", file: { name, path, bytes: content.length, content }, complete };
  }, previous);
}

export function splitVellumoUIBlocks(text: string): UIPiece[] {
  return splitVellumoUIBlocksAfter(null, text).pieces;
}

export function splitVellumoUIBlocksAfter(previous: PieceWalk<UIPiece> | null, text: string): PieceWalk<UIPiece> {
  const walk = walkFences<UIPiece>(
    text,
    true,
    (fence, body, complete) => {
      const info = fence.info.trim();
      const word = info.toLowerCase();
      if (word !== "vellumo-ui" && !word.startsWith("vellumo-ui ")) return null;
      return { kind: "ui", info, code: body.join("\n"), complete };
    },
    previous,
  );
  return walk.pieces.length ? walk : { text, pieces: [{ kind: "prose", text: "" }], starts: [0] };
}

// The reader ends a block at any line that is only fence characters once its
// white space is trimmed, so the fence must outgrow every such run in the
// text, however the line is indented.
function fenceFor(content: string): string {
  let longest = 0;
  for (const line of content.split("\n")) {
    const run = /^`*/.exec(line.trimStart())![0].length;
    if (run > longest) longest = run;
  }
  return "`".repeat(Math.max(3, longest + 1));
}

function writtenPath(path: string): string {
  return /[\s"]/.test(path) ? `"${path.replaceAll('"', "%22")}"` : path;
}

export function formatFileBlock(file: { path: string; bytes: number; content: string }): string {
  const fence = fenceFor(file.content);
  return `${fence}vellumo-file path=${writtenPath(file.path)} bytes=${file.bytes}\n${file.content}\n${fence}`;
}

export function appendFileBlocks(text: string, files: ReadonlyArray<{ path: string; bytes: number; content: string }>): string {
  if (!files.length) return text;
  const blocks = files.map(formatFileBlock).join("\n\n");
  const head = text.trimEnd();
  return head ? `${head}\n\n${blocks}` : blocks;
}

export function formatByteSize(bytes: number): string {
  if (!Number.isFinite(bytes) || bytes < 0) return "0 B";
  if (bytes < 1024) return `${Math.round(bytes)} B`;
  const kib = bytes / 1024;
  if (kib < 1024) return kib < 10 ? `${kib.toFixed(1)} KiB` : `${Math.round(kib)} KiB`;
  return `${(kib / 1024).toFixed(1)} MiB`;
}
