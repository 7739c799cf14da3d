// One reply's rows: live, drawn the way it will be stored (each round's text, its tool rows, then
// the round still streaming), or stored, once it has been. Both give each row the same key, so
// when the stored rows take the live ones' place the page keeps the rows it drew and redraws only
// what changed, however long the reply.
import { memo, useCallback } from "react";
import type { ChatMessageView } from "../../api/views";
import type { LiveReply, VellumoUIAction } from "../controller/types";
import { liveRounds, stoppingText, type LiveRound } from "./liveRounds";
import { MessageRow, type MessageRowProps } from "./MessageRow";
import { ThinkingIndicator } from "./ThinkingIndicator";
import { sameMessages, storedRowProps, type Handlers, type Links } from "./rowProps";

type Row = MessageRowProps & { key: string };

// Each text row is keyed by its round, each tool row by its call.
function liveRows(reply: LiveReply, rounds: LiveRound[], modelLabel: string, onRetry: () => void, links: Links): Row[] {
  const running = reply.error === null;
  const rows: Row[] = [];
  rounds.forEach((round, i) => {
    const last = i === rounds.length - 1;
    if (last && !(running && round.text.trim() === "")) {
      rows.push({ key: `text ${i}`, role: "assistant", text: round.text, meta: null, modelLabel, streaming: running, failed: !running, onRetry: running ? undefined : onRetry, ...links });
    } else if (!last && round.text.trim() !== "") {
      rows.push({ key: `text ${i}`, role: "assistant", text: round.text, meta: null, modelLabel, ...links });
    }
    for (const tool of round.tools)
      rows.push({ key: `tool ${tool.callId}`, role: "tool", text: "", meta: { tool: tool.tool, ok: tool.ok, summary: tool.summary, call_id: tool.callId }, modelLabel: "" });
  });
  return rows;
}

// Keyed as the live rows were: a text row opens a round unless the round has no row yet.
function storedRows(messages: readonly ChatMessageView[], props: (m: ChatMessageView) => MessageRowProps): Row[] {
  let round = 0;
  let roundHasRows = false;
  return messages.map((m) => {
    const row = props(m);
    if (m.role === "tool") {
      roundHasRows = true;
      return { ...row, key: `tool ${row.meta?.call_id ?? `#${m.message_id}`}` };
    }
    if (roundHasRows) round++;
    roundHasRows = true;
    return { ...row, key: `text ${round}` };
  });
}

type Props = {
  requestId: string;
  // One of the two: the reply streaming, or the rows it was stored as.
  reply?: LiveReply;
  stored?: readonly ChatMessageView[];
  modelLabel: string;
  busy: boolean;
  handlers: Handlers;
};

export const ReplyRows = memo(
  function ReplyRows({ requestId, reply, stored = [], modelLabel, busy, handlers }: Props) {
    // Stable, so a reply's text, drawn again on every update, redraws only its growing block.
    const onOpenLink = useCallback((url: string) => handlers.current.onOpenLink(url), [handlers]);
    const onVellumoUIAction = useCallback((action: VellumoUIAction) => handlers.current.onVellumoUIAction(action), [handlers]);
    const onRetry = useCallback(() => handlers.current.onRetryLive(requestId), [handlers, requestId]);
    const links = { onOpenLink, onVellumoUIAction };
    const rounds = reply ? liveRounds(reply) : [];
    const rows = reply
      ? liveRows(reply, rounds, modelLabel, onRetry, links)
      : storedRows(stored, (m) => storedRowProps(m, modelLabel, busy, handlers, links));
    const running = reply !== undefined && reply.error === null;
    return [
      ...rows.map(({ key, ...row }) => <MessageRow key={key} {...row} />),
      running && rounds.at(-1)!.text.trim() === "" && <ThinkingIndicator key="thinking" activities={reply.activities} />,
      running && reply.stopping && (
        <p key="stopping" role="status" data-testid="stopping" className="ml-9 text-[12px] text-fg-muted">
          {stoppingText(reply)}
        </p>
      ),
    ];
  },
  (a, b) =>
    a.requestId === b.requestId &&
    a.reply === b.reply &&
    sameMessages(a.stored ?? [], b.stored ?? []) &&
    a.modelLabel === b.modelLabel &&
    a.busy === b.busy &&
    a.handlers === b.handlers,
);
