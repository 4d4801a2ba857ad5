import { defineConfig } from "vite";

// The window shell serves dist/ under a policy that admits only files of the
// page's own origin: nothing may be inlined into the document or turned into
// a data: URL, and the module preload helper would add an inline script.
export default defineConfig({
  base: "/",
  oxc: {
    jsx: { runtime: "automatic", importSource: "preact" },
  },
  build: {
    outDir: "dist",
    emptyOutDir: true,
    assetsInlineLimit: 0,
    modulePreload: { polyfill: false },
  },
  test: {
    environment: "happy-dom",
    include: ["test/**/*.test.{js,jsx}"],
  },
});
