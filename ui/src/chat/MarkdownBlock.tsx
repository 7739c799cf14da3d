// Drawing of Markdown blocks and inline nodes. Everything becomes text nodes
// and elements; links are handed to the callback, images are never fetched.
// A bidi control in the text governs nothing, so none reorders what follows it.

import { memo, type MouseEvent, type ReactNode } from "react";
import { inertBidi } from "../lib/OutsideText";
import { CodeBlock } from "./CodeBlock";
import { parseInline, type InlineNode } from "./inline";
import type { MarkdownBlock as Block, ListItem } from "./markdown";

export type OpenLink = ((url: string) => void) | undefined;

export function Inline({ nodes, onOpenLink }: { nodes: InlineNode[]; onOpenLink: OpenLink }): ReactNode {
  return nodes.map((node, i) => {
    switch (node.type) {
      case "text":
        return inertBidi(node.text);
      case "code":
        return <code key={i}>{inertBidi(node.text)}</code>;
      case "strong":
        return (
          <strong key={i}>
            <Inline nodes={node.children} onOpenLink={onOpenLink} />
          </strong>
        );
      case "em":
        return (
          <em key={i}>
            <Inline nodes={node.children} onOpenLink={onOpenLink} />
          </em>
        );
      case "del":
        return (
          <del key={i}>
            <Inline nodes={node.children} onOpenLink={onOpenLink} />
          </del>
        );
      case "link":
        if (node.image) return inertBidi(`Image: ${plainText(node.children)}`);
        return (
          <a
            key={i}
            href={node.href}
            title={node.href}
            onClick={(event: MouseEvent) => {
              event.preventDefault();
              onOpenLink?.(node.href);
            }}
            // a middle click would otherwise open the link inside the window
            onAuxClick={(event: MouseEvent) => event.preventDefault()}
          >
            <Inline nodes={node.children} onOpenLink={onOpenLink} />
          </a>
        );
    }
  });
}

function plainText(nodes: InlineNode[]): string {
  return nodes.map((n) => (n.type === "text" || n.type === "code" ? n.text : plainText(n.children))).join("");
}

const text = (source: string, onOpenLink: OpenLink) => <Inline nodes={parseInline(source)} onOpenLink={onOpenLink} />;

function ListView({ block, onOpenLink }: { block: Extract<Block, { type: "list" }>; onOpenLink: OpenLink }) {
  const items = block.items.map((item: ListItem, i) => (
    <li key={i} className={item.checked === null ? undefined : "task-item"}>
      {item.checked !== null && (
        <input type="checkbox" checked={item.checked} readOnly disabled tabIndex={-1} aria-label={item.checked ? "done" : "not done"} />
      )}
      <span className="whitespace-pre-wrap">{text(item.text, onOpenLink)}</span>
      {item.children.map((child, j) => (
        <BlockView key={j} block={child} streaming={false} onOpenLink={onOpenLink} />
      ))}
    </li>
  ));
  return block.ordered ? <ol start={block.start}>{items}</ol> : <ul>{items}</ul>;
}

function TableView({ block, onOpenLink }: { block: Extract<Block, { type: "table" }>; onOpenLink: OpenLink }) {
  const align = (i: number) => block.align[i] ?? "left";
  return (
    <div className="md-table">
      <table>
        <thead>
          <tr>
            {block.header.map((cell, i) => (
              <th key={i} style={{ textAlign: align(i) }}>
                {text(cell, onOpenLink)}
              </th>
            ))}
          </tr>
        </thead>
        <tbody>
          {block.rows.map((row, r) => (
            <tr key={r}>
              {block.header.map((_, i) => (
                <td key={i} style={{ textAlign: align(i) }}>
                  {text(row[i] ?? "", onOpenLink)}
                </td>
              ))}
            </tr>
          ))}
        </tbody>
      </table>
    </div>
  );
}

function BlockBody({ block, streaming, onOpenLink }: { block: Block; streaming: boolean; onOpenLink: OpenLink }) {
  switch (block.type) {
    case "paragraph":
      return <p>{text(block.text, onOpenLink)}</p>;
    case "heading": {
      const Tag = `h${block.level}` as "h1";
      return <Tag>{text(block.text, onOpenLink)}</Tag>;
    }
    case "code":
      return <CodeBlock code={block.code} lang={block.lang} streaming={streaming} />;
    case "hr":
      return <hr />;
    case "blockquote":
      return (
        <blockquote>
          {block.blocks.map((inner, i) => (
            <BlockView key={i} block={inner} streaming={false} onOpenLink={onOpenLink} />
          ))}
        </blockquote>
      );
    case "list":
      return <ListView block={block} onOpenLink={onOpenLink} />;
    case "table":
      return <TableView block={block} onOpenLink={onOpenLink} />;
  }
}

// Blocks that did not change are not drawn again: while a reply streams only
// the growing last block is.
export const BlockView = memo(
  BlockBody,
  (a, b) => a.streaming === b.streaming && a.onOpenLink === b.onOpenLink && (a.block === b.block || JSON.stringify(a.block) === JSON.stringify(b.block)),
);
