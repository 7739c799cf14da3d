// The logo's drop-down: settings windows, theme, zoom and quit.
import { useEffect, useRef, useState } from "react";
import { Monitor, Moon, Palette, Blocks, Bot, Languages, Sun, type LucideIcon } from "lucide-react";
import { destroyWindow } from "../platform/adapter";
import { openDestination, settingsDestinations, type SettingsDestinationId } from "./settingsDestinations";
import { setZoom, stepZoom } from "../platform/uiPrefs";
import { currentThemePreference, onThemeChange, setThemePreference, type ThemePreference } from "../theme/themePreference";
import { reapplyPalette } from "../theme/paletteStyles";
import { shortcut } from "../platform/shortcutKey";

const DESTINATION_ICONS: Record<SettingsDestinationId, LucideIcon> = {
  surfaces: Blocks,
  model: Bot,
  palette: Palette,
  preferences: Languages,
};

const THEMES: { id: ThemePreference; icon: LucideIcon; tooltip: string }[] = [
  { id: "dark", icon: Moon, tooltip: "Use the dark palette" },
  { id: "light", icon: Sun, tooltip: "Use the light palette" },
  { id: "system", icon: Monitor, tooltip: "Follow the operating system" },
];

export function LogoMenu() {
  const [open, setOpen] = useState(false);
  const [preference, setPreference] = useState<ThemePreference>(() => currentThemePreference());
  const root = useRef<HTMLDivElement>(null);

  useEffect(
    () =>
      onThemeChange((next, theme) => {
        setPreference(next);
        reapplyPalette(theme);
      }),
    [],
  );

  useEffect(() => {
    if (!open) return;
    const onPointer = (e: MouseEvent) => {
      if (root.current && !root.current.contains(e.target as Node)) setOpen(false);
    };
    const onKey = (e: KeyboardEvent) => {
      if (e.key === "Escape") setOpen(false);
    };
    window.addEventListener("mousedown", onPointer);
    window.addEventListener("keydown", onKey);
    return () => {
      window.removeEventListener("mousedown", onPointer);
      window.removeEventListener("keydown", onKey);
    };
  }, [open]);

  const choose = (action: () => unknown) => () => {
    setOpen(false);
    void Promise.resolve().then(action).catch(() => {});
  };
  const item = "flex w-full items-center gap-2 rounded-md px-2 py-1.5 text-left hover:bg-hover";

  return (
    <div ref={root} className="relative">
      <button
        type="button"
        title="Vellumo menu — settings"
        aria-expanded={open}
        className="flex h-7 w-7 items-center justify-center rounded-md hover:bg-hover"
        onClick={() => setOpen((o) => !o)}
      >
        <img src="./vellumo-logo.svg" alt="Vellumo" width={20} height={20} draggable={false} />
      </button>
      {open && (
        <div role="menu" className="absolute left-0 top-9 z-40 w-64 rounded-lg border border-border-strong bg-elevated p-1.5 text-fg shadow-xl">
          {settingsDestinations.map((d) => {
            const Icon = DESTINATION_ICONS[d.id];
            return (
              <button key={d.id} role="menuitem" title={d.hint} className={item} onClick={choose(() => openDestination(d.id))}>
                <Icon size={14} className="text-fg-muted" />
                {d.label}
              </button>
            );
          })}
          <hr className="my-1.5 border-border" />
          <div className="px-2 pb-1 text-[11px] uppercase tracking-wide text-fg-muted">Theme</div>
          <div role="group" aria-label="Theme" className="flex gap-1 px-1 pb-1">
            {THEMES.map(({ id, icon: Icon, tooltip }) => (
              <button
                key={id}
                title={tooltip}
                aria-pressed={preference === id}
                className={`flex flex-1 items-center justify-center gap-1 rounded-md px-2 py-1 ${preference === id ? "bg-accent-soft text-fg" : "text-fg-muted hover:bg-hover"}`}
                onClick={() => setThemePreference(id)}
              >
                <Icon size={12} />
                {id}
              </button>
            ))}
          </div>
          <hr className="my-1.5 border-border" />
          <MenuItem label="Zoom in" shortcut={shortcut("+")} className={item} onClick={choose(() => stepZoom(10))} />
          <MenuItem label="Zoom out" shortcut={shortcut("−")} className={item} onClick={choose(() => stepZoom(-10))} />
          <MenuItem label="Reset zoom" shortcut={shortcut("0")} className={item} onClick={choose(() => setZoom(100))} />
          <hr className="my-1.5 border-border" />
          <MenuItem label="Quit Vellumo" shortcut={shortcut("Q")} className={`${item} text-danger`} onClick={choose(destroyWindow)} />
        </div>
      )}
    </div>
  );
}

function MenuItem(props: { label: string; shortcut: string; className: string; onClick: () => void }) {
  return (
    <button role="menuitem" className={props.className} onClick={props.onClick}>
      <span className="flex-1">{props.label}</span>
      <span className="text-fg-muted">{props.shortcut}</span>
    </button>
  );
}
