import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { installFakeBridge } from "./fakeBridge.js";
import { flush, mountApp } from "./mountApp.jsx";

const sdb = { path: "/dev/sdb", name: "SanDisk Ultra", size: 32010928128, mounted: false };
const sdc = { path: "/dev/sdc", name: "Kingston", size: 2 ** 30, mounted: false };
const INITIAL = "请选择镜像和目标设备。";
const CHECKING = "正在检查设备……";
const idleJob = { busy: false, progress: 0, status: INITIAL, error: false };
const BUILD_INFO = {
  company: "tarnis",
  compiler: "g++ 12.2.0",
  copyright: "Copyright © 2026 tarnis",
  host: "x86_64-linux-gnu",
  profile: "release",
  target: "x86_64-linux-gnu",
  time: "2026-12-17 10:00:00",
  version: "0.2.0",
  website: "https://tarnis.example",
};

let bridge;
let app;

beforeEach(() => {
  vi.useFakeTimers({ toFake: ["setInterval", "clearInterval"] });
  bridge = installFakeBridge();
});

afterEach(async () => {
  await app?.unmount();
  app = undefined;
  vi.useRealTimers();
  delete window.__VELDRIN_IPC__;
});

async function poll(job) {
  vi.advanceTimersByTime(700);
  bridge.answer("job_status", job);
  await flush();
}

// The app after start-up, with the device list answered and an image chosen.
async function readyApp({ devices = [sdb, sdc], image = "C:\\images\\debian-12.iso" } = {}) {
  app = await mountApp();
  bridge.answer("list_devices", devices);
  bridge.answer("build_info", BUILD_INFO);
  await flush();
  if (image) {
    await app.click("选择镜像…");
    bridge.answer("pick_image", image);
    await flush();
  }
  return app;
}

describe("start-up and polling", () => {
  it("lists devices and loads build facts at once, and polls only a period later", async () => {
    app = await mountApp();
    expect(bridge.commands()).toEqual(["list_devices", "build_info"]);
    expect(bridge.calls.every((call) => JSON.stringify(call.args) === "{}")).toBe(true);
    expect(app.statusLine().textContent).toBe("发现外部设备: 0");

    vi.advanceTimersByTime(699);
    expect(bridge.pending("job_status")).toHaveLength(0);
    vi.advanceTimersByTime(1);
    expect(bridge.pending("job_status")).toHaveLength(1);
    vi.advanceTimersByTime(1400);
    expect(bridge.pending("job_status")).toHaveLength(3);
  });

  it("applies overlapping poll answers in the order they arrive", async () => {
    app = await readyApp();
    vi.advanceTimersByTime(1400);
    bridge.answer(
      "job_status",
      { busy: true, progress: 0.5, status: "正在写入镜像，请勿拔出设备……", error: false },
      1,
    );
    await flush();
    expect(app.one("progress").value).toBe(0.5);
    bridge.answer("job_status", { busy: true, progress: 0.2, status: "older", error: false });
    await flush();
    expect(app.one("progress").value).toBe(0.2);
    expect(app.statusLine().textContent).toBe("older");
  });

  it("stops polling when the page goes away", async () => {
    app = await mountApp();
    await app.unmount();
    app = undefined;
    vi.advanceTimersByTime(7000);
    expect(bridge.pending("job_status")).toHaveLength(0);
  });
});

describe("device selection across refreshes", () => {
  it.each([
    ["keeps the chosen path", [sdb, sdc], "/dev/sdc", [sdc, sdb], "/dev/sdc"],
    ["falls back to the first device when the path is gone", [sdb, sdc], "/dev/sdc", [sdb], "/dev/sdb"],
    ["selects nothing when the list empties", [sdb, sdc], "/dev/sdb", [], ""],
  ])("%s", async (_, before, chosen, after, selected) => {
    app = await readyApp({ devices: before });
    const select = app.one("select");
    select.value = chosen;
    select.dispatchEvent(new Event("change"));
    await flush();

    await app.click("刷新");
    bridge.answer("list_devices", after);
    await flush();
    expect(app.one("select").value).toBe(selected);
  });

  it("applies the rule to a choice made while the refresh was pending", async () => {
    app = await readyApp();
    await app.click("刷新");
    const select = app.one("select");
    select.value = "/dev/sdc";
    select.dispatchEvent(new Event("change"));
    await flush();
    bridge.answer("list_devices", [sdb, sdc]);
    await flush();
    expect(app.one("select").value).toBe("/dev/sdc");
    expect(app.text(".summary dd:nth-of-type(2)")).toBe("Kingston · 1.0 GiB");
  });

  it("shows the single empty entry, the hint and a disabled list without devices", async () => {
    app = await readyApp({ devices: [] });
    const options = app.all("option");
    expect(options.map((option) => [option.value, option.textContent])).toEqual([["", "未发现外部设备"]]);
    expect(app.one("select").disabled).toBe(true);
    expect(app.text(".device-select + p.hint")).toBe("插入设备后点击刷新");
    expect(app.button("开始制作").disabled).toBe(true);
  });

  it("sends the fresh name and size of a device that came back under the same path", async () => {
    app = await readyApp({ devices: [sdb] });
    await app.click("刷新");
    bridge.answer("list_devices", [{ ...sdb, name: "Other", size: 5 }]);
    await flush();
    await app.click("开始制作");
    await app.click("确认擦除并制作");
    expect(bridge.pending("start_job")[0].args.device).toEqual({ path: "/dev/sdb", name: "Other", size: 5 });
  });
});

describe("message", () => {
  it.each([
    ["a successful refresh clears it", "刷新", "list_devices", [sdb], "发现外部设备: 1"],
    ["a successful poll leaves it", null, "job_status", idleJob, "任务状态不可用"],
    ["a new image leaves it", "选择镜像…", "pick_image", "/tmp/new.iso", "任务状态不可用"],
    ["a cancelled pick leaves it", "选择镜像…", "pick_image", null, "任务状态不可用"],
  ])("%s", async (_, label, command, answer, shown) => {
    app = await readyApp();
    vi.advanceTimersByTime(700);
    bridge.reject("job_status", "任务状态不可用");
    await flush();
    expect(app.statusLine().textContent).toBe("任务状态不可用");
    expect(app.statusLine().classList.contains("error")).toBe(true);

    if (label) await app.click(label);
    else vi.advanceTimersByTime(700);
    bridge.answer(command, answer);
    await flush();
    expect(app.statusLine().textContent).toBe(shown);
  });

  it("a failed refresh keeps the old list and selection", async () => {
    app = await readyApp();
    await app.click("刷新");
    bridge.reject("list_devices", "设备列表读取失败");
    await flush();
    expect(app.all("option")).toHaveLength(2);
    expect(app.one("select").value).toBe("/dev/sdb");
    expect(app.statusLine().textContent).toBe("设备列表读取失败");
  });

  it("stays the same text when the language changes", async () => {
    app = await readyApp();
    vi.advanceTimersByTime(700);
    bridge.reject("job_status", "任务状态不可用");
    await flush();
    await app.click("English");
    expect(app.statusLine().textContent).toBe("任务状态不可用");
    expect(app.text("h2")).toBe("Image file");
  });

  it("turns a broken bridge into a message", async () => {
    delete window.__VELDRIN_IPC__;
    app = await mountApp();
    await flush();
    expect(app.statusLine().textContent).toMatch(/TypeError/);
  });
});

describe("image choice", () => {
  it("keeps the old image on a cancelled or empty answer", async () => {
    app = await readyApp({ image: "/srv/images/arch.img" });
    for (const answer of [null, ""]) {
      await app.click("选择镜像…");
      bridge.answer("pick_image", answer);
      await flush();
    }
    expect(app.text(".file-info strong")).toBe("arch.img");
    expect(app.one(".file-info span").title).toBe("/srv/images/arch.img");
  });

  it("shows no name for a path ending in a separator but may still start", async () => {
    app = await readyApp({ image: "C:\\images\\" });
    expect(app.text(".file-info strong")).toBe("尚未选择镜像文件");
    expect(app.text(".summary dd")).toBe("未选择");
    expect(app.button("开始制作").disabled).toBe(false);
  });
});

describe("starting a job", () => {
  async function confirmAndErase() {
    await app.click("开始制作");
    expect(app.one(".modal h2").textContent).toBe("确认擦除磁盘");
    await app.click("确认擦除并制作");
  }

  it("sends the job, keeps the dialog open until the answer, then shows it busy", async () => {
    app = await readyApp();
    await app.click(app.all(".modes input")[1]);
    await confirmAndErase();

    const [call] = bridge.pending("start_job");
    expect(JSON.stringify(call.args)).toBe(
      JSON.stringify({
        image: "C:\\images\\debian-12.iso",
        device: { path: "/dev/sdb", name: "SanDisk Ultra", size: 32010928128 },
        mode: "windows",
        confirmation: "/dev/sdb",
      }),
    );
    expect(app.one(".modal")).not.toBeNull();

    bridge.answer("start_job", null);
    await flush();
    expect(app.one(".overlay")).toBeNull();
    expect(app.statusLine().textContent).toBe(CHECKING);
    expect(app.text(".state span")).toBe("正在制作");
    for (const label of ["选择镜像…", "刷新", "开始制作"]) expect(app.button(label).disabled).toBe(true);
    expect(app.one("select").disabled).toBe(true);
    expect(app.all(".modes input").every((radio) => radio.disabled)).toBe(true);
    expect(app.text(".bottom .compact")).toBe("Linux 需要 WoeUSB；macOS 拆分 WIM 需要 wimlib。");
  });

  it("clears a previous failure and message when the start is accepted", async () => {
    app = await readyApp();
    await poll({ busy: false, progress: 1, status: "写入失败", error: true });
    await confirmAndErase();
    bridge.reject("start_job", "目标磁盘状态已改变，请刷新后重试");
    await flush();
    await confirmAndErase();
    bridge.answer("start_job", null);
    await flush();
    expect(app.statusLine().textContent).toBe(CHECKING);
    expect(app.statusLine().classList.contains("error")).toBe(false);
  });

  it("sends one start however often the confirm button is pressed while it is pending", async () => {
    app = await readyApp();
    await app.click("开始制作");
    for (let press = 0; press < 3; press += 1) await app.click("确认擦除并制作");
    // Answered as the native side would: the first accepted, any later one refused as busy.
    bridge.answer("start_job", null);
    while (bridge.pending("start_job").length > 0) bridge.reject("start_job", "正在制作");
    await flush();
    expect(app.statusLine().textContent).toBe(CHECKING);
    expect(app.statusLine().classList.contains("error")).toBe(false);
    expect(bridge.commands().filter((command) => command === "start_job")).toHaveLength(1);

    // Once the answer is in, the next start goes out as usual.
    await poll({ busy: false, progress: 1, status: "制作完成，请安全弹出设备。", error: false });
    await confirmAndErase();
    expect(bridge.pending("start_job")).toHaveLength(1);
  });

  it("closes the dialog on a rejection and shows the text in red, job unchanged", async () => {
    app = await readyApp();
    await poll({ busy: false, progress: 0.3, status: INITIAL, error: false });
    await confirmAndErase();
    bridge.reject("start_job", "目标磁盘状态已改变，请刷新后重试");
    await flush();
    expect(app.one(".overlay")).toBeNull();
    expect(app.statusLine().textContent).toBe("目标磁盘状态已改变，请刷新后重试");
    expect(app.statusLine().className).toBe("hint error");
    expect(app.one("progress").value).toBe(0.3);
    expect(app.text(".state span")).toBe("等待操作");

    await poll(idleJob);
    expect(app.statusLine().textContent).toBe("目标磁盘状态已改变，请刷新后重试");
  });

  it("enables Start only with an image, a device and no running job", async () => {
    app = await readyApp({ image: "" });
    expect(app.button("开始制作").disabled).toBe(true);
    await app.click("选择镜像…");
    bridge.answer("pick_image", "/x.iso");
    await flush();
    expect(app.button("开始制作").disabled).toBe(false);
    await poll({ ...idleJob, busy: true });
    expect(app.button("开始制作").disabled).toBe(true);
  });
});

describe("dialogs", () => {
  it.each([
    ["about", "关于", "关闭"],
    ["confirm", "开始制作", "取消"],
  ])(
    "the %s dialog ignores clicks on the overlay and closes through its button",
    async (_, opener, closer) => {
      app = await readyApp();
      await app.click(opener);
      await app.click(app.one(".overlay"));
      await app.click(app.one(".modal"));
      expect(app.one(".modal")).not.toBeNull();
      await app.click(closer);
      expect(app.one(".overlay")).toBeNull();
      expect(bridge.pending("start_job")).toHaveLength(0);
    },
  );

  // Each way a dialog closes. An accepted start disables Start for the running
  // job, so focus cannot go back there and stays with the page.
  const refuseStart = async () => {
    await app.click("确认擦除并制作");
    bridge.reject("start_job", "目标磁盘状态已改变，请刷新后重试");
    await flush();
  };
  const acceptStart = async () => {
    await app.click("确认擦除并制作");
    bridge.answer("start_job", null);
    await flush();
  };
  it.each([
    ["about", "Close", "关于", "复制构建信息", "关闭", "关于"],
    ["confirm", "Cancel", "开始制作", "取消", "取消", "开始制作"],
    ["confirm", "a refused start", "开始制作", "取消", refuseStart, "开始制作"],
    ["confirm", "an accepted start", "开始制作", "取消", acceptStart, null],
  ])("the %s dialog takes focus to its first button and gives it back after %s", async (...row) => {
    const [, , opener, first, close, back] = row;
    app = await readyApp();
    await app.click(opener);
    expect(document.activeElement).toBe(app.button(first));
    if (typeof close === "string") await app.click(close);
    else await close();
    expect(app.one(".overlay")).toBeNull();
    expect(document.activeElement).toBe(back === null ? document.body : app.button(back));
  });

  it("lists the build facts in order and copies them in the current language", async () => {
    const writeText = vi.fn(() => Promise.resolve());
    vi.stubGlobal("navigator", { ...navigator, clipboard: { writeText } });
    app = await readyApp();
    await app.click("English");
    await app.click("About");
    const labels = app.all(".details dt").map((dt) => dt.textContent);
    expect(labels).toEqual([
      "Company",
      "Website",
      "Copyright",
      "Version",
      "Build time",
      "Build target",
      "Build host",
      "Build profile",
      "Compiler",
    ]);
    await app.click("Copy build information");
    expect(writeText.mock.calls[0][0].split("\n")).toEqual([
      "Company: tarnis",
      "Website: https://tarnis.example",
      "Copyright: Copyright © 2026 tarnis",
      "Version: 0.2.0",
      "Build time: 2026-12-17 10:00:00",
      "Build target: x86_64-linux-gnu",
      "Build host: x86_64-linux-gnu",
      "Build profile: release",
      "Compiler: g++ 12.2.0",
    ]);
    expect(writeText.mock.calls[0][0].endsWith("\n")).toBe(false);
    expect(app.one(".modal")).not.toBeNull();
    vi.unstubAllGlobals();
  });

  it.each([
    ["a rejected write", () => Promise.reject("剪贴板不可用"), "剪贴板不可用"],
    ["a missing clipboard", undefined, /TypeError/],
  ])("shows %s as a message", async (_, writeText, shown) => {
    vi.stubGlobal("navigator", { ...navigator, clipboard: writeText && { writeText } });
    app = await readyApp();
    await app.click("关于");
    await app.click("复制构建信息");
    await app.click("关闭");
    expect(app.statusLine().textContent).toMatch(shown);
    vi.unstubAllGlobals();
  });

  it("has no rows and copies nothing before the build facts arrive", async () => {
    const writeText = vi.fn(() => Promise.resolve());
    vi.stubGlobal("navigator", { ...navigator, clipboard: { writeText } });
    app = await mountApp();
    await app.click("关于");
    expect(app.all(".details dt")).toHaveLength(0);
    await app.click("复制构建信息");
    expect(writeText).toHaveBeenCalledWith("");
    vi.unstubAllGlobals();
  });
});

describe("language", () => {
  it("switches every text at once, the open dialog included, and sends nothing", async () => {
    app = await readyApp();
    await app.click("开始制作");
    const before = bridge.calls.length;
    await app.click(app.one("header button"));
    expect(app.one("header button").textContent).toBe("中文");
    expect(app.text(".modal h2")).toBe("Confirm disk erase");
    expect(app.text(".confirm-image")).toBe("Image file: debian-12.iso");
    expect(app.text(".target-box")).toBe("SanDisk Ultra · /dev/sdb · 29.8 GiB");
    expect(app.text(".local")).toBe("\u25CF \u00A0Running locally");
    expect(bridge.calls.length).toBe(before);
  });

  it("shows the device count in English in place of the unmapped start-up text", async () => {
    app = await readyApp();
    await poll(idleJob);
    expect(app.statusLine().textContent).toBe(INITIAL);
    await app.click("English");
    expect(app.statusLine().textContent).toBe("External devices found: 2");
  });
});
