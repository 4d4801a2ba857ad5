/*
 * Gathers the build facts into a sorted map and writes them as a flat JSON object of strings.
 */
#include "main/build_info.hpp"

#include "context/app_version.hpp"
#include "main/build_facts.hpp"
#include "platform/json_writer.hpp"

namespace veldrin_desktop {

BuildInfo build_info() {
  BuildInfo info;
  info.emplace("company", "TARNIS");
  info.emplace("website", build_facts::WEBSITE);
  info.emplace("version", APP_VERSION);
  info.emplace("time", build_facts::TIME);
  info.emplace("target", build_facts::TARGET);
  info.emplace("host", build_facts::HOST);
  info.emplace("profile", build_facts::PROFILE);
  info.emplace("compiler", build_facts::COMPILER);
  info.emplace("copyright", build_facts::COPYRIGHT);
  return info;
}

std::string build_info_to_json(const BuildInfo& info) {
  std::string out;
  out.reserve(128);
  out += '{';
  // The map iterates in key order, so the JSON keys come out sorted whatever the order of the
  // emplace calls above.
  for (const auto& [key, value] : info) {
    // A size above one means a pair already follows the brace, so a comma is needed. The first
    // pair gets none.
    if (out.size() > 1)
      out += ',';
    json_writer::append_string(out, key);
    out += ':';
    json_writer::append_string(out, value);
  }
  out += '}';
  return out;
}

}  // namespace veldrin_desktop
