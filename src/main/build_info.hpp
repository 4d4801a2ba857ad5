#pragma once

// The facts fixed when the program was built, shown in the page's about box.

#include <map>
#include <string>

namespace veldrin_desktop {

// Nine keys, kept in ascending byte order: company, compiler, copyright, host, profile, target,
// time, version, website.
using BuildInfo = std::map<std::string, std::string>;

BuildInfo build_info();

// A JSON object of strings, in key order.
std::string build_info_to_json(const BuildInfo& info);

}  // namespace veldrin_desktop
