// The "model" window: the saved provider slots, which one the chat uses, and the form over them,
// all held by one model controller for as long as the window is open.
import { useStore } from "zustand";
import { usePageController } from "../lib/usePageController";
import { createModelController } from "./modelController";
import { ModelSettingsPage } from "./ModelSettingsPage";

export function ModelSettingsWindow() {
  const model = usePageController(createModelController);
  const loadError = useStore(model.store, (s) => s.loadError);
  const crash = useStore(model.store, (s) => s.crash);
  // A wrong-shaped answer is the error screen's, not the error line's.
  if (crash) throw crash;
  return (
    <div className="flex h-full flex-col overflow-hidden bg-base text-fg">
      {loadError && <p role="alert" className="bg-danger/10 px-6 py-2 text-danger select-text">{loadError}</p>}
      <ModelSettingsPage model={model} />
    </div>
  );
}
