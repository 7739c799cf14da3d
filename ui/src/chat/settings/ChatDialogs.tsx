// The chat tab's overlays: the command palette and, only with an active thread, its settings.

import type { Result } from "../../api/result";
import type { ChatThreadSearchHit, ChatThreadView } from "../../api/views";
import type { ChatAction } from "../palette/chatActions";
import { CommandPalette } from "../palette/CommandPalette";
import { ThreadSettingsDialog, type ThreadSettings } from "./ThreadSettingsDialog";

export interface ChatDialogsProps {
  commandOpen: boolean;
  paletteQuery: string;
  paletteHits: ChatThreadSearchHit[] | null;
  paletteThreads: ChatThreadSearchHit[];
  paletteActions: ChatAction[];
  onQueryChange: (query: string) => void;
  onPickThread: (threadId: string) => void;
  onCloseCommand: () => void;
  settingsOpen: boolean;
  thread: ChatThreadView | null;
  onSaveThreadSettings: (settings: ThreadSettings) => Promise<Result<void>>;
  onCloseSettings: () => void;
}

export function ChatDialogs(props: ChatDialogsProps) {
  return (
    <>
      {props.commandOpen && (
        <CommandPalette
          threads={props.paletteThreads}
          actions={props.paletteActions}
          searching={!!props.paletteQuery.trim() && props.paletteHits === null}
          onQueryChange={props.onQueryChange}
          onPickThread={props.onPickThread}
          onClose={props.onCloseCommand}
        />
      )}
      {props.settingsOpen && props.thread && (
        <ThreadSettingsDialog key={props.thread.thread_id} thread={props.thread} onSave={props.onSaveThreadSettings} onClose={props.onCloseSettings} />
      )}
    </>
  );
}
