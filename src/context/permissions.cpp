/*
 * Builds the shell's permission data from the fixed command lists. In the manifests, each command
 * gets an allow and a deny permission, and the granted commands form the default set. The table
 * allows each granted key only for local pages in the window matching "main". The build functions
 * return fresh copies, while the accessors keep one lazily built copy each.
 */
#include "context/permissions.hpp"

#include <stdexcept>
#include <string_view>

#include "context/permission_data.hpp"

namespace veldrin_desktop {

namespace {

// "set_title" -> "set-title"
std::string permission_suffix(std::string_view command) {
  std::string out(command);
  for (char& c : out) {
    if (c == '_')
      c = '-';
  }
  return out;
}

// For example, set_title gives allow-set-title, which allows the command, and deny-set-title,
// which denies it; an identifier already present is kept.
void add_twins(PermissionManifest& manifest, std::string_view command) {
  std::string suffix = permission_suffix(command);
  Permission allow{"allow-" + suffix, {std::string(command)}, {}};
  Permission deny{"deny-" + suffix, {}, {std::string(command)}};
  manifest.permissions.emplace(allow.identifier, allow);
  manifest.permissions.emplace(deny.identifier, deny);
}

// The one window pattern of every grant. The fixed text always compiles; a failure here is a
// broken build, which ends the context creation thread abnormally.
GlobPattern main_window_pattern() {
  auto compiled = GlobPattern::compile("main");
  if (!compiled)
    throw std::logic_error(compiled.error());
  return std::move(compiled).value();
}

}  // namespace

PermissionManifests build_permission_manifests() {
  PermissionManifests manifests;

  PermissionManifest core;
  core.default_set.identifier = "default";
  for (std::string_view member : permission_data::core_default_members()) {
    core.default_set.permissions.emplace_back(member);
  }
  manifests.emplace("core", std::move(core));

  for (const auto& set : permission_data::command_sets()) {
    PermissionManifest manifest;
    manifest.default_set.identifier = "default";
    for (std::string_view command : set.granted) {
      // Granted commands also enter the default set under their allow identifier, in the order of
      // the data.
      manifest.default_set.permissions.push_back("allow-" + permission_suffix(command));
      add_twins(manifest, command);
    }
    for (std::string_view command : set.refused)
      add_twins(manifest, command);
    manifests.emplace(std::string(set.manifest), std::move(manifest));
  }
  return manifests;
}

PermissionTable build_permission_table() {
  PermissionTable table;
  for (std::string_view key : permission_data::granted_keys()) {
    CommandGrant grant;
    grant.origin = PageOrigin::Local;
    grant.window_patterns.push_back(main_window_pattern());
    std::vector<CommandGrant> grants;
    grants.push_back(std::move(grant));
    // The keys arrive in ascending order, so each insertion lands at the end and the hint makes it
    // constant time.
    table.allowed.emplace_hint(table.allowed.end(), std::string(key), std::move(grants));
  }
  table.checks_app_commands = false;
  return table;
}

const PermissionManifests& permission_manifests() {
  // A function-local static is built once, on the first call, even when callers arrive
  // concurrently.
  static const PermissionManifests manifests = build_permission_manifests();
  return manifests;
}

const PermissionTable& permission_table() {
  static const PermissionTable table = build_permission_table();
  return table;
}

}  // namespace veldrin_desktop
