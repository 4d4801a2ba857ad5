(function () {
  "use strict";
  // The command bridge: each call is a POST to the shell's command scheme, the command name in
  // the path and the arguments as JSON in the body. The shell answers 200 with the answer's JSON
  // text, or another status with the error text.
  var endpoint = "ipc://localhost/";
  function invoke(command, args) {
    var body = JSON.stringify(args === undefined ? {} : args);
    return fetch(endpoint + encodeURIComponent(command), { method: "POST", body: body }).then(
      function (response) {
        return response.text().then(function (text) {
          if (response.status === 200) return JSON.parse(text);
          throw text;
        });
      },
      function (failure) {
        throw String(failure && failure.message ? failure.message : failure);
      }
    );
  }
  Object.defineProperty(window, "__VELDRIN_IPC__", {
    value: Object.freeze({ invoke: invoke }),
    enumerable: false,
    configurable: false,
    writable: false,
  });
})();
