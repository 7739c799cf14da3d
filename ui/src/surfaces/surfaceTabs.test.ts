import { Blocks, FileCode, Terminal } from "lucide-react";
import { afterEach, describe, expect, test } from "vitest";
import { gitOrigin, surfaceView } from "./fixtures";
import { surfaceIcons } from "./surfaceIcons";
import { sameSurfaceViews, surfaceIdentity, surfaceTabs, resetSurfaceTabs } from "./surfaceTabs";
import { addressOrigin, surfaceUrl } from "./surfaceUrl";

afterEach(() => resetSurfaceTabs());

describe("surfaceUrl", () => {
  test.each([
    ["notes", "app/index.html", "other", "vellumo-surface://notes/app/index.html?view=v1"],
    ["notes", "a//b.html", "other", "vellumo-surface://notes/a/b.html?view=v1"],
    ["notes", "/my page/ü.html", "other", "vellumo-surface://notes/my%20page/%C3%BC.html?view=v1"],
    ["notes", "app/index.html", "windows", "http://vellumo-surface.localhost/notes/app/index.html?view=v1"],
  ] as const)("%s %s on %s", (id, entry, platform, address) => {
    expect(surfaceUrl(id, entry, "v1", platform)).toBe(address);
  });

  test("each surface has its own origin, and the origin is read from the text", () => {
    expect(addressOrigin(surfaceUrl("notes", "index.html", "v", "other"))).toBe("vellumo-surface://notes");
    expect(addressOrigin(surfaceUrl("clock", "index.html", "v", "other"))).toBe("vellumo-surface://clock");
    expect(addressOrigin("http://127.0.0.1:4100/index.html?view=v")).toBe("http://127.0.0.1:4100");
    expect(addressOrigin("http://vellumo-surface.localhost?view=v")).toBe("http://vellumo-surface.localhost");
  });
});

test("icons: names are trimmed; unknown names have none", () => {
  expect(surfaceIcons(" terminal ")).toBe(Terminal);
  expect(surfaceIcons("file-code")).toBe(FileCode);
  expect(surfaceIcons("generic")).toBe(Blocks);
  expect(surfaceIcons("rocket")).toBeUndefined();
  expect(surfaceIcons("constructor")).toBeUndefined();
});

describe("surfaceTabs", () => {
  test("label, icon and hint come from the first contribution, else the name and blocks", () => {
    const [terminal, unknown, none] = surfaceTabs([
      surfaceView("notes", { contributes: [{ slot: "tab", title: "My notes", icon: " terminal " }] }),
      surfaceView("clock", { contributes: [{ slot: "tab", title: "Clock", icon: "rocket" }] }),
      surfaceView("bare", { name: "Bare", version: "0.2.0", contributes: [] }),
    ]);
    expect([terminal!.label, terminal!.icon]).toEqual(["My notes", Terminal]);
    expect([unknown!.label, unknown!.icon]).toEqual(["Clock", Blocks]);
    expect([none!.label, none!.icon]).toEqual(["Bare", Blocks]);
    expect(none!.hint).toBe("Bare v0.2.0 — a surface you installed. It runs as you, with your rights");
  });

  test("the same identity keeps the component; a reinstall or a removal drops it", () => {
    const first = surfaceTabs([surfaceView("notes")])[0]!.component;
    expect(surfaceTabs([surfaceView("notes", { name: "Renamed" })])[0]!.component).toBe(first);
    const reinstalled = surfaceTabs([surfaceView("notes", { installed_at: 1765800001 })])[0]!.component;
    expect(reinstalled).not.toBe(first);
    surfaceTabs([]);
    expect(surfaceTabs([surfaceView("notes", { installed_at: 1765800001 })])[0]!.component).not.toBe(reinstalled);
  });

  test("the identity holds every field that makes a new copy", () => {
    const base = surfaceView("notes", { origin: gitOrigin("a/b") });
    const changed = [
      { version: "2" },
      { entry: "app.html" },
      { install_dir: "/x" },
      { installed_at: 1 },
      { origin: { ...base.origin, kind: "local" as const } },
      { origin: { ...base.origin, repo: "a/c" } },
      { origin: { ...base.origin, commit: "ff" } },
      { origin: { ...base.origin, dirty: true } },
    ];
    for (const c of changed) expect(surfaceIdentity({ ...base, ...c }), JSON.stringify(c)).not.toBe(surfaceIdentity(base));
    expect(surfaceIdentity({ ...base, name: "Other" })).toBe(surfaceIdentity(base));
  });
});

test("list comparison looks at every shown field", () => {
  const base = surfaceView("notes", { origin: gitOrigin("a/b"), methods: ["list"] });
  expect(sameSurfaceViews([base], [structuredClone(base)])).toBe(true);
  const changed = [
    { name: "x" },
    { has_backend: true },
    { methods: ["list", "add"] },
    { methods: ["add"] },
    { origin: { ...base.origin, workbench: "/elsewhere" } },
    { contributes: [] },
    { contributes: [{ slot: "tab", title: "notes tab", icon: "palette" }] },
  ];
  for (const c of changed) expect(sameSurfaceViews([base], [{ ...base, ...c }]), JSON.stringify(c)).toBe(false);
  expect(sameSurfaceViews([base], [])).toBe(false);
});
