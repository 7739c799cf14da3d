// Drawing of an evaluated VellumoUI tree: one function per catalog component.
// Values are checked again cheaply, so any tree draws; Button presses become
// actions for the chat controller, and nothing here runs anything else.

import { useId, useRef, useState, type KeyboardEvent, type ReactNode } from "react";
import { inertBidi } from "../../lib/OutsideText";
import { CodeBlock } from "../CodeBlock";
import { barGeometry, linePath, seriesSummary } from "./charts";
import { isPlainObject, UIAction, UIElement, type Value } from "./evaluate";

export type UIActionHandler = (action: { name: UIAction["name"]; value: string }) => void;

type Props = Record<string, Value>;
type Draw = (props: Props, onAction: UIActionHandler | undefined) => ReactNode;

const text = (v: Value | undefined): string => (typeof v === "string" ? v : typeof v === "number" && Number.isFinite(v) ? String(v) : "");
const num = (v: Value | undefined, fallback: number): number => (typeof v === "number" && Number.isFinite(v) ? v : fallback);
const clamp = (v: number, low: number, high: number) => Math.min(high, Math.max(low, v));
// Drawn text: the model wrote it, so its bidi controls reach no further than themselves.
const shown = (v: Value | undefined): ReactNode => inertBidi(text(v));
const list = (v: Value | undefined): Value[] => (Array.isArray(v) ? v : []);
const strings = (v: Value | undefined): string[] => list(v).filter((s): s is string => typeof s === "string");
const numbers = (v: Value | undefined): number[] => list(v).filter((n): n is number => typeof n === "number" && Number.isFinite(n));
const elements = (v: Value | undefined): UIElement[] => list(v).filter((e): e is UIElement => e instanceof UIElement);
const gap = (v: Value | undefined) => clamp(num(v, 3), 0, 8) * 4;
// Charts keep about their drawn size (320 by 96) rather than growing with the message: a wide
// turn would make a two-bar chart taller than the text around it.
const CHART = "m-0 w-full max-w-[24rem]";

function Children({ items, onAction }: { items: UIElement[]; onAction: UIActionHandler | undefined }) {
  return items.map((item, i) => <Node key={i} element={item} onAction={onAction} />);
}

const BADGE_TONES: Record<string, string> = {
  neutral: "border-[var(--color-border-strong)] bg-[var(--color-active)] text-[var(--color-fg-muted)]",
  accent: "border-[var(--color-accent)] bg-[var(--color-accent-soft)] text-[var(--color-accent)]",
  warn: "border-[var(--color-yellow)] bg-[color-mix(in_srgb,var(--color-yellow)_12%,transparent)] text-[var(--color-yellow)]",
  danger: "border-[var(--color-danger)] bg-[color-mix(in_srgb,var(--color-danger)_12%,transparent)] text-[var(--color-danger)]",
  success: "border-[var(--color-accent)] bg-[var(--color-accent-soft)] text-[var(--color-accent-lime)]",
};

const CALLOUT_TONES: Record<string, [string, string]> = {
  info: ["border-[var(--color-border-strong)] bg-[var(--color-panel)]", ""],
  warn: ["border-[var(--color-yellow)] bg-[color-mix(in_srgb,var(--color-yellow)_6%,transparent)]", "text-[var(--color-yellow)]"],
  danger: ["border-[var(--color-danger)] bg-[color-mix(in_srgb,var(--color-danger)_6%,transparent)]", "text-[var(--color-danger)]"],
  success: ["border-[var(--color-accent)] bg-[color-mix(in_srgb,var(--color-accent)_6%,transparent)]", "text-[var(--color-accent)]"],
};

const METRIC_TONES: Record<string, string> = {
  default: "text-[var(--color-fg)]",
  accent: "text-[var(--color-accent)]",
  warn: "text-[var(--color-yellow)]",
  danger: "text-[var(--color-danger)]",
};

const HEADING_STYLES = [
  "text-[16px] font-semibold",
  "text-[15px] font-semibold",
  "text-[13.5px] font-semibold",
  "text-[12.5px] font-semibold",
  "text-[12px] font-medium text-[var(--color-fg-subtle)]",
  "text-[11px] font-medium uppercase tracking-widest text-[var(--color-fg-muted)]",
];

const STEP_STATUS: Record<string, [string, string]> = {
  todo: ["To do", "border-[var(--color-border-strong)]"],
  doing: ["In progress", "border-[var(--color-accent)] bg-[var(--color-accent-soft)]"],
  done: ["Done", "border-[var(--color-accent)] bg-[var(--color-accent)] text-[var(--color-on-accent)]"],
  blocked: ["Blocked", "border-[var(--color-danger)] bg-[color-mix(in_srgb,var(--color-danger)_50%,transparent)]"],
};

const BUTTON_VARIANTS: Record<string, string> = {
  primary: "border-[var(--color-accent)] bg-[var(--color-accent)] text-[var(--color-on-accent)]",
  danger: "border-[var(--color-danger)] text-[var(--color-danger)]",
  ghost: "border-[var(--color-border-strong)] text-[var(--color-fg)]",
};

const box = "rounded-md border border-[var(--color-border-strong)] p-3";
const smallCaps = "text-[10.5px] font-medium uppercase tracking-wide text-[var(--color-fg-muted)]";

function Title({ value }: { value: Value | undefined }) {
  const title = text(value);
  return title ? <div className="mb-1.5 font-semibold">{inertBidi(title)}</div> : null;
}

function TabsView({ props, onAction }: { props: Props; onAction: UIActionHandler | undefined }) {
  const labels = strings(props.labels);
  const panels = list(props.panels);
  const [selected, setSelected] = useState(0);
  const id = useId();
  const tabs = useRef<Array<HTMLButtonElement | null>>([]);
  if (!labels.length) return null;
  const current = Math.min(selected, labels.length - 1);
  const select = (index: number) => {
    setSelected(index);
    tabs.current[index]?.focus();
  };
  const onKeyDown = (event: KeyboardEvent) => {
    const n = labels.length;
    const next = { ArrowRight: (current + 1) % n, ArrowLeft: (current - 1 + n) % n, Home: 0, End: n - 1 }[event.key];
    if (next === undefined) return;
    event.preventDefault();
    select(next);
  };
  return (
    <div className="rounded-md border border-[var(--color-border-strong)]">
      <div role="tablist" aria-label="Generated UI tabs" onKeyDown={onKeyDown} className="flex gap-1 border-b border-[var(--color-border)] px-2 pt-1.5">
        {labels.map((label, i) => (
          <button
            key={i}
            ref={(el) => {
              tabs.current[i] = el;
            }}
            type="button"
            role="tab"
            id={`${id}-tab-${i}`}
            aria-selected={i === current}
            aria-controls={`${id}-panel`}
            tabIndex={i === current ? 0 : -1}
            onClick={() => setSelected(i)}
            className={`-mb-px border-b-2 px-2 py-1 ${i === current ? "border-[var(--color-accent)] text-[var(--color-fg)]" : "border-transparent text-[var(--color-fg-muted)]"}`}
          >
            {inertBidi(label)}
          </button>
        ))}
      </div>
      <div role="tabpanel" id={`${id}-panel`} aria-labelledby={`${id}-tab-${current}`} className="flex flex-col gap-3 p-3">
        <Children items={elements(panels[current])} onAction={onAction} />
      </div>
    </div>
  );
}

const DRAW: Record<string, Draw> = {
  Card: (p, onAction) => (
    <section className="rounded-lg border border-[var(--color-border-strong)] bg-[var(--color-panel)]">
      <header className="border-b border-[var(--color-border)] px-3 py-2">
        <h3 className="text-[12px] font-semibold">{shown(p.title)}</h3>
      </header>
      <div className="flex flex-col gap-3 p-3">
        <Children items={elements(p.children)} onAction={onAction} />
      </div>
      {text(p.footnote) && <div className="border-t border-[var(--color-border)] px-3 py-1.5 text-[11px] text-[var(--color-fg-muted)]">{shown(p.footnote)}</div>}
    </section>
  ),
  Row: (p, onAction) => {
    const align = { start: "flex-start", center: "center", end: "flex-end" }[text(p.align)] ?? "stretch";
    return (
      <div className="flex flex-row flex-wrap" style={{ alignItems: align, gap: gap(p.gap) }}>
        <Children items={elements(p.children)} onAction={onAction} />
      </div>
    );
  },
  Stack: (p, onAction) => (
    <div className="flex flex-col" style={{ gap: gap(p.gap) }}>
      <Children items={elements(p.children)} onAction={onAction} />
    </div>
  ),
  Grid: (p, onAction) => (
    <div className="grid gap-3" style={{ gridTemplateColumns: `repeat(${clamp(Math.round(num(p.columns, 2)), 1, 6)}, minmax(0, 1fr))` }}>
      <Children items={elements(p.children)} onAction={onAction} />
    </div>
  ),
  Heading: (p) => {
    const level = clamp(Math.round(num(p.level, 3)), 1, 6);
    const Tag = `h${level}` as "h1";
    return <Tag className={HEADING_STYLES[level - 1]}>{shown(p.text)}</Tag>;
  },
  Text: (p) => {
    const tone = text(p.tone);
    return <p className={`whitespace-pre-wrap ${tone === "muted" ? "text-[var(--color-fg-muted)]" : tone === "strong" ? "font-medium" : ""}`}>{shown(p.text)}</p>;
  },
  Badge: (p) => (
    <span className={`inline-flex w-fit items-center rounded-full border px-2 py-0.5 text-[11px] ${BADGE_TONES[text(p.tone)] ?? BADGE_TONES.neutral}`}>{shown(p.label)}</span>
  ),
  Callout: (p, onAction) => {
    const [frame, title] = CALLOUT_TONES[text(p.tone)] ?? CALLOUT_TONES.info!;
    return (
      <div role="note" className={`rounded-md border p-3 ${frame}`}>
        <div className={`mb-2 font-semibold ${title}`}>{shown(p.title)}</div>
        <div className="flex flex-col gap-2">
          <Children items={elements(p.children)} onAction={onAction} />
        </div>
      </div>
    );
  },
  Metric: (p) => (
    <div className="min-w-[8rem] flex-1 rounded-md border border-[var(--color-border-strong)] px-3 py-2">
      <div className={smallCaps}>{shown(p.label)}</div>
      <div className={`text-[19px] font-semibold ${METRIC_TONES[text(p.tone)] ?? METRIC_TONES.default}`}>{shown(p.value)}</div>
      {text(p.hint) && <div className="text-[11px] text-[var(--color-fg-muted)]">{shown(p.hint)}</div>}
    </div>
  ),
  Facts: (p) => (
    <div className={box}>
      <Title value={p.title} />
      <dl className="grid grid-cols-[minmax(6rem,max-content)_1fr] gap-x-4 gap-y-1">
        {list(p.pairs)
          .filter((pair): pair is Value[] => Array.isArray(pair) && pair.length >= 2)
          .map((pair, i) => [
            <dt key={`t${i}`} className="text-[var(--color-fg-muted)]">
              {shown(pair[0])}
            </dt>,
            <dd key={`d${i}`} className="break-words">
              {shown(pair[1])}
            </dd>,
          ])}
      </dl>
    </div>
  ),
  Table: (p) => {
    const columns = strings(p.columns);
    return (
      <figure className="m-0">
        <div className="max-h-[26rem] overflow-auto rounded-md border border-[var(--color-border-strong)]">
          <table className="vellumo-ui-table w-full border-collapse">
            <thead className="sticky top-0 bg-[var(--color-elevated)]">
              <tr>
                {columns.map((c, i) => (
                  <th key={i} className="px-2.5 py-1.5 text-left font-semibold">
                    {inertBidi(c)}
                  </th>
                ))}
              </tr>
            </thead>
            <tbody>
              {list(p.rows).map((row, r) => (
                <tr key={r}>
                  {columns.map((_, i) => (
                    <td key={i} className="px-2.5 py-1.5">
                      {shown(list(row)[i])}
                    </td>
                  ))}
                </tr>
              ))}
            </tbody>
          </table>
        </div>
        {text(p.caption) && <figcaption className="mt-1 text-[11px] text-[var(--color-fg-muted)]">{shown(p.caption)}</figcaption>}
      </figure>
    );
  },
  List: (p) => {
    const items = strings(p.items).map((item, i) => <li key={i}>{inertBidi(item)}</li>);
    return (
      <div className={box}>
        <Title value={p.title} />
        {p.ordered === true ? <ol className="list-decimal pl-5">{items}</ol> : <ul className="list-disc pl-5">{items}</ul>}
      </div>
    );
  },
  Code: (p) => (
    <div>
      {text(p.title) && <div className="mb-1 font-[family-name:var(--font-mono)] text-[11px] text-[var(--color-fg-muted)]">{shown(p.title)}</div>}
      <CodeBlock code={text(p.code)} lang={text(p.language) || "text"} className="my-0" />
    </div>
  ),
  Patch: (p) => {
    const title = text(p.title);
    return (
      <figure className="m-0 rounded-md border border-[var(--color-border-strong)]">
        <figcaption className={`border-b border-[var(--color-border)] px-2.5 py-1 ${smallCaps}`}>{inertBidi(title || "patch")}</figcaption>
        <div
          aria-label={`Proposed patch: ${title || "changes"}`}
          className="max-h-[28rem] overflow-auto bg-[var(--color-code)] px-2.5 py-2 font-[family-name:var(--font-mono)] text-[11.5px] whitespace-pre"
        >
          {text(p.diff)
            .split("\n")
            .map((line, i) => (
              <div key={i} className={patchLineClass(line)}>
                {inertBidi(line || " ")}
              </div>
            ))}
        </div>
      </figure>
    );
  },
  Steps: (p) => (
    <div className={box}>
      <Title value={p.title} />
      <ol className="flex flex-col gap-2">
        {list(p.steps)
          .filter(isPlainObject)
          .map((step, i) => {
            const [label, style] = STEP_STATUS[text(step.status)] ?? STEP_STATUS.todo!;
            return (
              <li key={i} className="flex items-start gap-2">
                <span className={`flex size-5 shrink-0 items-center justify-center rounded-full border text-[10.5px] ${style}`}>{i + 1}</span>
                <div className="min-w-0 flex-1">
                  <div>{shown(step.title)}</div>
                  {text(step.detail) && <div className="text-[var(--color-fg-muted)]">{shown(step.detail)}</div>}
                </div>
                <span className={smallCaps}>{label}</span>
              </li>
            );
          })}
      </ol>
    </div>
  ),
  Progress: (p) => {
    const max = Math.max(1, num(p.max, 100));
    const value = clamp(num(p.value, 0), 0, max);
    const percent = Math.round((value / max) * 100);
    return (
      <div>
        <div className="mb-1 flex justify-between gap-2">
          <span>{shown(p.label)}</span>
          <span className="font-[family-name:var(--font-mono)] text-[var(--color-fg-muted)]">
            {value}/{max}
          </span>
        </div>
        <div role="progressbar" aria-label={text(p.label)} aria-valuemin={0} aria-valuemax={max} aria-valuenow={value} className="h-1.5 overflow-hidden rounded-full bg-[var(--color-active)]">
          <div className="h-full rounded-full bg-[var(--color-accent)]" style={{ width: `${percent}%` }} />
        </div>
      </div>
    );
  },
  Bars: (p) => {
    const data = list(p.data)
      .filter(isPlainObject)
      .map((d) => ({ label: text(d.label), value: Math.max(0, num(d.value, 0)) }));
    const bars = barGeometry(data);
    const title = text(p.title);
    const description = `${title ? `Bar chart: ${title}. ` : "Bar chart. "}${data.map((d) => `${d.label} ${d.value}`).join(", ")}`;
    return (
      <figure className={CHART}>
        {title && <figcaption className="mb-1 font-semibold">{inertBidi(title)}</figcaption>}
        <svg viewBox="0 0 320 96" role="img" aria-label={description} className="h-auto w-full">
          {bars.map((b, i) => (
            <rect key={i} x={b.x} y={b.y} width={b.width} height={b.height} rx={1.5} fill="var(--color-accent)" />
          ))}
        </svg>
        <div className="flex px-[1.9%]">
          {bars.map((b, i) => (
            <span key={i} className="min-w-0 flex-1 truncate text-center text-[10.5px] text-[var(--color-fg-muted)]">
              {inertBidi(b.label)}
            </span>
          ))}
        </div>
      </figure>
    );
  },
  Line: (p) => {
    const points = numbers(p.points);
    const labels = strings(p.labels);
    const title = text(p.title);
    const shown = labels.length > 2 ? [labels[0], labels[Math.floor(labels.length / 2)], labels[labels.length - 1]] : labels;
    return (
      <figure className={CHART}>
        {title && <figcaption className="mb-1 font-semibold">{inertBidi(title)}</figcaption>}
        <svg viewBox="0 0 320 96" role="img" aria-label={`Line chart: ${title || "line chart"}. ${seriesSummary(points)}`} className="h-auto w-full">
          <path
            d={linePath(points, 320, 96, 6)}
            fill="none"
            stroke="var(--color-accent)"
            strokeWidth={1.6}
            strokeLinejoin="round"
            strokeLinecap="round"
            vectorEffect="non-scaling-stroke"
          />
        </svg>
        {shown.length > 0 && (
          <div className="flex justify-between text-[10.5px] text-[var(--color-fg-muted)]">
            {shown.map((l, i) => (
              <span key={i}>{inertBidi(l ?? "")}</span>
            ))}
          </div>
        )}
      </figure>
    );
  },
  Sparkline: (p) => {
    const points = numbers(p.points);
    const label = text(p.label) || "sparkline";
    return (
      <span className="inline-flex items-center gap-2">
        <svg viewBox="0 0 120 28" role="img" aria-label={`Sparkline: ${label}. ${seriesSummary(points)}`} className="h-[1.75rem] w-[7.5rem]">
          <path
            d={linePath(points, 120, 28, 3)}
            fill="none"
            stroke="var(--color-accent-lime)"
            strokeWidth={1.4}
            strokeLinejoin="round"
            strokeLinecap="round"
            vectorEffect="non-scaling-stroke"
          />
        </svg>
        <span className="text-[11px] text-[var(--color-fg-muted)]">{inertBidi(label)}</span>
      </span>
    );
  },
  Tabs: (p, onAction) => <TabsView props={p} onAction={onAction} />,
  Accordion: (p, onAction) => {
    const panels = list(p.panels);
    return (
      <div className="divide-y divide-[var(--color-border)] rounded-md border border-[var(--color-border-strong)]">
        {strings(p.titles).map((title, i) => (
          <details key={i} className="group">
            <summary className="flex cursor-pointer list-none items-center gap-2 px-3 py-2">
              <span aria-hidden className="inline-block transition-transform group-open:rotate-90">
                ›
              </span>
              {inertBidi(title)}
            </summary>
            <div className="flex flex-col gap-3 px-3 pb-3">
              <Children items={elements(panels[i])} onAction={onAction} />
            </div>
          </details>
        ))}
      </div>
    );
  },
  Buttons: (p, onAction) => (
    <div className="flex flex-wrap gap-2">
      <Children items={elements(p.children)} onAction={onAction} />
    </div>
  ),
  Button: (p, onAction) => {
    const action = p.action instanceof UIAction ? p.action : null;
    const disabled = !action || !onAction;
    return (
      <button
        type="button"
        disabled={disabled}
        onClick={() => action && onAction?.({ name: action.name, value: action.value })}
        className={`rounded-md border px-2.5 py-1 text-[12px] ${BUTTON_VARIANTS[text(p.variant)] ?? BUTTON_VARIANTS.ghost} ${disabled ? "cursor-default opacity-50" : "cursor-pointer hover:opacity-90"}`}
      >
        {shown(p.label)}
      </button>
    );
  },
  Divider: (p) => {
    const margin = gap(p.spacing);
    return <hr className="border-0 border-t border-[var(--color-border)]" style={{ marginTop: margin, marginBottom: margin }} />;
  },
};

function patchLineClass(line: string): string {
  if (line.startsWith("+++") || line.startsWith("---")) return "tok-meta";
  if (line.startsWith("@@")) return "text-[var(--color-accent-gold)]";
  if (line.startsWith("+")) return "tok-insert";
  if (line.startsWith("-")) return "tok-delete";
  return "text-[var(--color-fg-muted)]";
}

function Node({ element, onAction }: { element: UIElement; onAction: UIActionHandler | undefined }) {
  const draw = DRAW[element.name];
  return draw ? <>{draw(element.props, onAction)}</> : null;
}

export function renderVellumoUI(tree: UIElement, onAction?: UIActionHandler): ReactNode {
  return (
    <div className="vellumo-ui-root flex flex-col gap-3 text-[12.5px] leading-relaxed">
      <Node element={tree} onAction={onAction} />
    </div>
  );
}
