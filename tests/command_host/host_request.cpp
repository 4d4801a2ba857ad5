#include "command_host/host_request.hpp"

#include <cstdint>
#include <vector>

namespace veldrin_desktop::host {

namespace {

using Json = nlohmann::json;

Failure bad_request(std::string_view why) {
  return fail("command host: " + std::string(why));
}

}  // namespace

Outcome<HostRequest> parse_host_request(std::string_view line) {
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

  Json args = Json::object();
  if (auto found = request.find("args"); found != request.end())
    args = *found;

  bool bytes = false;
  if (auto found = request.find("bytes"); found != request.end()) {
    if (!found->is_boolean())
      return bad_request("\"bytes\" must be true or false");
    bytes = found->get<bool>();
  }
  if (bytes) {
    std::string text = args.dump();
    parsed.body = std::vector<std::uint8_t>(text.begin(), text.end());
  } else {
    parsed.body = std::move(args);
  }

  if (auto found = request.find("origin"); found != request.end()) {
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
