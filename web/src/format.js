import { SEPARATOR, SIZE_UNIT } from "./texts.js";

const GIB = 1073741824;

// Dividing by a power of two is exact, and toFixed rounds the exact binary
// value, taking the larger neighbour on a tie: so an exact half goes up.
export function formatSize(bytes) {
  return (bytes / GIB).toFixed(1) + SIZE_UNIT;
}

// Image paths come from the native file dialog and may use either separator.
export function fileName(path) {
  const pieces = path.split(/[\\/]/);
  return pieces[pieces.length - 1];
}

export function deviceEntry(device) {
  return device.name + SEPARATOR + device.path + SEPARATOR + formatSize(device.size);
}

export function deviceSummary(device) {
  return device.name + SEPARATOR + formatSize(device.size);
}
