// Block Markdown: fences, headings, rules, block quotes, lists with task
// boxes, pipe tables and paragraphs. Each block is found by its first line;
// nothing here refuses input.

export type Align = "left" | "center" | "right" | null;

export interface ListItem {
  text: string;
  checked: boolean | null;
  children: MarkdownBlock[];
}

export type MarkdownBlock =
  | { type: "paragraph"; text: string }
  | { type: "heading"; level: number; text: string }
  | { type: "code"; lang: string; code: string; closed: boolean }
  | { type: "hr" }
  | { type: "blockquote"; blocks: MarkdownBlock[] }
  | { type: "list"; ordered: boolean; start: number; items: ListItem[] }
  | { type: "table"; header: string[]; align: Align[]; rows: string[][] };

const FENCE_OPEN = /^ {0,3}(`{3,}|~{3,})[ \t]*([^\s`]*)[ \t]*$/;
const FENCE_CLOSE = /^ {0,3}(`{3,}|~{3,}) *$/;
const HEADING = /^ {0,3}(#{1,6})\s+(.*)$/;
const RULE = /^ {0,3}([-*_])(?: *\1){2,} *$/;
const QUOTE = /^ {0,3}>/;
const LIST_ITEM = /^(\s*)([-*+]|\d{1,9}[.)])\s+(.*)$/;
const TASK = /^\[([ xX])\]\s+(.*)$/s;
const DELIMITER_CELL = /^:?-+:?$/;
// Quotes nested deeper than this are read as plain text: each level is one
// recursive parse, and a line of ">" characters must not exhaust the stack.
const MAX_QUOTE_DEPTH = 32;

interface ListLine {
  indent: number;
  ordered: boolean;
  number: number;
  text: string;
}

function listLine(line: string): ListLine | null {
  const match = LIST_ITEM.exec(line);
  if (!match) return null;
  const [, lead = "", marker = "", text = ""] = match;
  const ordered = /\d/.test(marker);
  return { indent: lead.replaceAll("\t", "  ").length, ordered, number: ordered ? parseInt(marker, 10) : 1, text };
}

const isBlank = (line: string) => line.trim() === "";

function startsBlock(line: string): boolean {
  return FENCE_OPEN.test(line) || HEADING.test(line) || RULE.test(line) || QUOTE.test(line) || listLine(line) !== null;
}

export function splitTableRow(line: string): string[] {
  let text = line.trim();
  if (text.startsWith("|")) text = text.slice(1);
  if (text.endsWith("|") && !text.endsWith("\\|")) text = text.slice(0, -1);
  const cells: string[] = [];
  let cell = "";
  for (let i = 0; i < text.length; i++) {
    if (text[i] === "\\" && text[i + 1] === "|") {
      cell += "|";
      i++;
    } else if (text[i] === "|") {
      cells.push(cell.trim());
      cell = "";
    } else {
      cell += text[i];
    }
  }
  cells.push(cell.trim());
  return cells;
}

function delimiterAligns(line: string): Align[] | null {
  if (!line.includes("-")) return null;
  const cells = splitTableRow(line);
  if (cells.length < 2 || !cells.every((cell) => DELIMITER_CELL.test(cell))) return null;
  return cells.map((cell) => {
    const left = cell.startsWith(":");
    const right = cell.endsWith(":");
    return left && right ? "center" : right ? "right" : left ? "left" : null;
  });
}

class BlockReader {
  constructor(
    private lines: string[],
    private depth: number,
    private i = 0,
  ) {}

  private line(n = this.i): string {
    return this.lines[n] ?? "";
  }

  private take(): string {
    return this.lines[this.i++] ?? "";
  }

  /** The blocks, with the line each one starts at. */
  readWithStarts(): { blocks: MarkdownBlock[]; starts: number[] } {
    const blocks: MarkdownBlock[] = [];
    const starts: number[] = [];
    while (this.i < this.lines.length) {
      if (isBlank(this.line())) {
        this.i++;
        continue;
      }
      starts.push(this.i);
      blocks.push(this.block());
    }
    return { blocks, starts };
  }

  read(): MarkdownBlock[] {
    return this.readWithStarts().blocks;
  }

  private block(): MarkdownBlock {
    const line = this.line();
    let match: RegExpExecArray | null;
    if ((match = FENCE_OPEN.exec(line))) return this.code(match[1]!, match[2]!);
    if ((match = HEADING.exec(line))) {
      this.i++;
      return { type: "heading", level: match[1]!.length, text: match[2]!.trim() };
    }
    if (RULE.test(line)) {
      this.i++;
      return { type: "hr" };
    }
    if (QUOTE.test(line) && this.depth < MAX_QUOTE_DEPTH) return this.quote();
    const item = listLine(line);
    if (item) return this.list(item.indent, item.ordered);
    const aligns = this.i + 1 < this.lines.length && line.includes("|") ? delimiterAligns(this.line(this.i + 1)) : null;
    if (aligns && splitTableRow(line).length === aligns.length) return this.table(aligns);
    return this.paragraph();
  }

  private code(fence: string, info: string): MarkdownBlock {
    const body: string[] = [];
    this.i++;
    while (this.i < this.lines.length) {
      const close = FENCE_CLOSE.exec(this.line());
      if (close && close[1]![0] === fence[0] && close[1]!.length >= fence.length) {
        this.i++;
        return { type: "code", lang: info.toLowerCase(), code: body.join("\n"), closed: true };
      }
      body.push(this.take());
    }
    return { type: "code", lang: info.toLowerCase(), code: body.join("\n"), closed: false };
  }

  private quote(): MarkdownBlock {
    const inner: string[] = [];
    while (this.i < this.lines.length && QUOTE.test(this.line())) {
      inner.push(this.take().replace(/^ {0,3}> ?/, ""));
    }
    return { type: "blockquote", blocks: new BlockReader(inner, this.depth + 1).read() };
  }

  private table(align: Align[]): MarkdownBlock {
    const header = splitTableRow(this.line());
    this.i += 2;
    const rows: string[][] = [];
    while (this.i < this.lines.length && !isBlank(this.line()) && this.line().includes("|")) {
      rows.push(splitTableRow(this.take()));
    }
    return { type: "table", header, align, rows };
  }

  private paragraph(): MarkdownBlock {
    const lines = [this.take()];
    while (this.i < this.lines.length && !isBlank(this.line()) && !startsBlock(this.line())) {
      lines.push(this.take());
    }
    return { type: "paragraph", text: lines.join("\n") };
  }

  // Collects the items of one list (indent and kind); deeper list lines open
  // nested lists under the last item.
  private list(indent: number, ordered: boolean): MarkdownBlock {
    const first = listLine(this.line())!;
    const items: ListItem[] = [];
    while (this.i < this.lines.length) {
      const line = this.line();
      const item = listLine(line);
      if (!item) {
        if (isBlank(line)) {
          let next = this.i + 1;
          while (next < this.lines.length && isBlank(this.line(next))) next++;
          const following = next < this.lines.length ? listLine(this.line(next)) : null;
          if (!following || following.indent < indent) break;
          this.i = next;
          continue;
        }
        if (!/^\s/.test(line)) break;
        items[items.length - 1]!.text += "\n" + line.trim();
        this.i++;
        continue;
      }
      if (item.indent < indent) break;
      if (item.indent > indent) {
        items[items.length - 1]!.children.push(this.list(item.indent, item.ordered));
        continue;
      }
      if (item.ordered !== ordered) break;
      const task = TASK.exec(item.text);
      items.push({
        text: (task ? task[2]! : item.text).trimEnd(),
        checked: task ? task[1] !== " " : null,
        children: [],
      });
      this.i++;
    }
    return { type: "list", ordered, start: first.number, items };
  }
}

export function parseMarkdown(text: string): MarkdownBlock[] {
  return parseMarkdownAfter(null, text).blocks;
}

export interface MarkdownParse {
  text: string;
  blocks: MarkdownBlock[];
  /** Where each block's first line begins in the text. */
  starts: number[];
}

/** Offsets in the text of each line start, for lines split from `base` on. */
export function lineOffsets(lines: readonly string[], base: number): number[] {
  const offsets = new Array<number>(lines.length);
  let at = base;
  for (let i = 0; i < lines.length; i++) {
    offsets[i] = at;
    at += lines[i]!.length + 1;
  }
  return offsets;
}

// A reply streams by growing at its end. A block is decided by its own lines
// and the line after it, and only the last line can still change, so every
// block but the last two stays as it was: those are kept (the same objects,
// so they are not drawn again) and only the text from where the
// second-to-last began is split and read again.
export function parseMarkdownAfter(previous: MarkdownParse | null, text: string): MarkdownParse {
  const normalized = text.replace(/\r\n?/g, "\n");
  const keep = previous && normalized.startsWith(previous.text) ? Math.max(0, previous.blocks.length - 2) : 0;
  const resume = keep ? previous!.starts[keep]! : 0;
  const lines = normalized.slice(resume).split("\n");
  const rest = new BlockReader(lines, 0).readWithStarts();
  const offsets = lineOffsets(lines, resume);
  const starts = rest.starts.map((line) => offsets[line]!);
  if (!keep) return { text: normalized, blocks: rest.blocks, starts };
  return { text: normalized, blocks: [...previous!.blocks.slice(0, keep), ...rest.blocks], starts: [...previous!.starts.slice(0, keep), ...starts] };
}
