#pragma once

// Everything the window shell needs to run this application, fixed at build time.

#include <memory>

#include "context/embedded_assets.hpp"

namespace veldrin_desktop {

struct AppContext;  // defined by the context's own headers (window record, policy, permissions)

AppContext build_app_context(EmbeddedAssets assets);
AppContext context_thread_body(EmbeddedAssets assets);

}  // namespace veldrin_desktop
