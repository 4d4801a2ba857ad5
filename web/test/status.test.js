import { describe, expect, it } from "vitest";
import {
  STATUS_CHECKING,
  STATUS_DONE,
  STATUS_FLUSHING,
  STATUS_WRITING,
  stateLabelKey,
  statusLine,
  statusText,
} from "../src/status.js";

const idle = { busy: false, progress: 0, status: "", error: false };
const INITIAL = "请选择镜像和目标设备。";
const MAKING = "正在制作 Windows 安装盘……";
const FAILED = "目标磁盘状态已改变，请刷新后重试";

describe("statusText", () => {
  it.each([
    [STATUS_CHECKING, "Checking the device…"],
    [STATUS_WRITING, "Writing image; do not disconnect the device…"],
    [STATUS_DONE, "Finished. Safely eject the device."],
    [STATUS_FLUSHING, "Flushing data to the USB drive; do not disconnect it…"],
  ])("maps %s to English, and leaves it alone in Chinese", (native, english) => {
    for (const busy of [false, true]) {
      const job = { ...idle, busy, status: native };
      expect(statusText(job, "en", 2)).toBe(english);
      expect(statusText(job, "zh", 2)).toBe(native);
    }
  });

  it.each([
    ["idle with an unmapped text", { ...idle, status: INITIAL }, "External devices found: 3"],
    ["idle with no text", idle, "External devices found: 3"],
    ["busy with an unmapped text", { ...idle, busy: true, status: MAKING }, MAKING],
    ["failed", { ...idle, error: true, status: FAILED }, FAILED],
  ])("in English, %s", (_, job, shown) => {
    expect(statusText(job, "en", 3)).toBe(shown);
  });

  it("does not map a text that only resembles a known one", () => {
    const job = { ...idle, busy: true, status: STATUS_CHECKING + " " };
    expect(statusText(job, "en", 0)).toBe(STATUS_CHECKING + " ");
  });
});

describe("statusLine", () => {
  const failed = { ...idle, error: true, status: FAILED };
  it.each([
    ["message beats a failed job", "zh", "正在制作", failed, "正在制作", true],
    ["message beats a failed job", "en", "正在制作", failed, "正在制作", true],
    ["failed job", "zh", "", failed, "制作失败: " + FAILED, true],
    ["failed job", "en", "", failed, "Creation failed: " + FAILED, true],
    ["job status", "zh", "", { ...idle, status: INITIAL }, INITIAL, false],
    [
      "job status",
      "en",
      "",
      { ...idle, busy: true, status: STATUS_WRITING },
      "Writing image; do not disconnect the device…",
      false,
    ],
    ["empty job status", "zh", "", idle, "发现外部设备: 2", false],
    ["empty job status", "en", "", idle, "External devices found: 2", false],
  ])("%s (%s)", (_, language, message, job, text, red) => {
    expect(statusLine({ message, job, language, deviceCount: 2 })).toEqual({ text, red });
  });
});

describe("stateLabelKey", () => {
  it.each([
    [{ ...idle, busy: true, progress: 1 }, "working"],
    [{ ...idle, progress: 1 }, "complete"],
    [{ ...idle, progress: 1, error: true }, "complete"],
    [{ ...idle, progress: 0.99 }, "ready"],
    [{ ...idle, progress: 0.4, error: true }, "ready"],
  ])("%j is %s", (job, key) => {
    expect(stateLabelKey(job)).toBe(key);
  });
});
