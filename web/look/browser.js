import { mkdtemp, rm } from "node:fs/promises";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { chromium } from "playwright-core";

const CHROMIUM = "/usr/bin/chromium";

const ARGS = [
  "--headless",
  "--no-sandbox",
  "--disable-gpu",
  "--disable-quic",
  "--no-first-run",
  "--disable-background-networking",
  "--disable-component-update",
  "--disable-sync",
  // Belt and braces next to the request filter below: no name resolves
  // except the loopback address.
  "--host-resolver-rules=MAP * ~NOTFOUND, EXCLUDE 127.0.0.1",
];

// A browser with a fresh profile that may reach the test server and nothing
// else. Every refused request and every policy complaint is recorded so the
// tests can insist there were none.
export async function openBrowser(origin, viewport = { width: 920, height: 630 }) {
  const profile = await mkdtemp(join(tmpdir(), "veldrin-look-"));
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: CHROMIUM,
    headless: true,
    args: ARGS,
    viewport,
    deviceScaleFactor: 1,
    serviceWorkers: "block",
  });
  const refused = [];
  const complaints = [];
  await context.route("**/*", (route) => {
    const url = route.request().url();
    if (url.startsWith(origin + "/")) return route.continue();
    refused.push(url);
    return route.abort();
  });
  context.on("console", (entry) => {
    if (entry.type() === "error") complaints.push(entry.text());
  });
  context.on("weberror", (error) => complaints.push(String(error.error())));

  return {
    context,
    refused,
    complaints,
    close: async () => {
      await context.close();
      await rm(profile, { recursive: true, force: true });
    },
  };
}
