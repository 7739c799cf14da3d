// The dark/light theme: a per-installation preference in page-local storage, optionally following
// the operating system. A theme change stays in the window where it was made.
import { readStorage, writeStorage } from "../lib/storage";

export type ThemePreference = "dark" | "light" | "system";
export type Theme = "dark" | "light";
type ThemeListener = (preference: ThemePreference, theme: Theme) => void;

export const THEME_KEY = "vellumo.theme";
const LIGHT_QUERY = "(prefers-color-scheme: light)";

const listeners = new Set<ThemeListener>();
// One system listener per page, replaced when initTheme runs again.
let systemQuery: { query: MediaQueryList; handler: () => void } | undefined;

function isPreference(value: unknown): value is ThemePreference {
  return value === "dark" || value === "light" || value === "system";
}

export function storedThemePreference(): ThemePreference {
  const value = readStorage(THEME_KEY);
  return isPreference(value) ? value : "dark";
}

function systemIsLight(): boolean {
  try {
    return window.matchMedia(LIGHT_QUERY).matches;
  } catch {
    return false;
  }
}

export function resolveTheme(preference: ThemePreference): Theme {
  if (preference === "system") return systemIsLight() ? "light" : "dark";
  return preference;
}

function applyTheme(preference: ThemePreference): Theme {
  const theme = resolveTheme(preference);
  const root = document.documentElement;
  root.setAttribute("data-theme", theme);
  root.setAttribute("data-theme-preference", preference);
  root.style.setProperty("color-scheme", theme);
  return theme;
}

function notify(preference: ThemePreference, theme: Theme): void {
  for (const listener of [...listeners]) {
    try {
      listener(preference, theme);
    } catch {
      // one failing listener must not keep the others from the change
    }
  }
}

export function initTheme(): Theme {
  const theme = applyTheme(storedThemePreference());
  if (systemQuery) systemQuery.query.removeEventListener("change", systemQuery.handler);
  systemQuery = undefined;
  try {
    const query = window.matchMedia(LIGHT_QUERY);
    const handler = () => {
      if (currentThemePreference() === "system") notify("system", applyTheme("system"));
    };
    query.addEventListener("change", handler);
    systemQuery = { query, handler };
  } catch {
    // without media queries "system" stays dark
  }
  return theme;
}

export function setThemePreference(preference: ThemePreference): Theme {
  const theme = applyTheme(preference);
  writeStorage(THEME_KEY, preference);
  notify(preference, theme);
  return theme;
}

export function toggleTheme(): Theme {
  return setThemePreference(currentTheme() === "dark" ? "light" : "dark");
}

export function currentTheme(): Theme {
  return document.documentElement.getAttribute("data-theme") === "light" ? "light" : "dark";
}

export function currentThemePreference(): ThemePreference {
  // The build renders the main window's first frame with no document; the menu shows the
  // preference only once opened.
  if (typeof document === "undefined") return "dark";
  const value = document.documentElement.getAttribute("data-theme-preference");
  return isPreference(value) ? value : storedThemePreference();
}

export function onThemeChange(listener: ThemeListener): () => void {
  listeners.add(listener);
  return () => listeners.delete(listener);
}
