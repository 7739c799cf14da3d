// One live reply drawn the way it will be stored: each round's text, its tool rows, then the
// round still streaming, so nothing moves when the stored messages replace it.
import { Fragment } from "react";
import type { LiveReply, VellumoUIAction } from "../controller/types";
import { liveRounds, stoppingText } from "./liveRounds";
import { MessageRow } from "./MessageRow";
import { ThinkingIndicator } from "./ThinkingIndicator";

type Props = {
  reply: LiveReply;
  modelLabel: string;
  onRetry: () => void;
  onOpenLink: (url: string) => void;
  onVellumoUIAction: (action: VellumoUIAction) => void;
};

export function LiveReplyRows({ reply, modelLabel, onRetry, onOpenLink, onVellumoUIAction }: Props) {
  const rounds = liveRounds(reply);
  const tail = rounds[rounds.length - 1]!;
  const running = reply.error === null;
  return (
    <>
      {rounds.slice(0, -1).map((round, i) => (
        <Fragment key={i}>
          {round.text.trim() !== "" && (
            <MessageRow role="assistant" text={round.text} meta={null} modelLabel={modelLabel} onOpenLink={onOpenLink} onVellumoUIAction={onVellumoUIAction} />
          )}
          {round.tools.map((tool) => (
            <MessageRow key={tool.callId} role="tool" text="" meta={{ tool: tool.tool, ok: tool.ok, summary: tool.summary, call_id: tool.callId }} modelLabel="" />
          ))}
        </Fragment>
      ))}
      {running && tail.text.trim() === "" ? (
        <ThinkingIndicator activities={reply.activities} />
      ) : (
        <MessageRow
          role="assistant"
          text={tail.text}
          meta={null}
          modelLabel={modelLabel}
          streaming={running}
          failed={!running}
          onRetry={running ? undefined : onRetry}
          onOpenLink={onOpenLink}
          onVellumoUIAction={onVellumoUIAction}
        />
      )}
      {running && reply.stopping && (
        <p role="status" data-testid="stopping" className="ml-9 text-[12px] text-fg-muted">
          {stoppingText(reply)}
        </p>
      )}
    </>
  );
}
