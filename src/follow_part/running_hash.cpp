/*
 * Holds an XXH3 64-bit streaming state, created and reset in the constructor and freed by the
 * unique_ptr deleter; add feeds bytes, and digest reads the hash so far without ending it.
 */
#include "follow_part/running_hash.hpp"

#include <xxhash.h>

#include <new>

namespace veldrin_desktop::follow_part {

void RunningHash::Free::operator()(XXH3_state_s* state) const {
  XXH3_freeState(state);
}

RunningHash::RunningHash() : state_(XXH3_createState()) {
  // A failed allocation throws rather than leaving a null state for add and digest.
  if (!state_)
    throw std::bad_alloc();
  XXH3_64bits_reset(state_.get());
}

void RunningHash::add(std::span<const std::byte> bytes) {
  XXH3_64bits_update(state_.get(), bytes.data(), bytes.size());
}

std::uint64_t RunningHash::digest() const {
  return XXH3_64bits_digest(state_.get());
}

}  // namespace veldrin_desktop::follow_part
