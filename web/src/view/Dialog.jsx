// The overlay has no click handler on purpose: a dialog closes only through
// its own buttons.
export function Dialog({ title, children }) {
  return (
    <div class="overlay">
      <div class="modal" role="dialog" aria-modal="true">
        <h2>{title}</h2>
        {children}
      </div>
    </div>
  );
}
