#pragma once

// The VFAT long name of a directory entry, gathered from the long-name entries stored before its
// short entry: the last part first, each carrying its sequence number and the checksum of the
// short name it belongs to.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace veldrin_desktop::volume_files {

// The bits of an entry's attribute byte that, all but the archive and directory bits set, mark
// a long-name entry.
inline constexpr std::uint8_t kLongNameMask = 0x3F;
inline constexpr std::uint8_t kLongNameAttributes = 0x0F;

class LongName {
 public:
  static constexpr std::size_t kEntryBytes = 32;

  // Takes the next long-name entry of the folder. One out of sequence, or with another checksum,
  // spoils the name being gathered; an entry that starts a name starts afresh.
  void add(std::span<const std::byte, kEntryBytes> entry);
  // Forgets the parts gathered: an entry of another kind came between them and their short entry.
  void clear();
  // The long name of the short entry whose name bytes are `short_name`, in UTF-8, and clears the
  // parts. Nothing when they make no valid long name for it: not all parts from the last one down
  // to the first, a checksum that does not match, a name that is empty, too long, not UTF-16, or
  // holds a character Windows forbids in a name (control characters and "*/:<>?\|), or is "." or
  // "..". The caller then uses the short name, as Windows does.
  std::optional<std::string> take(std::span<const std::byte, 11> short_name);

 private:
  static constexpr std::size_t kUnitsPerEntry = 13;
  static constexpr std::size_t kMostEntries = 20;

  std::optional<std::string> decode() const;

  std::array<char16_t, kUnitsPerEntry * kMostEntries> units_{};
  std::size_t parts_ = 0;    // of the name being gathered; 0 when none is
  std::size_t awaited_ = 0;  // the sequence number of the next part; 0 once all are there
  std::uint8_t checksum_ = 0;
};

}  // namespace veldrin_desktop::volume_files
