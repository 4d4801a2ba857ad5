import { useLayoutEffect, useRef } from "preact/hooks";

// The overlay has no click handler on purpose: a dialog closes only through
// its own buttons. The first of them takes focus on opening, so the keyboard
// starts inside the dialog rather than on the covered page.
export function Dialog({ title, children }) {
  const modal = useRef(null);
  useLayoutEffect(() => {
    modal.current.querySelector("button")?.focus();
  }, []);
  return (
    <div class="overlay">
      <div class="modal" role="dialog" aria-modal="true" ref={modal}>
        <h2>{title}</h2>
        {children}
      </div>
    </div>
  );
}
