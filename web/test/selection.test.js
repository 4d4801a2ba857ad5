import { describe, expect, it } from "vitest";
import { keepSelection } from "../src/selection.js";

const disk = (path) => ({ path, name: "USB", size: 1, mounted: false });

describe("keepSelection", () => {
  it.each([
    ["keeps a path still listed", [disk("/dev/sdb"), disk("/dev/sdc")], "/dev/sdc", "/dev/sdc"],
    ["falls back to the first device", [disk("/dev/sdb"), disk("/dev/sdc")], "/dev/sdd", "/dev/sdb"],
    ["picks the first when nothing was chosen", [disk("/dev/sdc")], "", "/dev/sdc"],
    ["selects nothing in an empty list", [], "/dev/sdb", ""],
  ])("%s", (_, devices, before, after) => {
    expect(keepSelection(devices, before)).toBe(after);
  });
});
