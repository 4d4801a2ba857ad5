#pragma once

// WIM headers laid out as wimlib writes them, and a part written the way wimlib writes one: a
// placeholder header, the data, the blob table and the XML data, then the final header over the
// placeholder as the last write. Its bytes are random, so that a misplaced or stale byte shows.

#include <cstdint>
#include <random>
#include <string>

namespace veldrin_desktop::follow_part::testing {

inline constexpr std::uint32_t WRITE_IN_PROGRESS = 0x40;

struct ResourceAt {
  std::uint64_t offset = 0;
  std::uint64_t size = 0;
};

struct HeaderFields {
  std::string magic = std::string("MSWIM\0\0\0", 8);
  std::uint32_t header_size = 208;
  // Spanned and reparse fix, as in a real part.
  std::uint32_t flags = 0x88;
  ResourceAt blob_table;
  ResourceAt xml_data;
};

// 208 bytes; each resource's flags byte set as wimlib sets it for metadata (0x02).
std::string wim_header(const HeaderFields& fields);

// Random bytes, the same for the same seed.
std::string random_bytes(std::size_t count, std::mt19937_64& random);

class PartWriter {
 public:
  // Creates the part, holding the placeholder header alone.
  explicit PartWriter(std::string path);
  ~PartWriter();
  PartWriter(const PartWriter&) = delete;
  PartWriter& operator=(const PartWriter&) = delete;

  void append(std::size_t count);
  void overwrite_byte(std::uint64_t at);
  void truncate(std::uint64_t size);
  // The blob table and the XML data, then the final header.
  void finish();

  std::uint64_t size() const { return content_.size(); }
  // What the follower is to send: the part, its header as zeros.
  std::string sent_form() const;

 private:
  void write_at(std::uint64_t at, const std::string& bytes);

  std::string path_;
  int fd_ = -1;
  std::string content_;
  std::mt19937_64 random_{208};
};

}  // namespace veldrin_desktop::follow_part::testing
