// Fixture surfaces for the browser suite: local servers on distinct ports stand in for the
// per-surface origins of the custom scheme (which Chromium cannot load), a server that never
// answers, and the main window and surfaces page set up on the fake bridge.
import { createServer } from "node:http";
import { readFile } from "node:fs/promises";
import { dirname, extname, join } from "node:path";
import { fileURLToPath } from "node:url";

const here = dirname(fileURLToPath(import.meta.url));
export const fakeBridge = await readFile(join(here, "fake-bridge.js"), "utf8");
const TYPES = { ".html": "text/html", ".js": "text/javascript" };

// The scheme lets the page read an entry's status, so these servers allow any origin to read.
function surfaceServer() {
  return createServer(async (req, res) => {
    const name = new URL(req.url, "http://x").pathname.replace(/^\/+/, "");
    const headers = { "access-control-allow-origin": "*", "cache-control": "no-store" };
    if (!/^[a-z]+\.(html|js)$/.test(name)) return res.writeHead(404, headers).end("not found");
    try {
      const body = await readFile(join(here, "surfaces", name));
      res.writeHead(200, { ...headers, "content-type": TYPES[extname(name)] }).end(body);
    } catch {
      res.writeHead(404, headers).end("not found");
    }
  });
}

async function listen(server) {
  await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
  server.unref();
  return `http://127.0.0.1:${server.address().port}`;
}

// Two origins for two surfaces, and one that accepts and never answers.
export const origins = {
  a: await listen(surfaceServer()),
  b: await listen(surfaceServer()),
  hang: await listen(createServer(() => {})),
};

export function surfaceView(id, changes = {}) {
  return {
    surface_id: id,
    name: id[0].toUpperCase() + id.slice(1),
    version: "1.0.0",
    install_dir: `/data/surfaces/${id}`,
    entry: "index.html",
    contributes: [{ slot: "tab", title: `${id[0].toUpperCase() + id.slice(1)} tab`, icon: "terminal" }],
    has_backend: true,
    methods: ["echo"],
    installed_at: 1765800000,
    origin: { kind: "local", repo: null, commit: null, workbench: null, dirty: false, description: `a folder on this machine (/src/${id})` },
    ...changes,
  };
}

// The main window with these surfaces; `where` maps a surface id to the origin serving it.
export async function mainWindow(page, surfaces, where) {
  await page.addInitScript(`if (window === window.top) {
    window.__surfaces = ${JSON.stringify(surfaces)};
    window.__VELLUMO_SURFACE_ORIGIN__ = (id) => (${JSON.stringify(where)})[id];
    ${fakeBridge}("main", {
      surfaces_list: () => ({ trust: "", install_dir: "/data/surfaces", surfaces: window.__surfaces }),
      surface_backend_call: ({ surfaceId, request }) => ({ surfaceId, request }),
    });
  }`);
}

export function frameOf(page, title) {
  return page.locator(`iframe[title="${title} — a surface you installed"]`);
}

export async function contentOf(page, title) {
  const handle = await frameOf(page, title).elementHandle();
  const frame = await handle.contentFrame();
  await frame.waitForFunction(() => window.surface !== undefined);
  return frame;
}

export async function waitState(page, title, state) {
  await page.locator(`iframe[title="${title} — a surface you installed"][data-state="${state}"]`).waitFor({ state: "attached" });
}

export async function viewOf(page, title) {
  return new URL(await frameOf(page, title).getAttribute("src")).searchParams.get("view");
}

export function expectEqual(actual, expected, what) {
  const a = JSON.stringify(actual);
  const e = JSON.stringify(expected);
  if (a !== e) throw new Error(`${what}: got ${a}, expected ${e}`);
}
