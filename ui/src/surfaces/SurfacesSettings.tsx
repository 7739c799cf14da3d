// The surfaces settings window: its header, and the page below it at a reading width.
import { SettingsHeader } from "../settings/SettingsHeader";
import { SurfacesPage } from "./SurfacesPage";

export function SurfacesSettings() {
  return (
    <div className="flex h-full flex-col bg-base text-fg">
      <div className="shrink-0">
        <SettingsHeader title="Surfaces — code you chose to install" description="" />
      </div>
      <div className="min-h-0 flex-1 overflow-y-auto">
        <div className="mx-auto w-full max-w-3xl px-6 pt-5">
          <SurfacesPage />
        </div>
      </div>
    </div>
  );
}
