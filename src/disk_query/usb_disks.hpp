#pragma once

// The USB disks of this machine as sysfs shows them, and their JSON in the shapes of the disk
// inventory query: nothing for none, a bare object for one, an array for several.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/outcome.hpp"

namespace veldrin_desktop::disk_query {

struct UsbDisk {
  std::string device_node;           // /dev/sdb
  std::optional<std::string> model;  // none when sysfs has no model
  std::uint64_t size_bytes = 0;
};

// Reads <sysfs_root>/block: every block device whose `device` link resolves through a USB bus
// (a path component naming a bus, "usb" and its number) and that holds a medium (size above 0),
// in name order. A folder that cannot be read is an error, "cannot read FOLDER: " and the system
// error text, never an empty list.
Outcome<std::vector<UsbDisk>> read_usb_disks(const std::string& sysfs_root);

// Compact JSON with the keys DeviceID, Model, Size; empty text when there is no disk.
std::string usb_disks_to_json(const std::vector<UsbDisk>& disks);

}  // namespace veldrin_desktop::disk_query
