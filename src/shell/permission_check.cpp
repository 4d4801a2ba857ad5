/*
 * Decides whether a page call may reach its command. Built-in commands, calls from non-local
 * pages, and tables that check program commands all pass through a deny list and then an allow
 * list, each keyed by command name.
 */
#include "shell/permission_check.hpp"

#include <algorithm>

#include "texts/format_text.hpp"
#include "texts/texts.hpp"

namespace veldrin_desktop {

namespace {

bool any_matches(const std::vector<GlobPattern>& patterns, std::string_view label) {
  return std::any_of(patterns.begin(), patterns.end(),
                     [&](const GlobPattern& p) { return p.matches(label); });
}

// A grant needs the exact origin, then a window pattern matching the window label or a webview
// pattern matching the webview label.
bool admits(const CommandGrant& grant, const CallSource& source) {
  if (grant.origin != source.origin)
    return false;
  return any_matches(grant.window_patterns, source.window_label) ||
         any_matches(grant.webview_patterns, source.webview_label);
}

bool any_admits(const GrantMap& grants, std::string_view command, const CallSource& source) {
  auto found = grants.find(command);
  if (found == grants.end())
    return false;
  return std::any_of(found->second.begin(), found->second.end(),
                     [&](const CommandGrant& g) { return admits(g, source); });
}

}  // namespace

bool is_builtin_command(std::string_view name) {
  return name.starts_with("plugin:");
}

Outcome<void> check_permission(const PermissionTable& table, std::string_view command,
                               const CallSource& source) {
  auto refuse = [&] { return fail(format_text(texts::ERR_COMMAND_NOT_ALLOWED, command)); };
  // Example: a program command from a Local page with checks_app_commands false skips both lists,
  // while the same command from another origin must be allowed.
  bool checked = is_builtin_command(command) || table.checks_app_commands ||
                 source.origin != PageOrigin::Local;
  if (!checked)
    return Outcome<void>::success();
  // A deny wins over any allow for the same call.
  if (any_admits(table.denied, command, source))
    return refuse();
  if (!any_admits(table.allowed, command, source))
    return refuse();
  return Outcome<void>::success();
}

}  // namespace veldrin_desktop
