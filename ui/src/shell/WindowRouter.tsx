// Every window loads this page; its label chooses the view.
import { MainWindow } from "./MainWindow";
import { currentDestination, type SettingsDestination } from "./settingsDestinations";
import { ModelSettingsWindow } from "../settings/ModelSettingsWindow";
import { PalettePage } from "../settings/PalettePage";
import { PreferencesPage } from "../settings/PreferencesPage";
import { SurfacesSettingsPlaceholder } from "../settings/SurfacesSettingsPlaceholder";

export function WindowRouter() {
  const destination = currentDestination();
  return destination ? <SettingsWindow destination={destination} /> : <MainWindow />;
}

function SettingsWindow({ destination }: { destination: SettingsDestination }) {
  switch (destination.id) {
    case "surfaces":
      return <SurfacesSettingsPlaceholder />;
    case "model":
      return <ModelSettingsWindow />;
    case "palette":
      return <PalettePage />;
    case "preferences":
      return <PreferencesPage />;
  }
}
