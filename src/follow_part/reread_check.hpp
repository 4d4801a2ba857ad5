#pragma once

// The check that bytes sent before the part was final are what it finally holds: a later wimlib
// might rewrite more than the header at the end. They are read again on a thread of their own, so
// that sending what follows does not wait for it.

#include <cstdint>
#include <string>
#include <utility>

#include "platform/outcome.hpp"
#include "platform/thread.hpp"

namespace veldrin_desktop::follow_part {

class RereadCheck {
 public:
  // Starts hashing bytes [from, to) of the part anew, to be compared with `sent_digest`, the
  // RunningHash digest of the same bytes as they were sent.
  static Outcome<RereadCheck> start(int part, std::string name, std::uint64_t from,
                                    std::uint64_t to, std::uint64_t sent_digest);

  // Waits for the check; fails when the bytes differ or cannot be read again.
  Outcome<void> result() &&;

 private:
  explicit RereadCheck(JoinHandle<Outcome<void>> thread) : thread_(std::move(thread)) {}
  JoinHandle<Outcome<void>> thread_;
};

}  // namespace veldrin_desktop::follow_part
