// The page's Content-Security-Policy, the one place it is written. The build hashes the
// first-paint script of index.html into it and writes it beside the page as
// content-security-policy.txt; the desktop program sends it with every page document it serves.
// Script runs only from the page's own origin and that one inline script, so an inline script
// that ends up in the document later never runs.
import { createHash } from "node:crypto";
import { readFile, writeFile } from "node:fs/promises";
import { join } from "node:path";
import type { Plugin } from "vite";

export const POLICY_FILE = "content-security-policy.txt";

// The script elements of the document that carry their code inline.
export function inlineScripts(html: string): string[] {
  return [...html.matchAll(/<script(?![^>]*\bsrc=)[^>]*>([\s\S]*?)<\/script>/g)].map((m) => m[1] ?? "");
}

export function pagePolicy(html: string): string {
  const hashes = inlineScripts(html).map((code) => `'sha256-${createHash("sha256").update(code).digest("base64")}'`);
  return [
    "default-src 'none'",
    ["script-src 'self'", ...hashes].join(" "),
    // The palette is applied through style properties, which the policy does not govern.
    "style-src 'self'",
    "img-src 'self'",
    "font-src 'self'",
    // The surface frames, and the page's look at an entry's status before showing its frame.
    "frame-src vellumo-surface:",
    "connect-src 'self' vellumo-surface:",
    "base-uri 'none'",
    "form-action 'none'",
    "object-src 'none'",
  ].join("; ");
}

export function contentSecurityPolicy(): Plugin {
  let outDir = "dist";
  return {
    name: "vellumo-content-security-policy",
    apply: "build",
    configResolved(config) {
      outDir = join(config.root, config.build.outDir);
    },
    async closeBundle() {
      const html = await readFile(join(outDir, "index.html"), "utf8");
      await writeFile(join(outDir, POLICY_FILE), pagePolicy(html) + "\n");
    },
  };
}
