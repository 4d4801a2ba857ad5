#include "backend/device.hpp"
#include "backend/texts.hpp"
#include "platform/fill.hpp"
#include "platform/json_reader.hpp"
#include "platform/process.hpp"
#include "platform/text.hpp"

namespace veldrin_desktop {

namespace {
// A plain pointer: two string_views would make an unqualified fill() find std::fill.
constexpr const char* POWERSHELL = "powershell";
}  // namespace

Outcome<std::vector<Device>> list_devices() {
  auto run = run_process(POWERSHELL, {"-NoProfile", "-Command", std::string(LIST_DISKS_SCRIPT)});
  if (!run)
    return fail(fill(texts::ERR_CANNOT_RUN, POWERSHELL, run.error()));
  if (run->exit_code != 0) {
    return fail(fill(texts::ERR_PROGRAM_FAILED, POWERSHELL, decode_utf8_lossy(run->stderr_bytes)));
  }
  auto text = check_utf8(run->stdout_bytes);
  if (!text)
    return fail(std::move(text).error());

  std::vector<Device> devices;
  const std::string_view trimmed = trim_white_space(*text);
  if (trimmed.empty())
    return devices;  // no USB disk attached: PowerShell prints nothing
  auto value = parse_json(trimmed);
  if (!value)
    return fail(std::move(value).error());

  auto take = [&](const nlohmann::json& item) {
    if (auto device = parse_device(item))
      devices.push_back(std::move(*device));
  };
  if (value->is_null())
    return devices;
  if (value->is_array()) {
    for (const auto& item : *value)
      take(item);
  } else {
    take(*value);  // a single disk comes as a bare object
  }
  return devices;
}

}  // namespace veldrin_desktop
