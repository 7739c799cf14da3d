// The frame of one generated-UI block. While the reply streams it keeps the
// last tree that compiled, so the picture grows instead of flickering; a
// failure while drawing stays inside the block.

import { Sparkles, TriangleAlert } from "lucide-react";
import { Component, memo, useMemo, useRef, type ReactNode } from "react";
import { CopyButton } from "./CopyButton";
import { compileVellumoUI, type EvaluateResult, type UIElement } from "./vellumo-ui/evaluate";
import { renderVellumoUI, type UIActionHandler } from "./vellumo-ui/render";

export interface VellumoUIBlockProps {
  code: string;
  streaming?: boolean;
  onAction?: UIActionHandler;
}

function ProblemBox({ message, code }: { message: string; code: string }) {
  return (
    <div role="alert" data-vellumo-ui-error="" className="mb-2 rounded-md border border-[var(--color-danger)] bg-[color-mix(in_srgb,var(--color-danger)_8%,transparent)] p-2">
      <div className="flex items-start gap-1.5 text-[var(--color-danger)]">
        <TriangleAlert size={13} aria-hidden className="mt-0.5 shrink-0" />
        <span>{message}</span>
      </div>
      <pre className="mt-1.5 max-h-[10rem] overflow-auto rounded bg-[var(--color-code)] p-1.5 font-[family-name:var(--font-mono)] text-[11px] whitespace-pre">
        {code === "" ? "(empty program)" : code}
      </pre>
    </div>
  );
}

interface BoundaryProps {
  code: string;
  children: ReactNode;
}

class RenderBoundary extends Component<BoundaryProps, { failure: unknown; code: string | null }> {
  state = { failure: null as unknown, code: null as string | null };

  static getDerivedStateFromError(failure: unknown) {
    return { failure: failure ?? new Error() };
  }

  static getDerivedStateFromProps(props: BoundaryProps, state: { failure: unknown; code: string | null }) {
    // A new program text gets a fresh try.
    if (state.code !== props.code) return { failure: null, code: props.code };
    return null;
  }

  componentDidCatch(failure: unknown) {
    console.error("VellumoUI renderer failed", failure);
  }

  render() {
    if (this.state.failure === null) return this.props.children;
    const reason = this.state.failure instanceof Error ? this.state.failure.message : String(this.state.failure ?? "");
    return <ProblemBox message={reason ? `the program failed to render: ${reason}` : "the program failed to render"} code={this.props.code} />;
  }
}

// A fault of the compiler must not take the message list with it.
function compileSafely(code: string): EvaluateResult {
  try {
    return compileVellumoUI(code);
  } catch (failure) {
    console.error("VellumoUI compiler failed", failure);
    const reason = failure instanceof Error ? failure.message : "";
    return { tree: null, errors: [{ message: reason ? `the program failed to render: ${reason}` : "the program failed to render", index: 0 }], incomplete: false, nodes: 0 };
  }
}

export const VellumoUIBlock = memo(function VellumoUIBlock({ code, streaming = false, onAction }: VellumoUIBlockProps) {
  const result = useMemo(() => compileSafely(code), [code]);
  const last = useRef<{ code: string; tree: UIElement | null }>({ code: "", tree: null });
  if (!code.startsWith(last.current.code)) last.current.tree = null;
  last.current.code = code;
  if (result.tree) last.current.tree = result.tree;

  const tree = result.tree ?? (streaming ? last.current.tree : null);
  const problem = streaming ? null : (result.errors[0]?.message ?? null);
  let empty = "This program rendered nothing.";
  if (problem) empty = "Nothing was rendered — fix the program and it will appear here.";
  else if (streaming) empty = "Composing the program…";
  else if (result.incomplete) empty = "The program stops mid-way — nothing to render yet.";

  return (
    <div
      data-vellumo-ui-block=""
      data-vellumo-ui-incomplete={result.incomplete ? "true" : undefined}
      className="my-2 rounded-lg border border-[var(--color-border-strong)] bg-[var(--color-surface)]"
    >
      <div className="flex items-center gap-2 border-b border-[var(--color-border)] px-2.5 py-1 text-[11px] text-[var(--color-fg-muted)]">
        <Sparkles size={12} aria-hidden className="text-[var(--color-accent)]" />
        <span className="font-medium uppercase tracking-wide" title="Written by the model as a VellumoUI program and rendered by Vellumo — not HTML.">
          Generated UI
        </span>
        {streaming && (
          <span className="flex items-center gap-1">
            <span className="size-1.5 animate-pulse rounded-full bg-[var(--color-accent)]" aria-hidden />
            writing
          </span>
        )}
        <span className="flex-1" />
        <CopyButton text={code} label="Program" title="Copy the VellumoUI program the model wrote" />
      </div>
      <div className="p-3">
        {problem && <ProblemBox message={problem} code={code} />}
        {tree ? (
          <RenderBoundary code={code}>{renderVellumoUI(tree, onAction)}</RenderBoundary>
        ) : (
          <div className="text-[12px] text-[var(--color-fg-muted)]">{empty}</div>
        )}
      </div>
    </div>
  );
});
