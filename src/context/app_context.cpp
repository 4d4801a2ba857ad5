/*
 * Builds the fixed application context the window shell runs on. It holds the shell configuration
 * with its single fixed-size main window and content-security policy, along with the embedded
 * assets, window icon, package details and permission data.
 */
#include "context/app_context.hpp"

#include <charconv>
#include <stdexcept>

#include "context/app_version.hpp"
#include "context/security_policy.hpp"

namespace veldrin_desktop {

namespace {

unsigned long long parse_number(std::string_view part, const std::string& text) {
  unsigned long long value = 0;
  // The whole part must parse: "1x" stops before its end, an empty part is refused, and a number
  // too large for unsigned long long gives an error rather than wrapping.
  auto [end, error] = std::from_chars(part.data(), part.data() + part.size(), value);
  // Leading zeros are not allowed in a version's numbers.
  if (part.empty() || error != std::errc() || end != part.data() + part.size() ||
      (part.size() > 1 && part[0] == '0')) {
    throw std::invalid_argument("not a semantic version: " + text);
  }
  return value;
}

// Minimum and maximum both equal the size, and resizing and maximizing are off, so the window
// always stays 920 by 630.
WindowConfig main_window() {
  WindowConfig window;
  window.label = "main";
  window.create = true;
  window.url = "index.html";
  window.title = "Veldrin";
  window.width = 920;
  window.height = 630;
  window.min_width = 920;
  window.min_height = 630;
  window.max_width = 920;
  window.max_height = 630;
  window.resizable = false;
  window.maximizable = false;
  return window;
}

}  // namespace

SemanticVersion parse_semantic_version(const std::string& text) {
  std::string_view rest = text;
  SemanticVersion version;
  // Build metadata is split off first, at the first plus, so a dash inside it is not taken for a
  // pre-release: 1.2.3-rc.1+b-7 gives pre-release rc.1 and metadata b-7.
  if (auto plus = rest.find('+'); plus != std::string_view::npos) {
    version.build_metadata = std::string(rest.substr(plus + 1));
    rest = rest.substr(0, plus);
  }
  if (auto dash = rest.find('-'); dash != std::string_view::npos) {
    version.pre_release = std::string(rest.substr(dash + 1));
    rest = rest.substr(0, dash);
  }
  auto dot1 = rest.find('.');
  auto dot2 = dot1 == std::string_view::npos ? dot1 : rest.find('.', dot1 + 1);
  if (dot2 == std::string_view::npos)
    throw std::invalid_argument("not a semantic version: " + text);
  version.major = parse_number(rest.substr(0, dot1), text);
  version.minor = parse_number(rest.substr(dot1 + 1, dot2 - dot1 - 1), text);
  version.patch = parse_number(rest.substr(dot2 + 1), text);
  return version;
}

AppContext build_app_context(EmbeddedAssets assets) {
  AppContext context;
  ShellConfig& config = context.config;
  config.product_name = "Veldrin";
  config.version = APP_VERSION;
  config.identifier = "com.tarnis.veldrin";

  config.app.windows.push_back(main_window());
  config.app.security.csp = std::string(CONTENT_SECURITY_POLICY);

  config.build.frontend_dist = "../dist";
  config.bundle.icons = {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png",
                         "icons/icon.icns", "icons/icon.ico"};

  context.assets = std::make_unique<const EmbeddedAssets>(std::move(assets));
  context.window_icon = load_default_window_icon(DEFAULT_WINDOW_ICON_SIZE);

  context.package.name = config.product_name;
  // The same APP_VERSION string as the config is parsed again, so a malformed version throws out
  // of context building rather than reaching the package record.
  context.package.version = parse_semantic_version(APP_VERSION);
  context.package.package_name = "veldrin-desktop";

  context.permissions.manifests = build_permission_manifests();
  context.permissions.table = build_permission_table();
  context.config_folder = VELDRIN_CONFIG_FOLDER;
  return context;
}

AppContext context_thread_body(EmbeddedAssets assets) {
  return build_app_context(std::move(assets));
}

}  // namespace veldrin_desktop
