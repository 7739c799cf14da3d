// The reply-language vocabulary: the "chat_language" preference, its valid values and names.

export const CHAT_LANGUAGE_KEY = "chat_language";
export const DEFAULT_CHAT_LANGUAGE = "auto";

const LANGUAGE_NAMES: Record<string, string> = {
  ar: "Arabic", cs: "Czech", da: "Danish", de: "German", el: "Greek", en: "English", es: "Spanish",
  fi: "Finnish", fr: "French", he: "Hebrew", hi: "Hindi", hu: "Hungarian", id: "Indonesian",
  it: "Italian", ja: "Japanese", ko: "Korean", ms: "Malay", nl: "Dutch", no: "Norwegian",
  pl: "Polish", pt: "Portuguese", ro: "Romanian", ru: "Russian", sv: "Swedish", th: "Thai",
  tr: "Turkish", uk: "Ukrainian", vi: "Vietnamese", zh: "Chinese",
};

export const chatLanguageOptions: string[] = [DEFAULT_CHAT_LANGUAGE, ...Object.keys(LANGUAGE_NAMES).sort()];

export function isChatLanguage(text: string): boolean {
  if (text === DEFAULT_CHAT_LANGUAGE) return true;
  const parts = text.split("-");
  if (parts.length > 2 || !/^[a-z]{2}$/.test(parts[0]!)) return false;
  return parts.length === 1 || /^[a-z0-9]{2,8}$/.test(parts[1]!);
}

export function normalizeChatLanguage(text: string | null | undefined): string {
  const value = text ?? "";
  return isChatLanguage(value) ? value : DEFAULT_CHAT_LANGUAGE;
}

export function languageName(code: string): string {
  const primary = code.split("-")[0]!;
  return LANGUAGE_NAMES[primary] ?? primary;
}
