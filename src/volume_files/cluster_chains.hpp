#pragma once

// The volume's cluster chains as its FAT links them. Each cluster is taken by the first chain
// that reaches it; a chain that reaches a taken cluster loops or shares clusters with another, and
// either is a fault. Failures say what is wrong with a chain without naming its file, which the
// caller does.

#include <cstdint>

#include "platform/outcome.hpp"
#include "volume_files/cluster_set.hpp"
#include "volume_files/fat32_geometry.hpp"
#include "volume_files/volume_bytes.hpp"

namespace veldrin_desktop::volume_files {

class ClusterChains {
 public:
  // Both must outlive this object.
  ClusterChains(VolumeBytes& volume, const Fat32Geometry& geometry);

  // Takes `first`, the first cluster of a chain.
  Outcome<void> take_first(std::uint32_t first);
  // Takes and returns the cluster that follows `cluster`, number `index` (from 0) of the chain
  // that starts at `first`; 0 when `cluster` ends the chain.
  Outcome<std::uint32_t> take_next(std::uint32_t first, std::uint64_t index, std::uint32_t cluster);

 private:
  Outcome<std::uint32_t> fat_entry(std::uint32_t cluster);
  // Whether `cluster` is one of the first `count` clusters of the chain that starts at `first`.
  bool chain_holds(std::uint32_t first, std::uint64_t count, std::uint32_t cluster);

  VolumeBytes& volume_;
  const Fat32Geometry& geometry_;
  ClusterSet taken_;
};

}  // namespace veldrin_desktop::volume_files
