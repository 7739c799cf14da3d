// One highlighted code block: language label, soft-wrap toggle, copy button. The highlighter's
// code arrives on the first block drawn; until then the block shows its code uncoloured.

import { WrapText } from "lucide-react";
import { Fragment, memo, useRef, useState } from "react";
import { lazyModule, useLazyModule } from "../lib/lazyModule";
import { CopyButton } from "./CopyButton";
import { languageLabel } from "./codeLanguages";
import type { HighlightToken, TokenKind } from "./highlight";
import type { GrowingHighlight } from "./highlightStream";
import "./chat.css";
import { inertBidi } from "../lib/OutsideText";

export const highlighter = lazyModule(() =>
  Promise.all([import("./highlight"), import("./highlightStream")]).then(([{ highlightCode }, { highlightGrowing }]) => ({ highlightCode, highlightGrowing })),
);

const tokenClass = (kind: Exclude<TokenKind, "plain">) => `tok-${kind}`;

export interface CodeBlockProps {
  code: string;
  lang: string;
  streaming?: boolean;
  className?: string;
}

// The tokens as drawn: whitespace takes the colour of the token before it, and tokens of one kind
// in a row are one. A space's colour is never seen, and the engine's work grows with the nodes.
function drawnTokens(tokens: readonly HighlightToken[]): HighlightToken[] {
  const drawn: HighlightToken[] = [];
  for (const token of tokens) {
    const last = drawn.at(-1);
    if (last && last.kind !== "plain" && (token.kind === last.kind || (token.kind === "plain" && token.text.trim() === ""))) {
      drawn[drawn.length - 1] = { kind: last.kind, text: last.text + token.text };
    } else drawn.push(token);
  }
  return drawn;
}

// A run of tokens drawn again only when it is another run: the frozen segments of a streaming
// block keep their identity, so an update redraws only the tail. Each run is a block of whole
// lines, so the browser lays out again only the run that changed, not the whole block. Plain
// tokens are bare text: the engine's work when a reply is done grows with a block's elements.
const TokenRun = memo(function TokenRun({ tokens }: { tokens: readonly HighlightToken[] }) {
  return (
    <span className="block">
      {drawnTokens(tokens).map((token, i) =>
        token.kind === "plain" ? (
          <Fragment key={i}>{inertBidi(token.text)}</Fragment>
        ) : (
          <span key={i} className={tokenClass(token.kind)}>
            {inertBidi(token.text)}
          </span>
        ),
      )}
    </span>
  );
});

export const CodeBlock = memo(function CodeBlock({ code, lang, streaming = false, className = "" }: CodeBlockProps) {
  const [wrap, setWrap] = useState(false);
  const growing = useRef<GrowingHighlight | null>(null);
  const highlight = useLazyModule(highlighter);
  let runs: readonly (readonly HighlightToken[])[];
  if (!highlight) {
    runs = [[{ kind: "plain", text: code }]];
  } else if (streaming || growing.current) {
    // A block that streamed keeps its runs once done: drawn as one new run, its lines were all
    // put in again, and React's placing of thousands of new siblings grows with their square.
    growing.current = highlight.highlightGrowing(growing.current, code, lang);
    runs = [...growing.current.segments, growing.current.tail];
  } else {
    runs = [highlight.highlightCode(code, lang)];
  }
  const wrapTitle = wrap ? "Disable soft wrap" : "Wrap long lines";
  return (
    <div data-code-block="" className={`code-block my-2 overflow-hidden rounded-md border border-[var(--color-border-strong)] bg-[var(--color-code)] ${className}`}>
      <div className="flex items-center gap-2 border-b border-[var(--color-border)] px-2.5 py-1 text-[11px] text-[var(--color-fg-muted)]">
        <span className="min-w-0 truncate font-medium uppercase tracking-wide">{languageLabel(lang)}</span>
        {streaming && (
          <span className="flex items-center gap-1">
            <span className="size-1.5 animate-pulse rounded-full bg-[var(--color-accent)]" aria-hidden />
            writing
          </span>
        )}
        <span className="flex-1" />
        <button
          type="button"
          title={wrapTitle}
          aria-label={wrapTitle}
          aria-pressed={wrap}
          onClick={() => setWrap((w) => !w)}
          className={`rounded p-0.5 hover:bg-[var(--color-hover)] ${wrap ? "text-[var(--color-fg)]" : ""}`}
        >
          <WrapText size={13} aria-hidden />
        </button>
        <CopyButton text={code} title="Copy code" />
      </div>
      <pre
        className={`max-h-[32rem] overflow-y-auto px-3 py-2 font-[family-name:var(--font-mono)] text-[12px] leading-relaxed ${
          wrap ? "whitespace-pre-wrap break-words" : "overflow-x-auto whitespace-pre"
        }`}
      >
        <code className="block">
          {code === "" ? (
            <span className="text-[var(--color-fg-muted)] opacity-60">(empty)</span>
          ) : (
            runs.map((tokens, i) => <TokenRun key={i} tokens={tokens} />)
          )}
        </code>
      </pre>
    </div>
  );
});
