import { defineConfig } from "vitest/config";

// Browser checks of the built page: one Chromium for the whole file, so the
// tests inside it run one after another.
export default defineConfig({
  test: {
    environment: "node",
    include: ["look/**/*.test.js"],
    testTimeout: 30000,
    hookTimeout: 60000,
    fileParallelism: false,
  },
});
