import { COLON } from "./texts.js";

// Label key and build_info field, in the order the about dialog lists them.
const ROWS = [
  ["company", "company"],
  ["website", "website"],
  ["copyright", "copyright"],
  ["version", "version"],
  ["time", "time"],
  ["buildTarget", "target"],
  ["host", "host"],
  ["profile", "profile"],
  ["compiler", "compiler"],
];

export function buildInfoRows(buildInfo, texts) {
  if (buildInfo == null) return [];
  return ROWS.map(([label, field]) => ({ label: texts[label], value: buildInfo[field] }));
}

export function buildInfoText(rows) {
  return rows.map((row) => row.label + COLON + row.value).join("\n");
}
