#pragma once

// What the page scheme answers for one request, worked out without the web view so that it can
// be checked on its own: the status, the headers (with the page's content-security policy) and
// the file's bytes.

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "context/embedded_assets.hpp"

namespace veldrin_desktop::shell::gtk {

struct PageResponse {
  int status = 200;
  std::string content_type;
  std::vector<std::pair<std::string, std::string>> headers;
  std::vector<std::uint8_t> body;
};

// The asset path for a request path: the folder "/" is the start page, "/index.html"; every
// other path is looked up as it stands.
std::string asset_path_for(std::string_view request_path);

// `policy` with the hashes of `hashes` added to the directive of their kind (a directive that is
// missing starts from the sources of default-src, which it replaces), and with the shell's own
// directives, base-uri, form-action and frame-ancestors, each 'none', where `policy` has none.
std::string page_policy(std::string_view policy, const std::vector<CspHash>& hashes);

// The answer to `uri`: a page file of our own origin, or 404 for any other file or address.
// Every answer carries the policy.
PageResponse answer_page_request(const EmbeddedAssets& assets, std::string_view policy,
                                 std::string_view uri);

}  // namespace veldrin_desktop::shell::gtk
