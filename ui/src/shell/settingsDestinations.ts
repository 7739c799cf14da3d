// The four settings windows, routed by window label.
import { commandClient } from "../api/commandClient";
import type { Result } from "../api/result";
import { windowLabel } from "../platform/adapter";

export type SettingsDestinationId = "surfaces" | "model" | "palette" | "preferences";
export type SettingsDestination = { id: SettingsDestinationId; label: string; title: string; hint: string };

export const settingsDestinations: SettingsDestination[] = [
  { id: "surfaces", label: "Surfaces", title: "Surfaces — code you chose to install", hint: "Install and remove surfaces" },
  { id: "model", label: "Chat model", title: "Chat model — Vellumo", hint: "The model Vellumo itself talks to in chat" },
  {
    id: "palette",
    label: "Palette",
    title: "Palette — the colours Vellumo draws with",
    hint: "Create, edit and switch the app's colour palettes",
  },
  {
    id: "preferences",
    label: "Preferences",
    title: "Preferences — what Lumo remembers about you",
    hint: "The language Lumo replies in, kept in the store instead of the transcript",
  },
];

const SETTINGS_PREFIX = "window-settings-";

export function isSettingsDestination(id: string): id is SettingsDestinationId {
  return settingsDestinations.some((d) => d.id === id);
}

export function destinationOfLabel(label: string): SettingsDestination | undefined {
  if (!label.startsWith(SETTINGS_PREFIX)) return undefined;
  const id = label.slice(SETTINGS_PREFIX.length);
  return settingsDestinations.find((d) => d.id === id);
}

export function currentDestination(): SettingsDestination | undefined {
  const label = windowLabel();
  return label === undefined ? undefined : destinationOfLabel(label);
}

export function openDestination(id: SettingsDestinationId): Promise<Result<void>> {
  return commandClient.settings_window_open(id);
}
