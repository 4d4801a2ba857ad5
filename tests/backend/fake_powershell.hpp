#pragma once

// A fake `powershell` for the device query: it prints given bytes on both outputs and exits with
// a given code. It also keeps its arguments so a test can check the command line.

#include <string>
#include <vector>

#include "backend/device.hpp"
#include "platform/json_writer.hpp"
#include "temp_dir.hpp"

namespace veldrin_desktop::testing {

class FakePowershell {
 public:
  explicit FakePowershell(const TempDir& dir) : dir_(dir) {}

  void answer(const std::string& out, int exit_code = 0, const std::string& err = "") const {
    dir_.write("ps.out", out);
    dir_.write("ps.err", err);
    dir_.write_program("powershell", "printf '%s\\0' \"$@\" > '" + dir_.file("ps.args") +
                                         "'\ncat '" + dir_.file("ps.out") + "'\ncat '" +
                                         dir_.file("ps.err") + "' >&2\nexit " +
                                         std::to_string(exit_code));
  }

  // The query's answer for these disks, as one object each.
  void lists(const std::vector<Device>& devices) const {
    std::string out = "[";
    for (const auto& device : devices) {
      if (out.size() > 1)
        out += ",";
      out += "{\"DeviceID\":";
      json_writer::append_string(out, device.path);
      out += ",\"Model\":";
      json_writer::append_string(out, device.name);
      out += ",\"Size\":" + std::to_string(device.size) + "}";
    }
    answer(out + "]\r\n");
  }

 private:
  const TempDir& dir_;
};

}  // namespace veldrin_desktop::testing
