// A stand-in for the bridge the window shell injects. Every call stays
// pending until the test answers it, so tests decide the order of arrival.
export function installFakeBridge() {
  const calls = [];
  window.__VELDRIN_IPC__ = {
    invoke(command, args) {
      return new Promise((resolve, reject) => {
        calls.push({ command, args, resolve, reject, settled: false });
      });
    },
  };

  const pending = (command) => calls.filter((call) => call.command === command && !call.settled);

  // Settles the oldest pending call of a command, or the one at `index`
  // among those pending, to let answers overtake each other.
  function settle(command, how, value, index = 0) {
    const call = pending(command)[index];
    if (!call) throw new Error(`no pending ${command} call at ${index}`);
    call.settled = true;
    call[how](value);
  }

  return {
    calls,
    pending,
    commands: () => calls.map((call) => call.command),
    answer: (command, value, index) => settle(command, "resolve", value, index),
    reject: (command, text) => settle(command, "reject", text),
  };
}
