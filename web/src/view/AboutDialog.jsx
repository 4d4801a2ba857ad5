import { Fragment } from "preact";
import { Dialog } from "./Dialog.jsx";

export function AboutDialog({ texts, rows, onCopy, onClose }) {
  return (
    <Dialog title={texts.aboutTitle}>
      <p class="sub">{texts.aboutDesc}</p>
      <dl class="details">
        {rows.map((row) => (
          <Fragment key={row.label}>
            <dt>{row.label}</dt>
            <dd>{row.value}</dd>
          </Fragment>
        ))}
      </dl>
      <div class="modal-actions">
        <button onClick={onCopy}>{texts.copy}</button>
        <button class="primary" onClick={onClose}>
          {texts.close}
        </button>
      </div>
    </Dialog>
  );
}
