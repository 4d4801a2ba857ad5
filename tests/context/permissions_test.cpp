/*
 * Checks the generated permission data and the check that reads it. permission_manifests holds ten
 * manifests in name order, and each permission in them allows or denies exactly one command and
 * has an opposite twin. permission_table must equal the resolution of the "core" default set: one
 * local-only grant per key, limited to window "main". check_permission is then driven with every
 * granted key, every refused command, odd spellings and altered tables.
 */
#include "context/permissions.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "shell/permission_check.hpp"

namespace veldrin_desktop {
namespace {

// Window and webview are both "main" on the local page, the only source the generated grants
// admit.
const CallSource kMainPage{PageOrigin::Local, "main", "main"};

TEST(PermissionManifests, HoldTheTenManifestsWithTheirCounts) {
  const PermissionManifests& manifests = permission_manifests();
  struct Expected {
    const char* name;
    std::size_t default_members;
    std::size_t permissions;
  };
  // Listed in the map's own order, sorted by name, because the loop below walks both sequences
  // side by side.
  const std::vector<Expected> expected = {
      {"core", 9, 0},           {"core:app", 8, 36},   {"core:event", 4, 8},
      {"core:image", 5, 10},    {"core:menu", 22, 44}, {"core:path", 9, 18},
      {"core:resources", 1, 2}, {"core:tray", 16, 32}, {"core:webview", 4, 36},
      {"core:window", 28, 158},
  };
  ASSERT_EQ(manifests.size(), expected.size());
  std::size_t total = 0;
  auto it = manifests.begin();
  for (const Expected& e : expected) {
    SCOPED_TRACE(e.name);
    EXPECT_EQ(it->first, e.name);
    EXPECT_EQ(it->second.default_set.identifier, "default");
    EXPECT_EQ(it->second.default_set.permissions.size(), e.default_members);
    EXPECT_EQ(it->second.permissions.size(), e.permissions);
    EXPECT_TRUE(it->second.permission_sets.empty());
    EXPECT_FALSE(it->second.scope_schema.has_value());
    total += it->second.permissions.size();
    ++it;
  }
  // 0 + 36 + 8 + 10 + 44 + 18 + 2 + 32 + 36 + 158 = 344 permissions in all.
  EXPECT_EQ(total, 344u);
  // The core default set names the other manifests' default sets rather than permissions of its
  // own.
  EXPECT_EQ(manifests.at("core").default_set.permissions.front(), "core:path:default");
  EXPECT_EQ(manifests.at("core").default_set.permissions.back(), "core:tray:default");
}

TEST(PermissionManifests, EveryPermissionIsOneAllowOrDenyWithItsTwin) {
  for (const auto& [name, manifest] : permission_manifests()) {
    SCOPED_TRACE(name);
    for (const auto& [id, permission] : manifest.permissions) {
      EXPECT_EQ(id, permission.identifier);
      bool allow = id.starts_with("allow-");
      // "allow-" is 6 characters and "deny-" is 5: "allow-set-title" gives the suffix "set-title",
      // the command "set_title" and the twin "deny-set-title".
      std::string suffix = id.substr(allow ? 6 : 5);
      std::string command = suffix;
      std::replace(command.begin(), command.end(), '-', '_');
      const auto& listed = allow ? permission.commands_allowed : permission.commands_denied;
      const auto& other = allow ? permission.commands_denied : permission.commands_allowed;
      EXPECT_EQ(listed, std::vector<std::string>{command}) << id;
      EXPECT_TRUE(other.empty()) << id;
      EXPECT_TRUE(manifest.permissions.count((allow ? "deny-" : "allow-") + suffix)) << id;
    }
    for (const std::string& member : manifest.default_set.permissions) {
      // core is skipped because its members are other manifests' sets, not entries of its own
      // permission map.
      if (name == "core")
        continue;
      EXPECT_TRUE(member.starts_with("allow-")) << member;
      EXPECT_TRUE(manifest.permissions.count(member)) << member;
    }
  }
}

// The table must be exactly what resolving the core default set gives: each member of each
// member set's default set is one key.
TEST(PermissionTable, IsTheResolutionOfTheCoreDefaultSet) {
  const PermissionManifests& manifests = permission_manifests();
  std::set<std::string> resolved;
  for (const std::string& member : manifests.at("core").default_set.permissions) {
    // "core:window:default" gives the manifest "core:window", and substr(5) drops "core:", so a
    // command turns into the key "plugin:window|title".
    std::string manifest_name = member.substr(0, member.rfind(':'));
    const PermissionManifest& manifest = manifests.at(manifest_name);
    for (const std::string& id : manifest.default_set.permissions) {
      for (const std::string& command : manifest.permissions.at(id).commands_allowed) {
        resolved.insert("plugin:" + manifest_name.substr(5) + "|" + command);
      }
    }
  }
  const PermissionTable& table = permission_table();
  ASSERT_EQ(table.allowed.size(), 97u);
  EXPECT_EQ(resolved.size(), 97u);
  std::set<std::string> keys;
  for (const auto& [key, grants] : table.allowed) {
    keys.insert(key);
    ASSERT_EQ(grants.size(), 1u) << key;
    EXPECT_EQ(grants[0].origin, PageOrigin::Local);
    ASSERT_EQ(grants[0].window_patterns.size(), 1u);
    EXPECT_EQ(grants[0].window_patterns[0].text(), "main");
    EXPECT_TRUE(grants[0].webview_patterns.empty());
    EXPECT_FALSE(grants[0].scope_number.has_value());
  }
  EXPECT_EQ(keys, resolved);
  EXPECT_TRUE(table.denied.empty());
  EXPECT_TRUE(table.command_scopes.empty());
  EXPECT_TRUE(table.global_scopes.empty());
  EXPECT_FALSE(table.checks_app_commands);
  // These commands are in the manifests but not in any default set, so they have no key.
  EXPECT_EQ(table.allowed.count("plugin:app|exit"), 0u);
  EXPECT_EQ(table.allowed.count("plugin:window|set_title"), 0u);
}

struct CheckCase {
  const char* command;
  PageOrigin origin;
  const char* window;
  bool passes;
};

void PrintTo(const CheckCase& c, std::ostream* os) {
  *os << '"' << c.command << "\" from " << (c.origin == PageOrigin::Local ? "local " : "remote ")
      << c.window;
}

class PermissionCheckTest : public ::testing::TestWithParam<CheckCase> {};

TEST_P(PermissionCheckTest, AdmitsOrRefusesWithTheNameAsCalled) {
  const CheckCase& c = GetParam();
  // The window and the webview label are both set to c.window.
  Outcome<void> outcome =
      check_permission(permission_table(), c.command, CallSource{c.origin, c.window, c.window});
  EXPECT_EQ(outcome.ok(), c.passes) << c.command;
  if (!outcome.ok()) {
    // The message carries the command exactly as called, with its case kept.
    EXPECT_EQ(outcome.error(), std::string("Command ") + c.command + " not allowed by ACL");
  }
}

constexpr PageOrigin L = PageOrigin::Local;
constexpr PageOrigin R = PageOrigin::Remote;

// A call needs a grant that matches the case and the window exactly once the name starts with
// "plugin:". Other names, such as "list_devices", "Plugin:window|title" or "", pass from any local
// window but fail from a remote page.
INSTANTIATE_TEST_SUITE_P(
    Cases, PermissionCheckTest,
    ::testing::Values(
        CheckCase{"plugin:window|title", L, "main", true},
        CheckCase{"plugin:window|internal_toggle_maximize", L, "main", true},
        CheckCase{"plugin:window|set_title", L, "main", false},
        CheckCase{"plugin:window|close", L, "main", false},
        CheckCase{"plugin:app|exit", L, "main", false},
        CheckCase{"plugin:window|start_dragging", L, "main", false},
        CheckCase{"plugin:window|title", L, "other", false},
        CheckCase{"plugin:window|title", L, "main2", false},
        CheckCase{"plugin:window|title", R, "main", false},
        CheckCase{"plugin:Window|title", L, "main", false},
        CheckCase{"plugin:window|Title", L, "main", false},
        CheckCase{"plugin:nothing|here", L, "main", false},
        CheckCase{"list_devices", L, "main", true}, CheckCase{"list_devices", L, "other", true},
        CheckCase{"list_devices", R, "main", false}, CheckCase{"pick_image", R, "main", false},
        CheckCase{"Plugin:window|title", L, "main", true},
        CheckCase{"PLUGIN:window|title", L, "main", true}, CheckCase{"", L, "main", true}));

TEST(PermissionCheck, EveryGrantedKeyPassesForMainOnlyFromTheLocalPage) {
  for (const auto& [key, grants] : permission_table().allowed) {
    EXPECT_TRUE(check_permission(permission_table(), key, kMainPage).ok()) << key;
    EXPECT_FALSE(check_permission(permission_table(), key, {PageOrigin::Remote, "main", "main"}))
        << key;
    EXPECT_FALSE(check_permission(permission_table(), key, {PageOrigin::Local, "about", "about"}))
        << key;
  }
}

TEST(PermissionCheck, EveryRefusedCommandOfEachManifestIsRefused) {
  std::size_t refused = 0;
  for (const auto& [name, manifest] : permission_manifests()) {
    if (name == "core")
      continue;
    for (const auto& [id, permission] : manifest.permissions) {
      for (const std::string& command : permission.commands_allowed) {
        std::string key = "plugin:" + name.substr(5) + "|" + command;
        bool granted = permission_table().allowed.count(key) > 0;
        EXPECT_EQ(check_permission(permission_table(), key, kMainPage).ok(), granted) << key;
        refused += granted ? 0 : 1;
      }
    }
  }
  // 344 permissions split into 172 allow permissions (deny ones list no allowed command); 172 less
  // the 97 granted keys leaves 75 = 10 + 14 + 51 refused commands.
  EXPECT_EQ(refused, 10u + 14u + 51u);
}

TEST(PermissionCheck, ADenyWinsAndProgramCommandsCanBeChecked) {
  PermissionTable table = build_permission_table();
  // Copying the allow grant makes the same source match a deny too, and the deny decides.
  table.denied["plugin:window|title"] = table.allowed.at("plugin:window|title");
  EXPECT_FALSE(check_permission(table, "plugin:window|title", kMainPage).ok());
  // Once program commands are checked, "list_devices" needs a table entry, and it has none.
  table.checks_app_commands = true;
  EXPECT_FALSE(check_permission(table, "list_devices", kMainPage).ok());
}

}  // namespace
}  // namespace veldrin_desktop
