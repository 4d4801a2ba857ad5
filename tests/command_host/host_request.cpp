#include "command_host/host_request.hpp"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace veldrin_desktop::host {

namespace {

using Json = nlohmann::json;

Failure bad_request(std::string_view why) {
  return fail("command host: " + std::string(why));
}

// The bytes of `value` exactly as dump() writes them. dump() descends one call per level of
// nesting, and arguments may nest far deeper than the stack allows, so the levels are kept here.
std::string compact_text(const Json& value) {
  struct Level {
    const Json* container;
    Json::const_iterator next;
  };
  std::string out;
  std::vector<Level> levels;
  auto begin = [&](const Json& item) {
    if (item.is_array() || item.is_object()) {
      out += item.is_array() ? '[' : '{';
      levels.push_back({&item, item.begin()});
    } else {
      out += item.dump();
    }
  };
  begin(value);
  while (!levels.empty()) {
    Level& level = levels.back();
    const Json& container = *level.container;
    if (level.next == container.end()) {
      out += container.is_array() ? ']' : '}';
      levels.pop_back();
      continue;
    }
    // A comma goes before every item except the first in its container.
    if (level.next != container.begin())
      out += ',';
    // The iterator is advanced before begin, because begin may push a level and reallocate the
    // vector, which would leave the reference level dangling.
    auto item = level.next++;
    if (container.is_object()) {
      out += Json(item.key()).dump();
      out += ':';
    }
    begin(*item);
  }
  return out;
}

}  // namespace

Outcome<HostRequest> parse_host_request(std::string_view line) {
  // With exceptions off, malformed input gives a discarded value instead of throwing.
  Json request = Json::parse(line, nullptr, /*allow_exceptions=*/false);
  if (request.is_discarded() || !request.is_object()) {
    return bad_request("each input line must be one JSON object");
  }
  auto cmd = request.find("cmd");
  if (cmd == request.end() || !cmd->is_string()) {
    return bad_request("the request has no text \"cmd\"");
  }

  HostRequest parsed{cmd->get<std::string>(), Json::object(),
                     CallSource{PageOrigin::Local, "main", "main"}, DialogAnswer{}};

  // Moved, not copied: a copy descends one call per level of nesting.
  Json args = Json::object();
  if (auto found = request.find("args"); found != request.end())
    args = std::move(*found);

  bool bytes = false;
  if (auto found = request.find("bytes"); found != request.end()) {
    if (!found->is_boolean())
      return bad_request("\"bytes\" must be true or false");
    bytes = found->get<bool>();
  }
  // With bytes set, the body is the arguments' compact JSON text as raw bytes. Otherwise the body
  // is the JSON value itself.
  if (bytes) {
    std::string text = compact_text(args);
    parsed.body = std::vector<std::uint8_t>(text.begin(), text.end());
  } else {
    parsed.body = std::move(args);
  }

  if (auto found = request.find("origin"); found != request.end()) {
    // The value is compared with two texts, so a non-text origin is refused as well.
    if (*found == "local") {
      parsed.source.origin = PageOrigin::Local;
    } else if (*found == "remote") {
      parsed.source.origin = PageOrigin::Remote;
    } else {
      return bad_request("\"origin\" must be \"local\" or \"remote\"");
    }
  }

  if (auto found = request.find("window"); found != request.end()) {
    if (!found->is_string())
      return bad_request("\"window\" must be a text");
    parsed.source.window_label = found->get<std::string>();
    // The webview label always follows the window label.
    parsed.source.webview_label = parsed.source.window_label;
  }

  if (auto found = request.find("answer"); found != request.end()) {
    if (found->is_string()) {
      parsed.dialog_answer.path = found->get<std::string>();
    } else if (!found->is_null()) {
      parsed.dialog_answer.fails = true;
    }
  }
  return parsed;
}

}  // namespace veldrin_desktop::host
