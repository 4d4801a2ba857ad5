import { readdir, readFile } from "node:fs/promises";
import { fileURLToPath } from "node:url";
import { describe, expect, it } from "vitest";

const DIST = fileURLToPath(new URL("../dist", import.meta.url));

// The window shell embeds dist/ as it is and serves it under a policy that
// refuses inline code and data: URLs, so the build output must hold none.
describe("the built page", () => {
  it("is index.html plus content-hashed files under assets/", async () => {
    // Sorted with the hashes masked, since the hashes alone would decide
    // the order of the script and the style sheet.
    const files = (await readdir(DIST, { recursive: true, withFileTypes: true }))
      .filter((entry) => entry.isFile())
      .map((entry) => `${entry.parentPath.slice(DIST.length)}/${entry.name}`.replace(/^\/+/, "/"))
      .map((file) => file.replace(/-[\w-]{8}(?=\.\w+$)/, "-HASH"))
      .sort();
    expect(files).toEqual([
      "/assets/brand-mark-HASH.svg",
      "/assets/index-HASH.css",
      "/assets/index-HASH.js",
      "/index.html",
    ]);
  });

  it("names its script and style sheet and inlines nothing", async () => {
    const html = await readFile(`${DIST}/index.html`, "utf8");
    expect(html.startsWith("<!DOCTYPE html>")).toBe(true);
    expect(html).toMatch(/<html lang="zh-CN">/);
    expect(html).toMatch(/<script type="module" crossorigin src="\/assets\/index-[\w-]{8}\.js"><\/script>/);
    expect(html).toMatch(/<link rel="stylesheet" crossorigin href="\/assets\/index-[\w-]{8}\.css">/);
    expect(html.match(/<script/g)).toHaveLength(1);
    expect(html).not.toMatch(/<style|\sstyle=|modulepreload|data:/i);
    expect(html).toMatch(/<body>\s*<div id="root"><\/div>\s*<\/body>/);
  });

  it("refers to no data: URL from its script or style sheet", async () => {
    const assets = await readdir(`${DIST}/assets`);
    for (const name of assets.filter((file) => /\.(js|css)$/.test(file))) {
      expect(await readFile(`${DIST}/assets/${name}`, "utf8"), name).not.toMatch(
        /data:image|url\(\s*["']?data:/,
      );
    }
  });
});
