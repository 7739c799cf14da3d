// What a generated view's buttons may do: fill or extend the composer, copy a text, open a link.
import { commandClient } from "../../api/commandClient";
import { copyToClipboard } from "../../platform/clipboard";
import { TEXTS, type ChatBase } from "./chatBase";
import type { VellumoUIAction } from "./types";

export function createUIActions(base: ChatBase) {
  const { app, notify, setError } = base;

  async function openExternal(url: string): Promise<void> {
    const opened = await commandClient.open_external_url(url);
    if (!opened.ok) base.fail(opened);
  }

  // The chat tab registers how to put the caret at the end of the composer.
  let focusDraftEnd: () => void = () => {};
  function handleVellumoUIAction(action: VellumoUIAction): void {
    const setDraft = app.getState().setChatDraft;
    if (action.name === "ask" || action.name === "insert") {
      setError(null);
      if (action.name === "ask") setDraft(action.value);
      else setDraft((draft) => (draft.trim() ? `${draft}\n${action.value}` : action.value));
      requestAnimationFrame(() => focusDraftEnd());
    } else if (action.name === "copy") {
      copyToClipboard(action.value).then(
        () => notify("Copied to the clipboard"),
        () => setError(TEXTS.noClipboard),
      );
    } else if (action.name === "open") void openExternal(action.value);
  }

  return {
    openExternal,
    handleVellumoUIAction,
    setFocusDraftEnd: (focus: () => void) => {
      focusDraftEnd = focus;
    },
  };
}
