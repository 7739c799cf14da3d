// Every message text of the chat view: attached files, generated-UI blocks
// and Markdown prose. Only the last piece of a streaming message streams.
// The generated-UI language's code arrives with the first block that needs it.

import { memo, useMemo, useRef } from "react";
import { lazyComponent } from "../lib/lazyModule";
import "./chat.css";
import { AttachedFileCard } from "./AttachedFileCard";
import { useBlocksDrawn } from "./blockSlices";
import { parseMarkdownAfter, type MarkdownParse } from "./markdown";
import { BlockView, type OpenLink } from "./MarkdownBlock";
import { parseFileBlocksAfter, splitVellumoUIBlocksAfter, type FilePiece, type PieceWalk, type UIPiece } from "./pieces";
import type { UIActionHandler } from "./vellumo-ui/render";

const VellumoUIBlock = lazyComponent(() => import("./VellumoUIBlock").then((m) => m.VellumoUIBlock));

export interface MessageTextProps {
  text: string;
  streaming?: boolean;
  className?: string;
  onOpenLink?: (url: string) => void;
  onVellumoUIAction?: UIActionHandler;
}

// Each parse starts from the one before it, so a streaming reply is read again
// only from its last blocks onwards.
function useGrowingParse<T>(text: string, parse: (previous: T | null, text: string) => T): T {
  const previous = useRef<T | null>(null);
  return useMemo(() => (previous.current = parse(previous.current, text)), [text, parse]);
}

// A long text's blocks arrive a slice a frame (blockSlices.ts); until the last is drawn none
// is marked streaming.
const Prose = memo(function Prose({ text, streaming, onOpenLink }: { text: string; streaming: boolean; onOpenLink: OpenLink }) {
  const parse = useGrowingParse<MarkdownParse>(text, parseMarkdownAfter);
  const { blocks } = parse;
  const shown = useBlocksDrawn(parse.starts, parse.text.length);
  return blocks
    .slice(0, shown)
    .map((block, i) => <BlockView key={i} block={block} streaming={streaming && i === blocks.length - 1} onOpenLink={onOpenLink} />);
});

function ProsePiece({ text, streaming, onOpenLink, onAction }: { text: string; streaming: boolean; onOpenLink: OpenLink; onAction?: UIActionHandler }) {
  const { pieces } = useGrowingParse<PieceWalk<UIPiece>>(text, splitVellumoUIBlocksAfter);
  return pieces.map((piece, i) => {
    const last = streaming && i === pieces.length - 1;
    if (piece.kind === "ui") return <VellumoUIBlock key={i} code={piece.code} streaming={last && !piece.complete} onAction={onAction} />;
    return <Prose key={i} text={piece.text} streaming={last} onOpenLink={onOpenLink} />;
  });
}

export const MessageText = memo(function MessageText({ text, streaming = false, className = "", onOpenLink, onVellumoUIAction }: MessageTextProps) {
  const { pieces } = useGrowingParse<PieceWalk<FilePiece>>(text, parseFileBlocksAfter);
  return (
    <div className={`md-content ${className}`.trim()}>
      {pieces.map((piece, i) => {
        const last = streaming && i === pieces.length - 1;
        if (piece.kind === "file") return <AttachedFileCard key={i} file={piece.file} complete={piece.complete} />;
        return <ProsePiece key={i} text={piece.text} streaming={last} onOpenLink={onOpenLink} onAction={onVellumoUIAction} />;
      })}
    </div>
  );
});
