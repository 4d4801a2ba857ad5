// The page keeps its choice by path alone: a device that comes back under the
// same path stays chosen even if its name or size changed.
export function keepSelection(devices, selectedPath) {
  if (devices.some((device) => device.path === selectedPath)) return selectedPath;
  return devices.length > 0 ? devices[0].path : "";
}

export function findSelected(devices, selectedPath) {
  return devices.find((device) => device.path === selectedPath);
}
