#pragma once

// The check that every call from a page passes before it reaches a handler.

#include <string>
#include <string_view>

#include "context/permissions.hpp"
#include "platform/outcome.hpp"

namespace veldrin_desktop {

struct CallSource {
  PageOrigin origin;
  std::string window_label;
  std::string webview_label;
};

// True for the window shell's own commands: names that begin with exactly "plugin:".
bool is_builtin_command(std::string_view name);

// Fails with "Command {} not allowed by ACL", filled with the name as called, when the table does
// not admit the call. A program command passes from a local page unless the table checks program
// commands; from a remote page it needs a grant like any built-in one.
Outcome<void> check_permission(const PermissionTable& table, std::string_view command,
                               const CallSource& source);

}  // namespace veldrin_desktop
