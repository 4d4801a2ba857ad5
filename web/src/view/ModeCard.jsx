const MODES = [
  ["raw", "rawDesc"],
  ["windows", "windowsDesc"],
];

export function ModeCard({ texts, mode, busy, onMode }) {
  return (
    <article class="card">
      <h2>{texts.mode}</h2>
      <p class="sub">{texts.modeDesc}</p>
      <div class="modes">
        {MODES.map(([value, description]) => (
          <label key={value}>
            <span>
              <input
                type="radio"
                name="mode"
                value={value}
                checked={mode === value}
                disabled={busy}
                onChange={() => onMode(value)}
              />
              {texts[value]}
            </span>
            <small>{texts[description]}</small>
          </label>
        ))}
      </div>
    </article>
  );
}
