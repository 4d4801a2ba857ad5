// Runs inside the page before its script: answers every command from a
// scenario that the test can change later through window.__scenario.
export function fakeBridge(scenario) {
  window.__scenario = scenario;
  window.__VELDRIN_IPC__ = {
    invoke(command) {
      const answer = window.__scenario[command];
      if (answer && answer.reject) return Promise.reject(answer.reject);
      return Promise.resolve(answer === undefined ? null : answer);
    },
  };
}
