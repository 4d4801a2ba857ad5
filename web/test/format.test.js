import { describe, expect, it } from "vitest";
import { fileName, formatSize } from "../src/format.js";

describe("formatSize", () => {
  it.each([
    [0, "0.0 GiB"],
    [2 ** 30, "1.0 GiB"],
    [1.25 * 2 ** 30, "1.3 GiB"],
    [1.35 * 2 ** 30, "1.4 GiB"],
    [53687091, "0.0 GiB"],
    [53687092, "0.1 GiB"],
    [2 ** 30 - 1, "1.0 GiB"],
    [31914983424, "29.7 GiB"],
  ])("%d bytes shows %s", (bytes, shown) => {
    expect(formatSize(bytes)).toBe(shown);
  });
});

describe("fileName", () => {
  it.each([
    ["", ""],
    ["C:\\images\\debian.iso", "debian.iso"],
    ["/home/me/images/arch.img", "arch.img"],
    ["D:/mixed\\seps/win11.iso", "win11.iso"],
    ["/home/me/images/", ""],
    ["C:\\images\\", ""],
    ["plain.iso", "plain.iso"],
  ])("%j gives %j", (path, name) => {
    expect(fileName(path)).toBe(name);
  });
});
