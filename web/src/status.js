import { COLON, FLUSHING_EN, TEXTS } from "./texts.js";

// Native status texts the page recognises; the native side writes them
// byte for byte in this form.
export const STATUS_CHECKING = "正在检查设备……";
export const STATUS_WRITING = "正在写入镜像，请勿拔出设备……";
export const STATUS_DONE = "制作完成，请安全弹出设备。";
export const STATUS_FLUSHING = "镜像已写入，正在刷新 U 盘，请勿拔出……";

const ENGLISH_STATUS = new Map([
  [STATUS_CHECKING, TEXTS.en.checking],
  [STATUS_WRITING, TEXTS.en.writing],
  [STATUS_DONE, TEXTS.en.done],
  [STATUS_FLUSHING, FLUSHING_EN],
]);

export const INITIAL_JOB = { busy: false, progress: 0, status: "", error: false };

function deviceCountLine(texts, deviceCount) {
  return texts.discovered + COLON + deviceCount;
}

// Other native texts have no English form; while nothing runs or failed, the
// device count says more to an English reader than a Chinese sentence.
export function statusText(job, language, deviceCount) {
  if (language === "zh") return job.status;
  const english = ENGLISH_STATUS.get(job.status);
  if (english !== undefined) return english;
  if (!job.busy && !job.error) return deviceCountLine(TEXTS.en, deviceCount);
  return job.status;
}

export function statusLine({ message, job, language, deviceCount }) {
  const texts = TEXTS[language];
  const shown = statusText(job, language, deviceCount);
  const red = message !== "" || job.error;
  if (message !== "") return { text: message, red };
  if (job.error) return { text: texts.creationError + COLON + shown, red };
  if (shown !== "") return { text: shown, red };
  return { text: deviceCountLine(texts, deviceCount), red };
}

export function stateLabelKey(job) {
  if (job.busy) return "working";
  return job.progress >= 1 ? "complete" : "ready";
}
