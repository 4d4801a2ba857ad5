import { deviceSummary } from "../format.js";

export function SummaryCard({
  texts,
  imagePath,
  name,
  selectedDevice,
  mode,
  job,
  stateKey,
  status,
  canStart,
  onStart,
}) {
  return (
    <section class="card summary">
      <h2>{texts.summary}</h2>
      <p class="sub">{texts.review}</p>
      <dl>
        <dt>{texts.image}</dt>
        <dd title={imagePath}>{name || texts.notSelected}</dd>
        <dt>{texts.target}</dt>
        <dd>{selectedDevice ? deviceSummary(selectedDevice) : texts.notSelected}</dd>
        <dt>{texts.mode}</dt>
        <dd>{mode === "raw" ? texts.raw : texts.windows}</dd>
      </dl>
      <div class="line" />
      <div class="row state">
        <b>{texts.status}</b>
        <span>{texts[stateKey]}</span>
      </div>
      <progress max={1} value={job.progress} />
      <p class={status.red ? "hint error" : "hint"}>{status.text}</p>
      <div class="bottom">
        <div class="warning">
          <strong>{texts.backup}</strong>
          <p>{texts.warning}</p>
        </div>
        <button class="primary wide" disabled={!canStart} onClick={onStart}>
          {texts.start}
        </button>
        {mode === "windows" && <p class="hint compact">{texts.deps}</p>}
      </div>
    </section>
  );
}
