/*
 * Lists the attached disks by running the platform's disk query program and passing its standard
 * output to the disk list parser.
 */
#include "backend/device.hpp"
#include "backend/disk_list_parser.hpp"
#include "backend/disk_query_call.hpp"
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
  // A nonzero exit is reported with the program's error output, decoded lossily rather than as
  // strict UTF-8.
  if (run->exit_code != 0) {
    return fail(format_text(texts::ERR_PROGRAM_FAILED, query.program,
                            decode_utf8_lossy(run->stderr_bytes)));
  }
  return parse_disk_list(run->stdout_bytes);
}

}  // namespace veldrin_desktop
