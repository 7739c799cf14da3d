import { defineConfig } from "vitest/config";
import react from "@vitejs/plugin-react";

// Components (.tsx tests) run in jsdom; pure .ts tests run in node, which starts faster.
export default defineConfig({
  plugins: [react()],
  test: {
    projects: [
      { extends: true, test: { name: "node", include: ["src/**/*.test.ts"], environment: "node" } },
      {
        extends: true,
        test: { name: "dom", include: ["src/**/*.test.tsx"], environment: "jsdom", setupFiles: ["src/test/setup.ts"] },
      },
    ],
  },
});
