// Command calls as the page could send them, through the dispatch entry: the first line is the
// command name, the rest the arguments (JSON when it parses, else a bytes payload). Every call
// the handler takes is answered exactly once before it returns, the argument readers never
// crash, and no job ever starts: the disk query here is a stand-in that lists no disk, so a
// call that passes every argument check is refused with the device changed.

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "backend/job_status.hpp"
#include "main/app_main.hpp"
#include "main/dispatch.hpp"

using namespace veldrin_desktop;

namespace {

shell::StateHandle state;

// The stand-in's folder, removed when the run ends.
struct Folder {
  std::filesystem::path path;
  ~Folder() {
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
  }
} stand_in;

bool is_command(std::string_view name) {
  return name == "list_devices" || name == "job_status" || name == "build_info" ||
         name == "start_job" || name == "pick_image";
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // Only the stand-in is on PATH, so no real disk can ever be listed, let alone written.
  char folder[] = "/tmp/veldrin-fuzz-XXXXXX";
  if (::mkdtemp(folder) == nullptr)
    std::abort();
  stand_in.path = folder;
  const std::filesystem::path query = stand_in.path / "veldrin-disk-query";
  std::ofstream(query) << "#!/bin/sh\nexit 0\n";
  std::filesystem::permissions(query, std::filesystem::perms::owner_all);
  ::setenv("PATH", folder, 1);
  state = make_builder().state();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const auto line_end = input.find('\n');
  const std::string name(input.substr(0, line_end));
  const std::string_view rest =
      line_end == std::string_view::npos ? std::string_view() : input.substr(line_end + 1);
  // Neither reads an argument: one runs the disk query, the other a dialog on its own thread.
  if (name == "list_devices" || name == "pick_image")
    return 0;

  shell::InvokeBody body;
  auto json = nlohmann::json::parse(rest, nullptr, /*allow_exceptions=*/false);
  if (json.is_discarded()) {
    body = std::vector<std::uint8_t>(rest.begin(), rest.end());
  } else {
    body = std::move(json);
  }

  int answers = 0;
  bool ok = false;
  shell::Responder responder([&](bool answered_ok, std::string) {
    ++answers;
    ok = answered_ok;
  });
  const bool taken =
      dispatch_command(shell::CommandCall{name, std::move(body), std::move(responder), state});
  if (taken != is_command(name) || answers != (taken ? 1 : 0))
    std::abort();
  if (name == "start_job" && ok)
    std::abort();  // a job started
  if (name != "start_job" && taken && !ok)
    std::abort();
  if (shell::state_of<Shared>(state).job->lock()->busy)
    std::abort();
  return 0;
}
