#include "backend/device.hpp"
#include "backend/disk_query_call.hpp"
#include "platform/json_reader.hpp"
#include "platform/process.hpp"
#include "platform/text.hpp"
#include "texts/format_text.hpp"
#include "texts/texts.hpp"

namespace veldrin_desktop {

Outcome<std::vector<Device>> list_devices() {
  const ChildCall query = disk_query_call();
  auto run = run_process(query.program, query.arguments);
  if (!run)
    return fail(format_text(texts::ERR_CANNOT_RUN, query.program, run.error()));
  if (run->exit_code != 0) {
    return fail(format_text(texts::ERR_PROGRAM_FAILED, query.program,
                            decode_utf8_lossy(run->stderr_bytes)));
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
