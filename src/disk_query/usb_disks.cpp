/*
 * Scans the block devices under a sysfs root, keeping those whose device link resolves through a
 * USB bus folder and that report a nonzero size, and renders them as JSON. read_text and
 * goes_through_usb serve read_usb_disks, which sorts its result; usb_disks_to_json picks the
 * output shape from the count.
 */
#include "disk_query/usb_disks.hpp"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/json_writer.hpp"
#include "platform/system_error.hpp"
#include "platform/text.hpp"

namespace veldrin_desktop::disk_query {

namespace fs = std::filesystem;

namespace {

// Reads the whole file as bytes; no text only when it cannot be opened.
std::optional<std::string> read_text(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in)
    return std::nullopt;
  std::stringstream all;
  all << in.rdbuf();
  return all.str();
}

bool goes_through_usb(const fs::path& device_link) {
  std::error_code error;
  // Resolving follows every symbolic link to the real device path; a device link that is absent or
  // unresolvable counts as not USB.
  const fs::path resolved = fs::canonical(device_link, error);
  if (error)
    return false;
  // The host controller's bus folders are usb1, usb2, ...; other names merely starting with
  // "usb" (a driver's or a gadget's) are no bus.
  for (const auto& part : resolved) {
    const std::string name = part.string();
    // "usb2" passes; "usb" fails on length, and "usbhid" fails because a letter follows the
    // prefix.
    if (name.size() > 3 && name.starts_with("usb") &&
        name.find_first_not_of("0123456789", 3) == std::string::npos) {
      return true;
    }
  }
  return false;
}

}  // namespace

Outcome<std::vector<UsbDisk>> read_usb_disks(const std::string& sysfs_root) {
  std::vector<UsbDisk> disks;
  const fs::path folder = fs::path(sysfs_root) / "block";
  std::error_code error;
  // A failed step leaves the iterator at its end, with the error set.
  for (fs::directory_iterator entries(folder, error); entries != fs::directory_iterator();
       entries.increment(error)) {
    const fs::path block = entries->path();
    if (!goes_through_usb(block / "device"))
      continue;
    auto sectors = read_text(block / "size");
    if (!sectors)
      continue;
    auto count = parse_u64_decimal(trim_white_space(*sectors));
    // sysfs counts 512-byte sectors whatever the device's own sector size.
    if (!count || *count == 0 || *count > UINT64_MAX / 512)
      continue;  // no medium, or unreadable
    UsbDisk disk;
    disk.device_node = "/dev/" + block.filename().string();
    disk.size_bytes = *count * 512;
    if (auto model = read_text(block / "device" / "model")) {
      // Lossy decoding keeps bad bytes from breaking the JSON text; trimming drops surrounding
      // white space.
      const std::string text = decode_utf8_lossy(*model);
      disk.model = std::string(trim_white_space(text));
    }
    disks.push_back(std::move(disk));
  }
  // Disks gathered before a failed step are dropped with the error.
  if (error)
    return fail("cannot read " + folder.string() + ": " + system_error_text(error.value()));
  // String order: /dev/sdaa sorts before /dev/sdb.
  std::sort(disks.begin(), disks.end(),
            [](const UsbDisk& a, const UsbDisk& b) { return a.device_node < b.device_node; });
  return disks;
}

std::string usb_disks_to_json(const std::vector<UsbDisk>& disks) {
  std::string out;
  if (disks.empty())
    return out;
  // One disk gives {"DeviceID":"/dev/sdb","Model":...,"Size":...}; two give the same objects
  // inside brackets, comma-separated.
  if (disks.size() > 1)
    out.push_back('[');
  for (std::size_t i = 0; i < disks.size(); ++i) {
    if (i > 0)
      out.push_back(',');
    out.append("{\"DeviceID\":");
    json_writer::append_string(out, disks[i].device_node);
    out.append(",\"Model\":");
    if (disks[i].model) {
      json_writer::append_string(out, *disks[i].model);
    } else {
      // A disk without a model still gets the Model key, valued null.
      json_writer::append_null(out);
    }
    out.append(",\"Size\":");
    json_writer::append_u64(out, disks[i].size_bytes);
    out.push_back('}');
  }
  if (disks.size() > 1)
    out.push_back(']');
  return out;
}

}  // namespace veldrin_desktop::disk_query
