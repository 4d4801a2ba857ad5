/*
 * Marks clusters in a bitmap split into pages that are allocated on first use, and reports whether
 * a cluster was already marked.
 */
#include "volume_files/cluster_set.hpp"

namespace veldrin_desktop::volume_files {

bool ClusterSet::insert(std::uint32_t cluster) {
  const std::uint32_t page = cluster / kPageBits;
  if (page >= pages_.size())
    pages_.resize(page + 1);
  if (!pages_[page])
    pages_[page] = std::make_unique<Page>();
  // Example: cluster 70000 lies in page 2, in word 70000 % 32768 / 64 = 69, at bit 70000 % 64 =
  // 48.
  std::uint64_t& word = (*pages_[page])[cluster % kPageBits / 64];
  const std::uint64_t bit = std::uint64_t{1} << (cluster % 64);
  if (word & bit)
    return false;
  word |= bit;
  return true;
}

}  // namespace veldrin_desktop::volume_files
