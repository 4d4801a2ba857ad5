#pragma once

// One line of the command host's input:
//   {"cmd": NAME, "args": VALUE, "origin": "local"|"remote", "window": LABEL, "bytes": true,
//    "answer": PATH|null}
// Only "cmd" is required. "args" defaults to {}, "origin" to "local", "window" to "main".
// "bytes": true sends the call with a raw bytes payload (the bytes of "args" as JSON text)
// in place of JSON arguments. "answer" is what the dialog stand-in answers a pick_image call
// with: a text is the chosen path, null or no key a cancelled dialog, and any other value makes
// the dialog fail abnormally.

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "platform/outcome.hpp"
#include "shell/permission_check.hpp"
#include "shell/shell.hpp"

namespace veldrin_desktop::host {

struct DialogAnswer {
  std::optional<std::string> path;
  bool fails = false;
};

struct HostRequest {
  std::string command;
  shell::InvokeBody body;
  CallSource source;
  DialogAnswer dialog_answer;
};

Outcome<HostRequest> parse_host_request(std::string_view line);

}  // namespace veldrin_desktop::host
