#pragma once

// How the page scheme and the command scheme answer a request of the web view.

#include <webkit2/webkit2.h>

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace veldrin_desktop::shell::gtk {

// Answers `request` with `status`, `content_type`, `body` and the extra `headers`.
void finish(WebKitURISchemeRequest* request, int status, const char* content_type,
            std::string_view body, const std::vector<std::pair<std::string, std::string>>& headers);

}  // namespace veldrin_desktop::shell::gtk
