#pragma once

// The policy source of a script's hash, shared by the build-time table writer and its tests.

#include <glib.h>

#include <string>
#include <string_view>

namespace veldrin_desktop {

// "'sha256-" + Base64 of the SHA-256 digest + "'", as a policy source.
inline std::string sha256_source(std::string_view data) {
  GChecksum* checksum = g_checksum_new(G_CHECKSUM_SHA256);
  g_checksum_update(checksum, reinterpret_cast<const guchar*>(data.data()),
                    static_cast<gssize>(data.size()));
  guint8 digest[32];
  gsize length = sizeof digest;
  g_checksum_get_digest(checksum, digest, &length);
  g_checksum_free(checksum);
  gchar* base64 = g_base64_encode(digest, length);
  std::string source = std::string("'sha256-") + base64 + "'";
  g_free(base64);
  return source;
}

}  // namespace veldrin_desktop
