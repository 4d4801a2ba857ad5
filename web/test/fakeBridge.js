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

  function settle(command, how, value) {
    const [call] = pending(command);
    if (!call) throw new Error(`no pending ${command} call`);
    call.settled = true;
    call[how](value);
  }

  return {
    calls,
    pending,
    commands: () => calls.map((call) => call.command),
    answer: (command, value) => settle(command, "resolve", value),
    reject: (command, text) => settle(command, "reject", text),
  };
}
