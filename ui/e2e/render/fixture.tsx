// A page of rendered messages for the browser suite: a short thread for the
// screenshot, and the streaming benchmark behind window.__renderBench.

import { flushSync } from "react-dom";
import { createRoot } from "react-dom/client";
import "./fixture.css";
import { MessageText } from "../../src/chat/MessageText";
import { parseInline } from "../../src/chat/inline";
import { parseMarkdown, type MarkdownBlock } from "../../src/chat/markdown";
import { appendFileBlocks } from "../../src/chat/pieces";
import { compileVellumoUI } from "../../src/chat/vellumo-ui/evaluate";
import { WORKED_EXAMPLES } from "../../src/chat/vellumo-ui/prompt";

const params = new URLSearchParams(location.search);
document.documentElement.dataset.theme = params.get("theme") === "light" ? "light" : "dark";

const fence = "```";
const userTurn = appendFileBlocks("Could you review the import handling in this file?", [
  { path: "src/app/import_map.ts", bytes: 118, content: 'import { load } from "./loader";\n\nexport function importMap(path: string) {\n  return load(path).entries;\n}\n' },
]);

const reply = `## Review of \`import_map.ts\`

The module is small, and **one** thing stands out: \`load\` can return *nothing* when the path is missing.

- [x] read the file
- [ ] check the callers
- see the [loader notes](https://example.org/loader) for the contract

${fence}ts
export function importMap(path: string): string[] {
  const loaded = load(path); // may be undefined
  if (!loaded) return [];
  return loaded.entries.map((e) => e.name);
}
${fence}

| File | Issue | Severity |
|:--|:--|--:|
| import_map.ts | missing null check | 2 |
| loader.ts | silent failure | 1 |

${fence}vellumo-ui
${WORKED_EXAMPLES[0]}
${fence}

> The fix keeps the signature, so no caller changes.`;

// Stable callbacks, as the chat view passes them: a new function on every
// update would draw every block again.
const openLink = () => {};
const onAction = () => {};

type Message = { role: "user" | "assistant"; text: string; streaming?: boolean };

function Thread({ messages }: { messages: Message[] }) {
  return (
    <div className="mx-auto flex max-w-[46rem] flex-col gap-5 bg-[var(--color-base)] p-6 text-[var(--color-fg)]" style={{ fontFamily: "var(--font-ui)" }}>
      {messages.map((m, i) =>
        m.role === "user" ? (
          <div key={i} className="ml-auto max-w-[88%] rounded-xl bg-[var(--color-elevated)] px-3.5 py-2.5">
            <MessageText text={m.text} onOpenLink={openLink} />
          </div>
        ) : (
          <div key={i}>
            <div className="mb-1 text-[10.5px] font-semibold uppercase tracking-wide text-[var(--color-fg-muted)]">Lumo</div>
            <MessageText text={m.text} streaming={m.streaming} onOpenLink={openLink} onVellumoUIAction={onAction} />
          </div>
        ),
      )}
    </div>
  );
}

document.body.style.background = "var(--color-base)";
const root = createRoot(document.getElementById("root")!);
if (!params.has("bench")) {
  root.render(
    <Thread
      messages={[
        { role: "user", text: userTurn },
        { role: "assistant", text: reply },
        { role: "user", text: "Is **\u202egnp.exe** safe? And `\u202ecode` — after them the sentence reads on." },
      ]}
    />,
  );
}

// ---- benchmark -------------------------------------------------------------

function longAnswer(tokens: number): string {
  const sections: string[] = [];
  let n = 0;
  const ui = (i: number) => `${fence}vellumo-ui\n${WORKED_EXAMPLES[i % 2]}\n${fence}`;
  while (sections.join("\n\n").length < tokens * 4) {
    n++;
    sections.push(
      `### Step ${n}: the **${n % 2 ? "loader" : "resolver"}** path`,
      `This part reads \`entries\` from the loader and *maps* them to names; see [the notes](https://example.org/${n}). It keeps the order, skips blanks and reports a missing file once, so the caller can decide.`,
      `- read the map\n- resolve every entry\n  - relative paths first\n- report what failed`,
      `${fence}${n % 3 === 0 ? "rust" : n % 3 === 1 ? "ts" : "python"}\n${Array.from({ length: 12 }, (_, i) => `const value${i} = compute(${i}, "text ${n}"); // step ${i}`).join("\n")}\n${fence}`,
      `| name | count |\n|---|--:|\n| a${n} | ${n} |\n| b${n} | ${n * 2} |`,
    );
    if (n === 8 || n === 24) sections.push(ui(n));
  }
  return sections.join("\n\n");
}

function throughput(label: string, bytes: number, run: () => void) {
  run();
  let rounds = 0;
  const started = performance.now();
  while (performance.now() - started < 1500) {
    run();
    rounds++;
  }
  const seconds = (performance.now() - started) / 1000;
  return { label, mbPerSecond: (bytes * rounds) / seconds / 1e6 };
}

function inlineTexts(blocks: MarkdownBlock[], out: string[] = []): string[] {
  for (const b of blocks) {
    if (b.type === "paragraph" || b.type === "heading") out.push(b.text);
    else if (b.type === "list") for (const item of b.items) out.push(item.text), inlineTexts(item.children, out);
    else if (b.type === "blockquote") inlineTexts(b.blocks, out);
    else if (b.type === "table") out.push(...b.header, ...b.rows.flat());
  }
  return out;
}

async function renderBench(options: { tokens: number; piecesPerSecond: number; tokensPerPiece: number }) {
  const text = longAnswer(options.tokens);
  const pieceChars = options.tokensPerPiece * 4;
  const pieces: string[] = [];
  for (let i = 0; i < text.length; i += pieceChars) pieces.push(text.slice(i, i + pieceChars));

  const frames: number[] = [];
  let last = performance.now();
  let running = true;
  const tick = (now: number) => {
    frames.push(now - last);
    last = now;
    if (running) requestAnimationFrame(tick);
  };
  requestAnimationFrame(tick);

  const updates: number[] = [];
  let shown = "";
  await new Promise<void>((done) => {
    let i = 0;
    const timer = setInterval(() => {
      shown += pieces[i++];
      const started = performance.now();
      const streaming = i < pieces.length;
      flushSync(() => root.render(<Thread messages={[{ role: "user", text: "Walk me through the import path." }, { role: "assistant", text: shown, streaming }]} />));
      updates.push(performance.now() - started);
      if (!streaming) {
        clearInterval(timer);
        done();
      }
    }, 1000 / options.piecesPerSecond);
  });
  await new Promise((r) => setTimeout(r, 200));
  running = false;

  const program = Array.from({ length: 400 }, (_, i) => `row${i} = ["src/file${i}.ts", "finding ${i}", ${i}]`).join("\n") +
    `\nrows = [${Array.from({ length: 400 }, (_, i) => `row${i}`).join(", ")}]\nroot = Card("Findings", [Table(["File", "Issue", "Line"], rows), Metric("Count", @Count(rows))])`;
  const blocks = parseMarkdown(text);
  const inline = inlineTexts(blocks);
  const inlineBytes = inline.reduce((s, t) => s + t.length, 0);
  return {
    tokens: Math.ceil(text.length / 4),
    characters: text.length,
    pieces: pieces.length,
    longestFrameMs: Math.max(...frames.slice(1)),
    meanUpdateMs: updates.reduce((a, b) => a + b, 0) / updates.length,
    longestUpdateMs: Math.max(...updates),
    p95UpdateMs: [...updates].sort((a, b) => a - b)[Math.floor(updates.length * 0.95)]!,
    frames: frames.length - 1,
    framesOver50Ms: frames.slice(1).filter((ms) => ms > 50).length,
    blocksDrawn: document.querySelectorAll(".md-content > *").length,
    uiBlocks: document.querySelectorAll("[data-vellumo-ui-block]").length,
    throughput: [
      throughput("Markdown blocks", text.length, () => parseMarkdown(text)),
      throughput("Markdown inline", inlineBytes, () => inline.forEach((t) => parseInline(t))),
      throughput("VellumoUI compile", program.length, () => compileVellumoUI(program)),
    ],
  };
}

(window as unknown as { __renderBench: typeof renderBench }).__renderBench = renderBench;
