#pragma once

// The USB disks attached right now, as the disk inventory lists them.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/outcome.hpp"

namespace veldrin_desktop {

struct Device {
  std::string path;
  std::string name;
  std::uint64_t size = 0;
  bool mounted = false;
};

// The device query, passed to PowerShell as one argument.
inline constexpr std::string_view LIST_DISKS_SCRIPT =
    "Get-CimInstance Win32_DiskDrive | Where-Object { $_.InterfaceType -eq 'USB' } | "
    "Select-Object DeviceID,Model,Size | ConvertTo-Json -Compress";

// Runs a fresh query every call; blocks until the child has ended.
Outcome<std::vector<Device>> list_devices();

std::optional<Device> parse_device(const nlohmann::json& item);

bool device_matches(const Device& listed, std::string_view path, std::string_view name,
                    std::uint64_t size);

void device_to_json(const Device& device, std::string& out);

bool device_still_listed(const std::vector<Device>& devices, const Device& job_device);

}  // namespace veldrin_desktop
