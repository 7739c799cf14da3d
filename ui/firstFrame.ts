// Puts the main window's first frame into the built index.html (src/shell/firstFrame.tsx renders
// it), so the window paints before its script has loaded. The frame's components are bundled for
// Node beside the page's own build, into a folder that lives only for the build, and run once.
import { mkdtemp, rm } from "node:fs/promises";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { pathToFileURL } from "node:url";
import { build, type Plugin } from "vite";

const EMPTY_ROOT = '<div id="root"></div>';
const ENTRY = "src/shell/firstFrame.tsx";

function withFirstFrame(html: string, frame: string): string {
  if (!html.includes(EMPTY_ROOT)) throw new Error(`index.html has no ${EMPTY_ROOT} to draw the first frame into`);
  return html.replace(EMPTY_ROOT, () => `<div id="root" data-first-frame>${frame}</div>`);
}

async function renderFirstFrame(root: string): Promise<string> {
  const outDir = await mkdtemp(join(tmpdir(), "vellumo-first-frame-"));
  try {
    await build({
      configFile: false,
      root,
      logLevel: "warn",
      // Bundled whole, so only what the frame uses is loaded (lucide's icon set is large) and
      // React is its production build, as in the page.
      ssr: { noExternal: true },
      define: { "process.env.NODE_ENV": JSON.stringify("production") },
      build: {
        ssr: ENTRY,
        outDir,
        target: "node20",
        minify: false,
        copyPublicDir: false,
        emptyOutDir: false,
        rollupOptions: {
          output: { entryFileNames: "first-frame.mjs" },
          // lucide marks its modules "use client", which only a server-components bundler reads.
          onwarn(warning, warn) {
            if (warning.code !== "MODULE_LEVEL_DIRECTIVE") warn(warning);
          },
        },
      },
    });
    const { firstFrame } = (await import(pathToFileURL(join(outDir, "first-frame.mjs")).href)) as { firstFrame: () => string };
    return firstFrame();
  } finally {
    await rm(outDir, { recursive: true, force: true });
  }
}

export function firstFramePlugin(): Plugin {
  let root = "";
  let frame: Promise<string> | undefined;
  return {
    name: "vellumo-first-frame",
    apply: "build",
    configResolved(config) {
      root = config.root;
    },
    // Started with the page's build and awaited only when its HTML is written, so the two overlap.
    buildStart() {
      frame = renderFirstFrame(root);
      frame.catch(() => {});
    },
    transformIndexHtml: {
      order: "post",
      async handler(html) {
        return withFirstFrame(html, await frame!);
      },
    },
  };
}
