import { defineConfig } from "vitest/config";
import react from "@vitejs/plugin-react";

// Components (.tsx tests) run in jsdom; pure .ts tests run in node, which starts faster.
export default defineConfig({
  plugins: [react()],
  test: {
    // The machine is shared; a few workers finish as soon as many.
    maxWorkers: 3,
    // Each file runs in a fresh VM context inside a reused process, so jsdom and the test
    // libraries load once a worker rather than once a file, which was most of the suite's time.
    pool: "vmForks",
    projects: [
      { extends: true, test: { name: "node", include: ["src/**/*.test.ts"], environment: "node" } },
      {
        extends: true,
        // Generous: a shared machine under load can make one simulated typing session take seconds.
        test: {
          name: "dom",
          include: ["src/**/*.test.tsx"],
          environment: "jsdom",
          setupFiles: ["src/test/setup.ts"],
          testTimeout: 30_000,
        },
      },
    ],
  },
});
