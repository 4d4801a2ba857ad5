#include "follow_part/follow.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "follow_part/growth_watch.hpp"
#include "follow_part/read_at.hpp"
#include "follow_part/reread_check.hpp"
#include "follow_part/running_hash.hpp"
#include "follow_part/wim_header.hpp"
#include "platform/file.hpp"
#include "platform/system_error.hpp"

namespace veldrin_desktop::follow_part {

namespace {

// The header, then the length: read in that order, a final header makes the length final too.
struct Look {
  WimHeader header{};
  std::uint64_t size = 0;

  bool is_final() const { return is_final_header(header, size); }
  bool operator==(const Look&) const = default;
};

// Chunks sent between two looks at the header while the file still grows: a look is two calls.
constexpr std::size_t LOOK_EVERY_CHUNKS = 16;

Outcome<Look> look_at(int part, const std::string& name) {
  Look look;
  // A part shorter than its header has none yet: zeros stand for what is missing.
  auto count = read_at(part, name, 0, look.header);
  if (!count)
    return fail(std::move(count).error());
  struct stat status {};
  if (::fstat(part, &status) != 0)
    return fail("cannot read the size of " + name + ": " + last_system_error_text());
  look.size = static_cast<std::uint64_t>(status.st_size);
  return look;
}

class Follower {
 public:
  Follower(int part, const std::string& name, int output)
      : part_(part), name_(name), output_(output), buffer_(CHUNK_BYTES) {}

  Outcome<void> run(GrowthWatch& watch) {
    // A part already final needs nothing read again.
    auto first = look_at(part_, name_);
    if (!first)
      return fail(std::move(first).error());
    if (first->is_final())
      final_ = *first;
    bool writer_gone = false;
    while (true) {
      auto count = send_next();
      if (!count)
        return fail(std::move(count).error());
      if (final_ && *count == 0)
        return finish();
      // wimlib mostly finishes a part long before the drive has taken it: looking now and then
      // while sending, rather than only at the file's end, lets the bytes sent so far be read
      // again beside the rest instead of after it, while the drive would wait.
      if (*count > 0 && (final_ || ++chunks_unlooked_ < LOOK_EVERY_CHUNKS))
        continue;
      chunks_unlooked_ = 0;
      auto look = look_at(part_, name_);
      if (!look)
        return fail(std::move(look).error());
      if (look->size < sent_)
        return fail(shrank(name_, look->size, sent_));
      if (look->is_final()) {
        // A read that crossed the header's rewrite could mix both headers; a second one shows.
        auto again = look_at(part_, name_);
        if (!again)
          return fail(std::move(again).error());
        if (*again != *look)
          continue;
        auto started = become_final(*look);
        if (!started)
          return started;
        continue;
      }
      if (*count > 0 || look->size > sent_)
        continue;
      // Looked at once more after the writer went: it may have finished the part and ended
      // between the previous look and the wait.
      if (writer_gone)
        return fail(name_ + ": its writer ended before finishing it, after " +
                    std::to_string(sent_) + " bytes");
      auto wake = watch.wait();
      if (!wake)
        return fail(std::move(wake).error());
      writer_gone = *wake == GrowthWatch::Wake::writer_gone;
    }
  }

 private:
  // Sends what the file holds next, up to the final length once it is known: the count sent, 0 at
  // the file's current end.
  Outcome<std::size_t> send_next() {
    std::span<std::byte> chunk(buffer_);
    if (final_)
      chunk = chunk.first(
          static_cast<std::size_t>(std::min<std::uint64_t>(final_->size - sent_, chunk.size())));
    auto count = read_at(part_, name_, sent_, chunk);
    if (!count)
      return fail(std::move(count).error());
    chunk = chunk.first(*count);
    const std::uint64_t header_left = sent_ < WIM_HEADER_BYTES ? WIM_HEADER_BYTES - sent_ : 0;
    const auto in_header =
        static_cast<std::size_t>(std::min<std::uint64_t>(header_left, chunk.size()));
    std::fill_n(chunk.begin(), in_header, std::byte{0});
    if (!final_)
      sent_before_final_.add(chunk.subspan(in_header));
    if (auto written = write_all(output_, chunk); !written)
      return fail("cannot write to standard output: " + written.error());
    sent_ += chunk.size();
    return chunk.size();
  }

  Outcome<void> become_final(const Look& look) {
    final_ = look;
    if (sent_ <= WIM_HEADER_BYTES)
      return {};
    auto check =
        RereadCheck::start(part_, name_, WIM_HEADER_BYTES, sent_, sent_before_final_.digest());
    if (!check)
      return fail(std::move(check).error());
    check_.emplace(std::move(check).value());
    return {};
  }

  // At the final length, or short of it where the file ended first.
  Outcome<void> finish() {
    auto look = look_at(part_, name_);
    if (!look)
      return fail(std::move(look).error());
    if (look->size < final_->size)
      return fail(name_ + " shrank to " + std::to_string(look->size) +
                  " bytes, short of its final length of " + std::to_string(final_->size));
    if (*look != *final_ || sent_ != final_->size)
      return fail(name_ + " changed after its final header was written: its header or its size " +
                  std::to_string(final_->size) + " is not the same any more");
    if (check_)
      return std::move(*check_).result();
    return {};
  }

  int part_;
  std::string name_;
  int output_;
  std::vector<std::byte> buffer_;
  std::uint64_t sent_ = 0;
  std::size_t chunks_unlooked_ = 0;
  // Of the bytes after the header sent before the part was seen final.
  RunningHash sent_before_final_;
  std::optional<Look> final_;
  std::optional<RereadCheck> check_;
};

}  // namespace

Outcome<void> follow_part(int part, const std::string& name, int writer_pipe, int output) {
  // Before the first read, so that no write after it goes unseen.
  auto watch = GrowthWatch::start(part, writer_pipe);
  if (!watch)
    return fail(std::move(watch).error());
  return Follower(part, name, output).run(*watch);
}

}  // namespace veldrin_desktop::follow_part
