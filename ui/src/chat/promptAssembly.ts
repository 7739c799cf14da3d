// The system prompt of every chat request, written by the page: the persona,
// the thread's instructions or its conversation style, the reply language and
// the generative-UI section. The backend sends it on unchanged. It carries the
// generative-UI catalog, so its code arrives with the first request.

import { languageSection } from "./language";
import { personaPrompt, styleFor } from "./systemPrompt";
import { vellumoUIPrompt } from "./vellumo-ui/prompt";

export interface SystemPromptOptions {
  styleId?: string;
  customInstructions?: string;
  chatLanguage?: string;
  sampleText?: string;
}

export function buildSystemPrompt(options: SystemPromptOptions = {}): string {
  const instructions = (options.customInstructions ?? "").trim();
  return [
    personaPrompt,
    instructions ? `THREAD INSTRUCTIONS\n${instructions}` : styleFor(options.styleId).preamble,
    languageSection(options.chatLanguage ?? "auto", options.sampleText ?? ""),
    vellumoUIPrompt(),
  ].join("\n\n");
}
