import { defineConfig } from "vite";
import react from "@vitejs/plugin-react";
import tailwindcss from "@tailwindcss/vite";
import { contentSecurityPolicy } from "./csp";
import { firstFramePlugin } from "./firstFrame";

// The desktop program embeds dist/ and serves it from its own origin, so asset paths stay relative.
export default defineConfig({
  base: "./",
  plugins: [react(), tailwindcss(), firstFramePlugin(), contentSecurityPolicy()],
  // Both browsers the page runs in preload modules themselves, so the entry carries no polyfill.
  build: { outDir: "dist", emptyOutDir: true, target: "es2022", modulePreload: { polyfill: false } },
});
