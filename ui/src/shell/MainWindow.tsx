// The main window: a drag-region top bar with the logo menu and tabs, the active tab below.
import { useEffect, useMemo, useRef, useState } from "react";
import { commandClient } from "../api/commandClient";
import { chatController } from "../chat/controller/chatController";
import type { SurfaceView } from "../api/views";
import { DRAG_REGION_ATTRIBUTE, isDesktop, listen, onWindowFocus } from "../platform/adapter";
import { useAppStore } from "../platform/appStore";
import { LogoMenu } from "./LogoMenu";
import { arrivedIds, findTab, mainTabs, tabButtonClass } from "./mainTabs";
import { sameSurfaceViews } from "../surfaces/surfaceTabs";
import { OutsideText } from "../lib/OutsideText";

const ARRIVAL_MS = 6000;
const drag = { [DRAG_REGION_ATTRIBUTE]: "" };

export function MainWindow() {
  const [surfaces, setSurfaces] = useState<SurfaceView[]>([]);
  const [arriving, setArriving] = useState<string[]>([]);
  const [opened, setOpened] = useState<string[]>([]);
  const previousIds = useRef<string[] | null>(null);
  const surfaceId = useAppStore((s) => s.surface);
  const setSurface = useAppStore((s) => s.setSurface);

  // The chat's replies and events belong to the window, whichever tab is shown.
  useEffect(() => chatController.start(), []);

  useEffect(() => {
    let timer: ReturnType<typeof setTimeout> | undefined;
    let alive = true;
    const refresh = async () => {
      const listed = await commandClient.surfaces_list();
      if (!listed.ok || !alive) return; // a failed list leaves the tabs as they were
      const view = listed.value;
      const ids = view.surfaces.map((s) => s.surface_id);
      const arrived = arrivedIds(previousIds.current, ids);
      previousIds.current = ids;
      if (arrived.length) {
        setArriving((current) => [...new Set([...current, ...arrived])]);
        clearTimeout(timer);
        timer = setTimeout(() => setArriving([]), ARRIVAL_MS);
      }
      setSurfaces((current) => (sameSurfaceViews(current, view.surfaces) ? current : view.surfaces));
    };
    void refresh();
    const stops: Promise<() => void>[] = [];
    if (isDesktop()) {
      stops.push(listen("surfaces://changed", () => void refresh()), onWindowFocus(() => void refresh()));
    }
    return () => {
      alive = false;
      clearTimeout(timer);
      for (const stop of stops) stop.then((f) => f(), () => {});
    };
  }, []);

  const tabs = useMemo(() => mainTabs(surfaces), [surfaces]);
  const active = findTab(tabs, surfaceId);
  const openedTabs = tabs.filter((t) => t.surface && opened.includes(t.id));

  useEffect(() => {
    if (active.surface && !opened.includes(active.id)) setOpened((o) => [...o, active.id]);
  }, [active, opened]);

  // A removed surface's tab is closed for good: reinstalled, it starts unopened.
  useEffect(() => {
    setOpened((o) => {
      const kept = o.filter((id) => surfaces.some((s) => s.surface_id === id));
      return kept.length === o.length ? o : kept;
    });
  }, [surfaces]);

  // The desktop program keeps this report for the chat's tools: which surface tabs are open.
  const openIds = openedTabs.map((t) => t.id).join("\n");
  const activeSurface = active.surface ? active.id : null;
  // A report that does not arrive only leaves the tools the previous one; nobody is told.
  useEffect(() => {
    void commandClient.session_report(openIds ? openIds.split("\n") : [], activeSurface);
  }, [openIds, activeSurface]);

  const ActiveChat = active.id === "chat" ? active.component : null;
  return (
    <div className="flex h-full flex-col bg-base text-fg">
      <header {...drag} className="relative flex h-10 shrink-0 items-center gap-1 bg-panel pl-20 pr-2">
        <LogoMenu />
        <nav className="flex items-center gap-0.5" aria-label="Tabs">
          {tabs.map((tab) => {
            const isArriving = arriving.includes(tab.id);
            const Icon = tab.icon;
            return (
              <button
                key={tab.id}
                role="tab"
                aria-selected={tab.id === active.id}
                title={isArriving ? `${tab.hint} — it just arrived` : tab.hint}
                className={tabButtonClass(tab.id === active.id, isArriving)}
                onClick={() => setSurface(tab.id)}
              >
                <span className="relative">
                  <Icon size={14} />
                  {isArriving && <span className="surface-blink-dot absolute -right-0.5 -top-0.5 h-1.5 w-1.5 rounded-full bg-accent-lime" />}
                </span>
                <OutsideText text={tab.label} />
                {isArriving && <span className="surface-blink-badge rounded-full bg-accent-lime px-1.5 text-[10px] text-on-accent">new</span>}
                {tab.id === active.id && (
                  <span className="absolute inset-x-2 -bottom-[5px] h-0.5 rounded bg-linear-to-r from-accent via-accent-lime to-accent-gold" />
                )}
              </button>
            );
          })}
        </nav>
        <div {...drag} className="h-full flex-1" />
        <div className="absolute inset-x-0 bottom-0 h-px bg-linear-to-r from-accent via-accent-lime to-accent-gold opacity-50" />
      </header>
      <main className="relative min-h-0 flex-1">
        {ActiveChat && <ActiveChat />}
        {openedTabs.map((tab) => {
          const Frame = tab.component;
          return (
            <div key={tab.id} className="absolute inset-0" hidden={tab.id !== active.id}>
              <Frame surface={tab.surface} />
            </div>
          );
        })}
      </main>
    </div>
  );
}
