import { mkdir } from "node:fs/promises";
import { fileURLToPath } from "node:url";
import { afterAll, afterEach, beforeAll, describe, expect, it } from "vitest";
import { openBrowser } from "./browser.js";
import { fakeBridge } from "./fakeBridge.js";
import { serveDist } from "./serveDist.js";

const DIST = fileURLToPath(new URL("../dist", import.meta.url));
const ARTIFACTS = fileURLToPath(new URL("../test-artifacts", import.meta.url));

const LONG_PATH =
  "/home/operator/Downloads/installation-media/very/deeply/nested/folder/" +
  "debian-12.7.0-amd64-netinst-with-a-rather-long-release-name-and-build-suffix.iso";

const BASE = {
  list_devices: [
    {
      path: "/dev/sdb",
      name: "SanDisk Ultra Fit USB 3.1 Flash Drive With A Long Model Name",
      size: 30752636928,
      mounted: false,
    },
    { path: "/dev/sdc", name: "Kingston DataTraveler", size: 15376318464, mounted: false },
  ],
  build_info: {
    company: "tarnis",
    compiler: "g++ (Debian 12.2.0-14) 12.2.0",
    copyright: "Copyright © 2026 tarnis. All rights reserved.",
    host: "x86_64-pc-linux-gnu",
    profile: "release",
    target: "x86_64-pc-linux-gnu",
    time: "2026-12-17T10:00:00Z",
    version: "0.2.0",
    website: "https://tarnis.example/products/veldrin/downloads/and/a/long/tail",
  },
  job_status: { busy: false, progress: 0, status: "请选择镜像和目标设备。", error: false },
  pick_image: LONG_PATH,
};

// A failed installer run as the native side reports it: its text followed
// by the installer's own multi-line report, 560 characters in all.
const INSTALLER_FAILURE = [
  "安装盘制作失败：DISM 拆分失败：",
  "Deployment Image Servicing and Management tool",
  "Version: 10.0.22621.2792",
  "",
  "Splitting the image file C:\\Users\\op\\AppData\\Local\\Temp\\veldrin\\install.wim",
  "",
  "Error: 112",
  "",
  "There is not enough space on the disk.",
  "",
  "The DISM log file can be found at C:\\Windows\\Logs\\DISM\\dism.log",
  " 所在位置 C:\\Program Files\\Veldrin\\make-installer.ps1:142 字符: 9",
  '+         throw "DISM 拆分失败：$output"',
  "+         ~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~",
  "    + CategoryInfo          : OperationStopped: (DISM 拆分失败：...:String) [], RuntimeException",
  "    + FullyQualifiedErrorId : DISM 拆分失败：",
].join("\n");

let server;
let browser;
let page;

beforeAll(async () => {
  await mkdir(ARTIFACTS, { recursive: true });
  server = await serveDist(DIST);
  browser = await openBrowser(server.origin);
});

afterAll(async () => {
  await browser?.close();
  await server?.close();
});

// Whatever the test did, the page must not have tried to leave the test
// server, logged an error, or been refused anything by the policy.
afterEach(async () => {
  const violations = await page.evaluate(() => window.__violations);
  await page.close();
  expect(violations).toEqual([]);
  expect(browser.refused).toEqual([]);
  expect(browser.complaints).toEqual([]);
});

async function openPage(scenario = BASE) {
  page = await browser.context.newPage();
  await page.addInitScript(fakeBridge, scenario);
  await page.addInitScript(() => {
    window.__violations = [];
    document.addEventListener("securitypolicyviolation", (event) =>
      window.__violations.push(`${event.violatedDirective} ${event.blockedURI}`),
    );
  });
  await page.goto(server.origin + "/index.html");
  await page.waitForSelector(".summary");
  // Let the device list and the first poll arrive.
  await page.waitForTimeout(900);
  return page;
}

async function chooseImage() {
  await page.getByRole("button", { name: /选择镜像|Select image/ }).click();
  await page.waitForFunction(() => document.querySelector(".file-info span").title !== "");
}

const box = (selector) =>
  page.evaluate((css) => {
    const rect = document.querySelector(css).getBoundingClientRect();
    return {
      left: rect.left,
      top: rect.top,
      right: rect.right,
      bottom: rect.bottom,
      width: rect.width,
      height: rect.height,
    };
  }, selector);

async function shot(name) {
  await page.screenshot({ path: `${ARTIFACTS}/${name}.png` });
}

describe("main screen", () => {
  it("lays out the header, the two columns and the summary", async () => {
    await openPage();
    await chooseImage();
    await shot("main-zh");

    expect((await box("header.top")).height).toBe(51);
    const left = await box("section.left");
    const summary = await box("section.summary");
    expect(left.width).toBeCloseTo(summary.width, 5);
    expect(left.top).toBe(51 + 16);
    expect(summary.bottom).toBe(630 - 16);

    // The mode card takes the rest of the left column.
    expect((await box(".left > article:last-child")).bottom).toBeCloseTo(left.bottom, 5);

    // The bottom block sits on the card's padding, however little is above it.
    expect((await box(".summary .bottom")).bottom).toBeCloseTo(summary.bottom - 1 - 16, 5);

    const fits = await page.evaluate(
      () =>
        document.documentElement.scrollHeight <= innerHeight &&
        document.documentElement.scrollWidth <= innerWidth,
    );
    expect(fits).toBe(true);
  });

  it("cuts long names and paths with an ellipsis on one line", async () => {
    await openPage();
    await chooseImage();
    const cut = await page.evaluate(() =>
      [".file-info span", ".file-info strong", ".summary dd", ".device-select select"].map((css) => {
        const element = document.querySelector(css);
        const style = getComputedStyle(element);
        return {
          css,
          overflowing: element.scrollWidth > element.clientWidth,
          ellipsis: style.textOverflow,
          oneLine: style.whiteSpace === "nowrap" || style.whiteSpace === "pre",
        };
      }),
    );
    for (const entry of cut.slice(0, 1)) expect(entry.overflowing).toBe(true);
    for (const entry of cut) expect(entry, entry.css).toMatchObject({ ellipsis: "ellipsis", oneLine: true });
    expect(await page.locator(".file-info span").getAttribute("title")).toBe(LONG_PATH);
    expect((await box(".file-info span")).height).toBeLessThan(20);
  });

  it("shows the brand mark from a file of the page's own origin", async () => {
    await openPage();
    const mark = await page.evaluate(() => {
      const image = document.querySelector("img.app-icon");
      const rect = image.getBoundingClientRect();
      return {
        loaded: image.complete && image.naturalWidth > 0,
        src: image.src,
        width: rect.width,
        height: rect.height,
        alt: image.alt,
      };
    });
    expect(mark).toMatchObject({ loaded: true, width: 30, height: 30, alt: "" });
    expect(mark.src).toMatch(new RegExp(`^${server.origin}/assets/.+\\.svg$`));
  });

  it("keeps the bottom block down in English with the installer mode and a running job", async () => {
    await openPage();
    await page.getByRole("button", { name: "English" }).click();
    await page.locator(".modes label").nth(1).click();
    await page.evaluate(() => {
      window.__scenario.job_status = {
        busy: true,
        progress: 0.42,
        status: "正在写入镜像，请勿拔出设备……",
        error: false,
      };
    });
    await page.waitForFunction(() => document.querySelector(".modes input").disabled);
    await shot("main-en-windows-running");

    expect(await page.locator(".summary .hint.compact").textContent()).toBe(
      "Linux requires WoeUSB; macOS needs wimlib to split WIM files.",
    );
    const summary = await box("section.summary");
    expect((await box(".summary .bottom")).bottom).toBeCloseTo(summary.bottom - 1 - 16, 5);
    expect(await page.locator(".summary > p.hint").textContent()).toBe(
      "Writing image; do not disconnect the device…",
    );
  });

  it("shows a failed job in red", async () => {
    await openPage({
      ...BASE,
      job_status: {
        busy: false,
        progress: 0.3,
        status: "写入设备失败: Input/output error (os error 5)",
        error: true,
      },
    });
    await shot("main-zh-failed");
    const colour = await page.evaluate(
      () => getComputedStyle(document.querySelector(".summary > p.hint")).color,
    );
    expect(colour).toBe("rgb(180, 47, 47)");
  });
  it("scrolls a long failure report inside the summary, keeping the bar and Start in view", async () => {
    expect(INSTALLER_FAILURE).toHaveLength(560);
    await openPage({
      ...BASE,
      job_status: { busy: false, progress: 0.3, status: INSTALLER_FAILURE, error: true },
    });
    await chooseImage();
    // The installer mode adds its hint under Start, leaving the least room.
    await page.locator(".modes label").nth(1).click();
    await shot("main-zh-long-failure");

    expect((await box("progress")).height).toBe(8);
    const summary = await box("section.summary");
    const start = await box(".summary .bottom button.primary");
    expect(start.height).toBe(38);
    expect(start.top).toBeGreaterThanOrEqual(0);
    expect(start.bottom).toBeLessThanOrEqual(630);
    expect((await box(".summary .bottom")).bottom).toBeCloseTo(summary.bottom - 1 - 16, 5);

    const area = await page.evaluate(() => {
      const line = document.querySelector(".summary > p.hint");
      const overflowing = line.scrollHeight > line.clientHeight;
      line.scrollTop = line.scrollHeight;
      // Each line of the report must start on a new visual line: the first
      // character after every line feed sits lower than the last one before it.
      const text = line.firstChild;
      const top = (index) => {
        const range = document.createRange();
        range.setStart(text, index);
        range.setEnd(text, index + 1);
        return range.getBoundingClientRect().top;
      };
      const breaks = [];
      const content = text.data;
      for (let index = content.indexOf("\n"); index !== -1; index = content.indexOf("\n", index + 1)) {
        const before = content.slice(0, index).search(/\S\s*$/);
        const after = index + 1 + content.slice(index + 1).search(/\S/);
        if (content[index - 1] === "\n") continue;
        breaks.push(top(after) > top(before));
      }
      return { overflowing, scrolled: line.scrollTop > 0, text: content, breaks };
    });
    await shot("main-zh-long-failure-scrolled");
    expect(area).toMatchObject({ overflowing: true, scrolled: true, text: "制作失败: " + INSTALLER_FAILURE });
    expect(area.breaks).toHaveLength(11);
    expect(area.breaks.every(Boolean)).toBe(true);
  });
});

describe("dialogs", () => {
  it("centres the about dialog over a dimmed window that takes every click", async () => {
    await openPage();
    await page.getByRole("button", { name: "关于" }).click();
    await page.waitForSelector(".details dd");
    await shot("about-zh");

    const modal = await box(".modal");
    expect(modal.width).toBe(480);
    expect((modal.left + modal.right) / 2).toBeCloseTo(460, 0);
    expect((modal.top + modal.bottom) / 2).toBeCloseTo(315, 0);
    expect(await box(".overlay")).toMatchObject({ left: 0, top: 0, width: 920, height: 630 });

    const hit = await page.evaluate(() => {
      const button = document.querySelector("header .top-actions button");
      const rect = button.getBoundingClientRect();
      return document.elementFromPoint(rect.left + 5, rect.top + 5).className;
    });
    expect(hit).toBe("overlay");
  });

  it("keeps the keyboard inside an open dialog and frees the screen once it closes", async () => {
    await openPage();
    await chooseImage();
    const tabStops = async () => {
      const stops = [];
      for (let step = 0; step < 8; step += 1) {
        await page.keyboard.press("Tab");
        stops.push(
          await page.evaluate(() => {
            const focused = document.activeElement;
            if (focused === document.body) return "body";
            return focused.closest(".modal") ? "dialog" : "beneath";
          }),
        );
      }
      return stops;
    };
    for (const [opener, closer] of [
      ["关于", "关闭"],
      ["开始制作", "取消"],
    ]) {
      const focused = () => page.evaluate(() => document.activeElement.textContent);
      await page.getByRole("button", { name: opener }).click();
      expect(await focused(), opener).toBe(await page.locator(".modal button").first().textContent());
      expect((await tabStops()).filter((stop) => stop === "beneath"), opener).toEqual([]);
      await page.getByRole("button", { name: closer }).click();
      expect(await focused(), closer).toBe(opener);
      expect(await tabStops(), closer).toContain("beneath");
    }
  });

  it("shows the confirm dialog and keeps it within 90 % of a narrow window", async () => {
    await openPage();
    await chooseImage();
    await page.getByRole("button", { name: "开始制作" }).click();
    await page.waitForSelector(".target-box");
    await shot("confirm-zh");
    expect((await box(".modal")).width).toBe(480);

    await page.setViewportSize({ width: 400, height: 630 });
    expect((await box(".modal")).width).toBeCloseTo(360, 0);
    const wraps = await page.evaluate(() =>
      [".target-box", ".confirm-image"].map(
        (css) => document.querySelector(css).scrollWidth <= document.querySelector(css).clientWidth,
      ),
    );
    expect(wraps).toEqual([true, true]);
    await shot("confirm-zh-narrow");
    await page.setViewportSize({ width: 920, height: 630 });
  });

  it("shows the about dialog in English", async () => {
    await openPage();
    await page.getByRole("button", { name: "English" }).click();
    await page.getByRole("button", { name: "About" }).click();
    await page.waitForSelector(".details dd");
    await shot("about-en");
    expect(await page.locator(".details dt").allTextContents()).toHaveLength(9);
  });
});
