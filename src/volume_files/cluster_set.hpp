#pragma once

// The clusters already taken by a file or folder. Every cluster may be taken once: a chain that
// loops, two files that share clusters and a folder inside itself all show as a cluster met again,
// and no cluster is ever followed twice, which bounds the work on any volume. The bits live in
// pages made when first touched, so memory follows the clusters in use, not the volume's size.

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

namespace veldrin_desktop::volume_files {

class ClusterSet {
 public:
  // False when the cluster was taken already.
  bool insert(std::uint32_t cluster);

 private:
  static constexpr std::uint32_t kPageBits = 1 << 15;
  using Page = std::array<std::uint64_t, kPageBits / 64>;
  std::vector<std::unique_ptr<Page>> pages_;
};

}  // namespace veldrin_desktop::volume_files
