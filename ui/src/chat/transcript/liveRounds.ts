// A live reply cut into the rounds it will be stored as: each round's text, then the tool rows
// it asked for; the last round is the one still streaming. And the line a stopping reply shows.
import type { LiveActivity, LiveReply } from "../controller/types";

export type LiveRound = { text: string; tools: LiveActivity[] };

export function liveRounds(reply: Pick<LiveReply, "text" | "activities">): LiveRound[] {
  const rounds: LiveRound[] = [];
  let from = 0;
  for (const activity of reply.activities) {
    const at = Math.min(Math.max(activity.at, from), reply.text.length);
    const last = rounds.at(-1);
    // A round with no text between its tools and the previous ones is stored the same way.
    if (last && at === from) last.tools.push(activity);
    else rounds.push({ text: reply.text.slice(from, at), tools: [activity] });
    from = at;
  }
  rounds.push({ text: reply.text.slice(from), tools: [] });
  return rounds;
}

export function stoppingText(reply: Pick<LiveReply, "running">): string {
  return reply.running
    ? `Stopping — waiting for ${reply.running} to end. Nothing new starts after it.`
    : "Stopping — waiting for the model to close its reply. Nothing new starts after it.";
}
