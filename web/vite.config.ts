import { defineConfig } from "vitest/config";

import { licenceNotices } from "./buildtools/licenses.ts";

// The build output lands in the CMake build tree; the host embeds it.
const outDir = process.env.VORN_WEB_OUT ?? "dist";
const licences = licenceNotices();

// Test builds bundle the scripted test engine; the shipped interface has none of it.
const testBuild = process.env.VORN_TEST_BUILD === "1";

export default defineConfig({
  root: import.meta.dirname,
  define: { __VORN_TEST_BUILD__: JSON.stringify(testBuild) },
  base: "/",
  publicDir: "public",
  plugins: [licences.plugin],
  worker: { format: "es", plugins: () => [licences.workerPlugin()] },
  build: {
    outDir,
    emptyOutDir: true,
    target: "es2022",
    // The entry page must name exactly one module script and one style sheet.
    modulePreload: false,
    cssCodeSplit: false,
    assetsInlineLimit: 0,
    reportCompressedSize: false,
    chunkSizeWarningLimit: 4096,
  },
  test: {
    include: ["**/*.test.ts", "**/*.test.tsx"],
    exclude: ["node_modules/**", "e2e/**"],
    environment: "node",
  },
});
