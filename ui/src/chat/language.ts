// The reply-language section of the system prompt: the preference as set,
// or, when it is "auto", the script the human's latest message is written in.

import { languageName, normalizeChatLanguage } from "../lib/chatLanguage";

export { chatLanguageOptions, isChatLanguage, languageName, normalizeChatLanguage } from "../lib/chatLanguage";

// Tried in order; kana comes before Han so that Japanese with kanji is
// Japanese, and Latin comes last.
const SCRIPTS: ReadonlyArray<[RegExp, string]> = [
  [/[\u0E00-\u0E7F]/, "th"],
  [/[\u3040-\u30FF\u31F0-\u31FF]/, "ja"],
  [/[\u1100-\u11FF\u3130-\u318F\uAC00-\uD7AF]/, "ko"],
  [/[\u0400-\u04FF]/, "ru"],
  [/[\u0600-\u06FF]/, "ar"],
  [/[\u0590-\u05FF]/, "he"],
  [/[\u0370-\u03FF]/, "el"],
  [/[\u0900-\u097F]/, "hi"],
  [/[\u3400-\u4DBF\u4E00-\u9FFF]/, "zh"],
  [/[A-Za-z\u00C0-\u024F]/, "en"],
];

// Code says nothing about the language a person writes in.
export function stripFencedCode(text: string): string {
  const kept: string[] = [];
  let fence: string | null = null;
  for (const line of text.split("\n")) {
    const opener = /^\s*(`{3,}|~{3,})/.exec(line);
    if (fence === null) {
      if (opener) fence = opener[1]![0]!;
      else kept.push(line);
    } else if (line[0] === fence && /^(`{3,}|~{3,})/.test(line)) {
      fence = null;
    }
  }
  return kept.join("\n");
}

export function detectScriptLanguage(text: string): string | null {
  const stripped = stripFencedCode(text);
  for (const [script, code] of SCRIPTS) if (script.test(stripped)) return code;
  return null;
}

export function languageSection(preference: string | null | undefined, sample: string): string {
  const language = normalizeChatLanguage(preference);
  if (language !== "auto") {
    const name = languageName(language);
    return `LANGUAGE\nReply in ${name} (${language}). That is the language the human keeps in Vellumo's preferences, so it holds for this whole thread even when the thread's text is written in another language.`;
  }
  const detected = detectScriptLanguage(sample);
  if (detected) {
    const name = languageName(detected);
    return `LANGUAGE\nThe human's latest message is written in ${name} (${detected}) and the language preference is auto. Reply in ${name}, and follow the human the moment they switch.`;
  }
  return "LANGUAGE\nThe language preference is auto: reply in the language of the human's latest message, and follow them the moment they switch.";
}
