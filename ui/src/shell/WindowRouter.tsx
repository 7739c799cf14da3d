// Every window loads this page; its label chooses the view. The settings pages load on demand,
// so the main window's first paint carries none of their code.
import { lazy, Suspense } from "react";
import { MainWindow } from "./MainWindow";
import { currentDestination, type SettingsDestination } from "./settingsDestinations";

const ModelSettingsWindow = lazy(() => import("../settings/ModelSettingsWindow").then((m) => ({ default: m.ModelSettingsWindow })));
const PalettePage = lazy(() => import("../settings/PalettePage").then((m) => ({ default: m.PalettePage })));
const PreferencesPage = lazy(() => import("../settings/PreferencesPage").then((m) => ({ default: m.PreferencesPage })));
const SurfacesSettings = lazy(() => import("../surfaces/SurfacesSettings").then((m) => ({ default: m.SurfacesSettings })));

export function WindowRouter() {
  const destination = currentDestination();
  return destination ? <SettingsWindow destination={destination} /> : <MainWindow />;
}

function SettingsWindow({ destination }: { destination: SettingsDestination }) {
  const Page = { surfaces: SurfacesSettings, model: ModelSettingsWindow, palette: PalettePage, preferences: PreferencesPage }[
    destination.id
  ];
  return (
    <Suspense fallback={<div className="h-full bg-base" />}>
      <Page />
    </Suspense>
  );
}
