#pragma once

// How the page scheme and the command scheme answer a request of the web view, and which
// requests are addressed to our own local host.

#include <webkit2/webkit2.h>

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace veldrin_desktop::shell::gtk {

// Answers `request` with `status`, `content_type`, `body` and the extra `headers`.
void finish(WebKitURISchemeRequest* request, int status, const char* content_type,
            std::string_view body, const std::vector<std::pair<std::string, std::string>>& headers);

// True when `request` names the host "localhost" with no port.
bool is_local_host(WebKitURISchemeRequest* request);

}  // namespace veldrin_desktop::shell::gtk
