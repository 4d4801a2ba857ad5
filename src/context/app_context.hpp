#pragma once

// Everything the window shell needs to run this application, fixed at build time.

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "context/embedded_assets.hpp"
#include "context/permissions.hpp"
#include "context/window_icon.hpp"

namespace veldrin_desktop {

// The shell's window record. Optional keys left empty are "not set"; everything else carries the
// value the shell uses.
struct WindowConfig {
  std::string label = "main";
  bool create = true;
  std::string url = "index.html";  // a path inside the application's own page files
  std::string title;
  double width = 800;
  double height = 600;
  std::optional<double> min_width, min_height, max_width, max_height;
  bool resizable = true;
  bool maximizable = true;
  bool minimizable = true;
  bool closable = true;
  bool center = false;
  std::optional<double> x, y;
  bool fullscreen = false;
  bool maximized = false;
  bool focus = true;
  bool focusable = true;
  bool visible = true;
  bool decorations = true;
  bool shadow = true;
  bool transparent = false;
  bool always_on_top = false;
  bool always_on_bottom = false;
  bool skip_taskbar = false;
  bool content_protected = false;
  bool visible_on_all_workspaces = false;
  bool drag_drop_enabled = true;
  std::optional<std::string> theme;
  std::optional<bool> devtools;
  std::optional<std::string> background_color;
  std::optional<std::string> user_agent;
  bool incognito = false;
  bool zoom_hotkeys_enabled = false;
  bool browser_accelerator_keys = true;
  bool browser_extensions_enabled = false;
  bool no_redirection_bitmap = false;
  std::optional<std::string> window_classname, parent, proxy_url, data_directory,
      additional_browser_args;
  std::optional<bool> prevent_overflow, background_throttling;
};

struct SecurityConfig {
  std::optional<std::string> csp;
  std::optional<std::string> dev_csp;
  bool freeze_prototype = false;
  std::vector<std::string> csp_additions_suppressed;  // directives; none
  bool asset_protocol_enabled = false;
  std::vector<std::string> asset_protocol_scope;  // empty
  bool isolation = false;                         // no isolation layer
};

struct AppSection {
  std::vector<WindowConfig> windows;
  SecurityConfig security;
  bool tray_icon = false;
};

struct BuildSection {
  std::string frontend_dist;
  std::optional<std::string> dev_url;
  std::optional<std::string> before_dev_command, before_build_command;
};

struct BundleSection {
  std::vector<std::string> icons;  // the packager's settings stay at their defaults
};

struct ShellConfig {
  std::string product_name;
  std::string version;
  std::string identifier;
  std::optional<std::string> schema;
  std::optional<std::string> main_binary_name;
  AppSection app;
  BuildSection build;
  BundleSection bundle;
  std::map<std::string, std::string> plugins;  // plugin name -> its settings; empty
};

struct SemanticVersion {
  unsigned long long major = 0, minor = 0, patch = 0;
  std::string pre_release;
  std::string build_metadata;
};

// Throws std::invalid_argument when `text` is no semantic version.
SemanticVersion parse_semantic_version(const std::string& text);

struct PackageInfo {
  std::string name;
  SemanticVersion version;
  std::vector<std::string> authors;
  std::string description;
  std::string package_name;
};

struct PermissionData {
  PermissionManifests manifests;
  PermissionTable table;
};

struct AppContext {
  ShellConfig config;
  std::unique_ptr<const EmbeddedAssets> assets;  // the asset provider
  std::optional<RgbaImage> window_icon;
  PackageInfo package;
  PermissionData permissions;
  std::filesystem::path config_folder;
};

AppContext build_app_context(EmbeddedAssets assets);
AppContext context_thread_body(EmbeddedAssets assets);

}  // namespace veldrin_desktop
