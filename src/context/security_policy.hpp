#pragma once

// The content-security policy of the page, and the two origins of this window shell that it
// names: the page's own origin (where the shell serves the embedded files and local images) and
// the origin of the command bridge.

#include <string_view>

namespace veldrin_desktop {

inline constexpr std::string_view PAGE_SCHEME = "veldrin";
inline constexpr std::string_view PAGE_ORIGIN = "veldrin://localhost";
inline constexpr std::string_view IPC_SCHEME = "ipc";
inline constexpr std::string_view IPC_ORIGIN = "ipc://localhost";

inline constexpr std::string_view CONTENT_SECURITY_POLICY =
    "default-src 'self'; style-src 'self'; script-src 'self'; img-src 'self' asset: "
    "veldrin://localhost; connect-src ipc: ipc://localhost";

}  // namespace veldrin_desktop
