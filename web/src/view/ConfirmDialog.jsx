import { deviceEntry } from "../format.js";
import { COLON } from "../texts.js";
import { Dialog } from "./Dialog.jsx";

export function ConfirmDialog({ texts, selectedDevice, name, onCancel, onErase }) {
  return (
    <Dialog title={texts.confirmTitle}>
      <p class="danger">{texts.danger}</p>
      <div class="target-box">{selectedDevice ? deviceEntry(selectedDevice) : ""}</div>
      <p class="confirm-image">{texts.image + COLON + name}</p>
      <div class="modal-actions">
        <button onClick={onCancel}>{texts.cancel}</button>
        <button class="primary" onClick={onErase}>
          {texts.erase}
        </button>
      </div>
    </Dialog>
  );
}
