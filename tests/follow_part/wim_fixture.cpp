/*
 * Writes a test part to disk through pwrite at explicit offsets and keeps a copy of every written
 * byte in content_, so tests can compare the follower's output with what the file should hold.
 * Every change (the placeholder header, appends, single-byte overwrites, truncation and the final
 * header) goes to both the file and content_, which keeps the two equal. finish closes a part by
 * appending the two resources and then writing the final header at offset 0.
 */
#include "wim_fixture.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <stdexcept>

namespace veldrin_desktop::follow_part::testing {

namespace {

// Little-endian: byte at + index holds bits 8 * index upward; for example 0x10d00 at width 4 gives
// the bytes 00 0d 01 00.
void put_le(std::string& bytes, std::size_t at, std::uint64_t value, std::size_t width) {
  for (std::size_t index = 0; index < width; ++index)
    bytes[at + index] = static_cast<char>(value >> (8 * index) & 0xff);
}

// A 24-byte resource entry: the size in 7 bytes, the flags byte at 7, the offset at 8, then the
// size again at 16.
void put_resource(std::string& bytes, std::size_t at, const ResourceAt& resource) {
  put_le(bytes, at, resource.size, 7);
  bytes[at + 7] = 0x02;
  put_le(bytes, at + 8, resource.offset, 8);
  put_le(bytes, at + 16, resource.size, 8);
}

}  // namespace

std::string wim_header(const HeaderFields& fields) {
  std::string bytes(208, '\0');
  bytes.replace(0, fields.magic.size(), fields.magic);
  put_le(bytes, 8, fields.header_size, 4);
  put_le(bytes, 12, 0x10d00, 4);
  put_le(bytes, 16, fields.flags, 4);
  put_le(bytes, 40, 1, 2);
  put_le(bytes, 42, 2, 2);
  put_le(bytes, 44, 1, 4);
  put_resource(bytes, 48, fields.blob_table);
  put_resource(bytes, 72, fields.xml_data);
  return bytes;
}

std::string random_bytes(std::size_t count, std::mt19937_64& random) {
  std::string bytes(count, '\0');
  for (char& byte : bytes)
    byte = static_cast<char>(random());
  return bytes;
}

PartWriter::PartWriter(std::string path) : path_(std::move(path)) {
  // O_TRUNC starts each part empty even if the path exists, and O_CLOEXEC keeps this descriptor
  // out of child processes.
  fd_ = ::open(path_.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd_ < 0)
    throw std::runtime_error("cannot create " + path_);
  HeaderFields placeholder;
  placeholder.flags |= WRITE_IN_PROGRESS;
  write_at(0, wim_header(placeholder));
}

PartWriter::~PartWriter() {
  ::close(fd_);
}

void PartWriter::write_at(std::uint64_t at, const std::string& bytes) {
  if (::pwrite(fd_, bytes.data(), bytes.size(), static_cast<off_t>(at)) !=
      static_cast<ssize_t>(bytes.size()))
    throw std::runtime_error("cannot write " + path_);
  // The copy grows first, so a write ending past its end (as append does) extends it, while one
  // inside only replaces bytes.
  if (content_.size() < at + bytes.size())
    content_.resize(at + bytes.size());
  content_.replace(at, bytes.size(), bytes);
}

void PartWriter::append(std::size_t count) {
  write_at(size(), random_bytes(count, random_));
}

void PartWriter::overwrite_byte(std::uint64_t at) {
  // Flipping every bit always gives a different byte; content_.at throws for an offset at or past
  // the size.
  write_at(at, std::string(1, static_cast<char>(~content_.at(at))));
}

void PartWriter::truncate(std::uint64_t size) {
  if (::ftruncate(fd_, static_cast<off_t>(size)) != 0)
    throw std::runtime_error("cannot truncate " + path_);
  // The copy shrinks with the file, so a later append starts at the new end.
  content_.resize(size);
}

void PartWriter::finish() {
  // Each offset is read from size() just before its append, so the blob table sits at the data's
  // end and the XML right after; for a 208-byte header plus 2 MiB, the blob table is at 2097360
  // and the XML at 2097460.
  const ResourceAt blob_table{size(), 100};
  append(blob_table.size);
  const ResourceAt xml_data{size(), 784};
  append(xml_data.size);
  HeaderFields final;
  final.blob_table = blob_table;
  final.xml_data = xml_data;
  write_at(0, wim_header(final));
}

std::string PartWriter::sent_form() const {
  std::string sent = content_;
  // The min keeps a part truncated below 208 bytes at its own length instead of growing it.
  sent.replace(0, std::min<std::size_t>(208, sent.size()), std::min<std::size_t>(208, sent.size()),
               '\0');
  return sent;
}

}  // namespace veldrin_desktop::follow_part::testing
