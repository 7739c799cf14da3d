// The command palette's actions, in the order the palette lists them before any ranking.
import { shortcut } from "../../platform/shortcutKey";

export interface ChatAction {
  id: string;
  label: string;
  hint: string;
  keywords: string;
  run: () => void;
}

export function chatActions(
  newChat: () => void,
  openSettings: () => void,
  exportThread: () => void,
  // Switches the theme and answers the theme now in effect.
  toggleTheme: () => string,
  notify: (text: string) => void,
): ChatAction[] {
  return [
    { id: "new-chat", label: "New conversation", hint: `${shortcut("N")} — start a fresh thread`, keywords: "new chat thread", run: newChat },
    {
      id: "thread-settings",
      label: "Thread settings",
      hint: "Style, model and custom instructions for this conversation",
      keywords: "style model system instructions",
      run: openSettings,
    },
    { id: "export", label: "Export this conversation", hint: "Markdown, to a file you choose", keywords: "download save markdown", run: exportThread },
    {
      id: "toggle-theme",
      label: "Toggle theme",
      hint: "Dark or light right now — dark, light or system in the logo menu",
      keywords: "dark light appearance color system",
      run: () => notify(`Theme: ${toggleTheme()}`),
    },
  ];
}
