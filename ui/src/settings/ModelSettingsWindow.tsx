// The "model" window: loads the saved provider slots and owns which one the chat uses.
import { useCallback, useEffect, useRef, useState } from "react";
import { broadcastProvidersChanged, commandClient } from "../api/commandClient";
import type { LlmProviderView } from "../api/views";
import { isDesktop } from "../platform/adapter";
import { readChatProviderId, writeChatProviderId } from "../platform/uiPrefs";
import { BridgeShapeError, errorText } from "../api/answers";
import { useCrash } from "../lib/useCrash";
import { resolveActiveId } from "./providerHelpers";
import { ModelSettingsPage } from "./ModelSettingsPage";

export function ModelSettingsWindow() {
  const [slots, setSlots] = useState<LlmProviderView[]>([]);
  const [activeId, setActiveId] = useState("");
  const [error, setError] = useState<string | null>(null);
  const active = useRef(activeId);
  active.current = activeId;
  const crash = useCrash();

  const reload = useCallback(async () => {
    try {
      const answer = await commandClient.llm_providers_list();
      const stored = await readChatProviderId();
      const next = resolveActiveId(answer, active.current, stored);
      active.current = next;
      setSlots(answer);
      setActiveId(next);
      setError(null);
      if (isDesktop()) await broadcastProvidersChanged();
    } catch (failure) {
      if (failure instanceof BridgeShapeError) crash(failure);
      else setError(errorText(failure));
    }
  }, [crash]);

  const useForChat = useCallback(async (id: string) => {
    active.current = id;
    setActiveId(id);
    await writeChatProviderId(id || null);
    await broadcastProvidersChanged();
  }, []);

  useEffect(() => {
    void reload();
  }, [reload]);

  return (
    <div className="flex h-full flex-col overflow-hidden bg-base text-fg">
      {error && <p role="alert" className="bg-danger/10 px-6 py-2 text-danger select-text">{error}</p>}
      <ModelSettingsPage slots={slots} activeId={activeId} reload={reload} useForChat={useForChat} />
    </div>
  );
}
