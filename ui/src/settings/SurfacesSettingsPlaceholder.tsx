import { SettingsHeader } from "./SettingsHeader";
import { settingsDestinations } from "../shell/settingsDestinations";

// Stands in for the surfaces page until it is built.
export function SurfacesSettingsPlaceholder() {
  const surfaces = settingsDestinations[0]!;
  return (
    <div className="flex h-full flex-col bg-base">
      <SettingsHeader title={surfaces.label} description={surfaces.hint} />
    </div>
  );
}
