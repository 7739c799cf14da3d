// The surfaces settings window: its header and the page at a reading width.
import { SettingsHeader } from "../settings/SettingsHeader";
import { SurfacesPage } from "./SurfacesPage";

export function SurfacesSettings() {
  return (
    <div className="flex h-full flex-col overflow-y-auto bg-base text-fg">
      <SettingsHeader title="Surfaces — code you chose to install" description="" />
      <div className="mx-auto w-full max-w-3xl px-6 pt-5">
        <SurfacesPage />
      </div>
    </div>
  );
}
