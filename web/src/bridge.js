// The only place that knows how the window shell carries a command: it injects
// window.__VELDRIN_IPC__, whose invoke() resolves with the parsed JSON answer
// or rejects with the error text.
export function callCommand(command, args = {}) {
  try {
    return Promise.resolve(window.__VELDRIN_IPC__.invoke(command, args));
  } catch (failure) {
    // A missing or broken bridge must reach the page as a rejection like any
    // other, not as an exception thrown at the caller.
    return Promise.reject(failure);
  }
}
