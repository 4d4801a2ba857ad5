/*
 * Reads a range of the part again on its own thread and compares its RunningHash digest with the
 * one taken while sending. start hands compare to spawn_thread; result joins that thread and turns
 * an abnormal end into a failure.
 */
#include "follow_part/reread_check.hpp"

#include <algorithm>
#include <vector>

#include "follow_part/read_at.hpp"
#include "follow_part/running_hash.hpp"

namespace veldrin_desktop::follow_part {

namespace {

Outcome<void> compare(int part, const std::string& name, std::uint64_t from, std::uint64_t to,
                      std::uint64_t sent_digest) {
  std::vector<std::byte> buffer(CHUNK_BYTES);
  RunningHash hash;
  for (std::uint64_t at = from; at < to;) {
    // From 208 to 3000000 the reads are 1048576, 1048576, then 902640 bytes.
    const auto wanted = static_cast<std::size_t>(std::min<std::uint64_t>(to - at, CHUNK_BYTES));
    auto count = read_at(part, name, at, std::span(buffer).first(wanted));
    if (!count)
      return fail(std::move(count).error());
    // A short read means the file now ends before what was sent; the failure gives the length
    // reached.
    if (*count < wanted)
      return fail(shrank(name, at + *count, to));
    hash.add(std::span(buffer).first(wanted));
    at += wanted;
  }
  if (hash.digest() != sent_digest)
    return fail(name + " changed after its bytes were sent: bytes " + std::to_string(from) +
                " to " + std::to_string(to) + " read again differ from those sent");
  return {};
}

}  // namespace

Outcome<RereadCheck> RereadCheck::start(int part, std::string name, std::uint64_t from,
                                        std::uint64_t to, std::uint64_t sent_digest) {
  auto thread = spawn_thread(
      {.stack_size = std::nullopt, .name = "reread check"},
      [=, name = std::move(name)] { return compare(part, name, from, to, sent_digest); });
  if (!thread)
    return fail("cannot start the check of what was sent: " + std::move(thread).error());
  return RereadCheck(std::move(thread).value());
}

Outcome<void> RereadCheck::result() && {
  auto ended = std::move(thread_).join();
  // A thread that ended abnormally or gave no value is reported as one failure.
  if (!ended.ended_normally() || !ended.value)
    return fail("the check of what was sent ended abnormally");
  return std::move(*ended.value);
}

}  // namespace veldrin_desktop::follow_part
