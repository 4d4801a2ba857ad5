import { deviceEntry } from "../format.js";

export function TargetCard({ texts, devices, selectedPath, selectedDevice, busy, onRefresh, onSelect }) {
  return (
    <article class="card">
      <div class="row">
        <div>
          <h2>{texts.target}</h2>
          <p class="sub">{texts.targetDesc}</p>
        </div>
        <button disabled={busy} onClick={onRefresh}>
          {texts.refresh}
        </button>
      </div>
      <div class="device-select">
        <select
          value={selectedPath}
          disabled={busy || devices.length === 0}
          onChange={(event) => onSelect(event.currentTarget.value)}
        >
          {devices.length === 0 ? (
            <option value="">{texts.noDisk}</option>
          ) : (
            devices.map((device) => (
              <option key={device.path} value={device.path}>
                {deviceEntry(device)}
              </option>
            ))
          )}
        </select>
      </div>
      <p class="hint">{selectedDevice ? selectedDevice.path : texts.insert}</p>
    </article>
  );
}
