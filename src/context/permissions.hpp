#pragma once

// The window shell's permission data: its permission manifests, and the table resolved from the
// program's one grant (the core default set, for local pages of the window "main").

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "context/glob_pattern.hpp"

namespace veldrin_desktop {

// Local: a page that the window shell serves itself. Remote: a page of any other origin.
enum class PageOrigin { Local, Remote };

struct CommandGrant {
  PageOrigin origin = PageOrigin::Local;
  std::vector<GlobPattern> window_patterns;
  std::vector<GlobPattern> webview_patterns;
  std::optional<std::uint64_t> scope_number;
};

// What a grant's scope holds; no grant of this program names one.
struct CommandScope {
  std::vector<std::string> allow;
  std::vector<std::string> deny;
};

using GrantMap = std::map<std::string, std::vector<CommandGrant>, std::less<>>;

struct PermissionTable {
  GrantMap allowed;  // command key -> grants that allow it
  GrantMap denied;   // command key -> grants that deny it
  std::map<std::uint64_t, CommandScope> command_scopes;
  std::map<std::string, CommandScope, std::less<>> global_scopes;  // set name -> scope
  bool checks_app_commands = false;
};

struct Permission {
  std::string identifier;
  std::vector<std::string> commands_allowed;
  std::vector<std::string> commands_denied;
};

struct PermissionSet {
  std::string identifier;
  std::string description;
  std::vector<std::string> permissions;  // in the set's own order
};

struct PermissionManifest {
  PermissionSet default_set;
  std::map<std::string, Permission, std::less<>> permissions;
  std::map<std::string, PermissionSet, std::less<>> permission_sets;
  std::optional<std::string> scope_schema;  // absent in every manifest of this shell
};

// Keyed by manifest name ("core", "core:app", ...), in byte order.
using PermissionManifests = std::map<std::string, PermissionManifest, std::less<>>;

// Fresh copies, built from the fixed data; building cannot fail.
PermissionManifests build_permission_manifests();
PermissionTable build_permission_table();

// One shared copy of each, built on first use.
const PermissionManifests& permission_manifests();
const PermissionTable& permission_table();

}  // namespace veldrin_desktop
