/*
 * Checks the application context built from the embedded assets: the single fixed-size window
 * record, the content security policy, the package facts and their parsed version, the asset
 * store, the permission data and the window icon. The version test also walks through malformed
 * strings that must be refused with std::invalid_argument.
 */
#include "context/app_context.hpp"

#include <gtest/gtest.h>

#include <stdexcept>

#include "context/security_policy.hpp"

namespace veldrin_desktop {
namespace {

TEST(AppContext, CarriesTheWindowRecordPolicyAndPackageFacts) {
  AppContext context = context_thread_body(make_embedded_assets());
  const ShellConfig& config = context.config;
  EXPECT_EQ(config.product_name, "Veldrin");
  EXPECT_EQ(config.version, "0.2.0");
  EXPECT_EQ(config.identifier, "com.tarnis.veldrin");

  // ASSERT rather than EXPECT, so an empty window list stops the test before windows[0] is read.
  ASSERT_EQ(config.app.windows.size(), 1u);
  const WindowConfig& w = config.app.windows[0];
  EXPECT_EQ(w.label, "main");
  EXPECT_EQ(w.url, "index.html");
  EXPECT_EQ(w.title, "Veldrin");
  EXPECT_EQ(w.width, 920);
  EXPECT_EQ(w.height, 630);
  // Minimum and maximum equal the starting size (920 by 630), so the window cannot be resized, in
  // line with resizable being false.
  EXPECT_EQ(w.min_width, 920);
  EXPECT_EQ(w.max_width, 920);
  EXPECT_EQ(w.min_height, 630);
  EXPECT_EQ(w.max_height, 630);
  EXPECT_FALSE(w.resizable);
  EXPECT_FALSE(w.maximizable);
  EXPECT_TRUE(w.minimizable);
  EXPECT_TRUE(w.closable);
  EXPECT_TRUE(w.decorations);
  EXPECT_FALSE(w.x.has_value());

  EXPECT_EQ(config.app.security.csp,
            "default-src 'self'; style-src 'self'; script-src 'self'; img-src 'self' asset: "
            "veldrin://localhost; connect-src ipc: ipc://localhost");
  // csp is optional, so it is dereferenced here; the check ties the config's policy to the
  // CONTENT_SECURITY_POLICY constant.
  EXPECT_EQ(*config.app.security.csp, CONTENT_SECURITY_POLICY);
  EXPECT_FALSE(config.app.tray_icon);
  EXPECT_TRUE(config.plugins.empty());
  EXPECT_EQ(config.build.frontend_dist, "../dist");
  EXPECT_EQ(config.bundle.icons.size(), 5u);

  EXPECT_EQ(context.package.name, "Veldrin");
  EXPECT_EQ(context.package.package_name, "veldrin-desktop");
  EXPECT_EQ(context.package.version.major, 0u);
  EXPECT_EQ(context.package.version.minor, 2u);
  EXPECT_EQ(context.package.version.patch, 0u);
  EXPECT_TRUE(context.package.version.pre_release.empty());

  ASSERT_TRUE(context.assets);
  EXPECT_TRUE(context.assets->get_file("/index.html").has_value());
  EXPECT_EQ(context.permissions.manifests.size(), 10u);
  EXPECT_EQ(context.permissions.table.allowed.size(), 97u);
  EXPECT_FALSE(context.config_folder.empty());
}

TEST(AppContext, LoadsTheWindowIconAtTheSystemSize) {
  AppContext context = build_app_context(make_embedded_assets());
  ASSERT_TRUE(context.window_icon.has_value());
  EXPECT_EQ(context.window_icon->width, 32);
  EXPECT_EQ(context.window_icon->height, 32);
  // Four bytes per pixel: 32 * 32 * 4 = 4096 bytes of RGBA.
  EXPECT_EQ(context.window_icon->rgba.size(), 32u * 32u * 4u);
  // A size between two images is drawn from the larger one.
  auto icon = load_default_window_icon(40);
  ASSERT_TRUE(icon.has_value());
  EXPECT_EQ(icon->width, 40);
}

TEST(SemanticVersion, ReadsOnlyWellFormedVersions) {
  // The part after '-' is the pre-release ("rc.1") and the part after '+' is the build metadata
  // ("build.5"); the three numbers come before them.
  SemanticVersion v = parse_semantic_version("1.20.3-rc.1+build.5");
  EXPECT_EQ(v.major, 1u);
  EXPECT_EQ(v.minor, 20u);
  EXPECT_EQ(v.patch, 3u);
  EXPECT_EQ(v.pre_release, "rc.1");
  EXPECT_EQ(v.build_metadata, "build.5");
  // Each string breaks one rule: too few or too many parts, a non-digit part, a leading zero
  // ("01"), an empty part ("1..3") or a leading sign.
  for (const char* bad : {"", "1", "1.2", "1.2.x", "01.2.3", "1..3", "1.2.3.4", "-1.2.3"}) {
    EXPECT_THROW(parse_semantic_version(bad), std::invalid_argument) << bad;
  }
}

}  // namespace
}  // namespace veldrin_desktop
