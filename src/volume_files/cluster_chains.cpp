/*
 * Walks FAT32 cluster chains through the volume's FAT, recording each cluster it hands out in one
 * set so that loops and cross-linked files show up. A caller takes a chain's first cluster with
 * take_first, then calls take_next with that first cluster, the current index and the current
 * cluster until it returns 0.
 */
#include "volume_files/cluster_chains.hpp"

#include <string>

#include "volume_files/little_endian.hpp"

namespace veldrin_desktop::volume_files {

namespace {

// FAT32 entries use their low 28 bits.
constexpr std::uint32_t kEntryBits = 0x0FFFFFFF;
constexpr std::uint32_t kFree = 0;
constexpr std::uint32_t kBad = 0x0FFFFFF7;
constexpr std::uint32_t kFirstEnd = 0x0FFFFFF8;

}  // namespace

ClusterChains::ClusterChains(VolumeBytes& volume, const Fat32Geometry& geometry)
    : volume_(volume), geometry_(geometry) {}

Outcome<void> ClusterChains::take_first(std::uint32_t first) {
  // Clusters 0 and 1 hold no data in FAT32, so a chain must start between 2 and the geometry's
  // last cluster.
  if (first < 2 || first > geometry_.last_cluster)
    return fail("its first cluster " + std::to_string(first) +
                " lies outside the volume's clusters 2 to " +
                std::to_string(geometry_.last_cluster));
  if (!taken_.insert(first))
    return fail("its first cluster " + std::to_string(first) +
                " belongs to another file or folder already");
  return {};
}

Outcome<std::uint32_t> ClusterChains::take_next(std::uint32_t first, std::uint64_t index,
                                                std::uint32_t cluster) {
  auto entry = fat_entry(cluster);
  if (!entry)
    return entry;
  const std::uint32_t next = *entry;
  const std::string at = std::to_string(cluster);
  // Any entry from 0x0FFFFFF8 upward ends the chain, reported as 0, a value that no accepted next
  // cluster can have.
  if (next >= kFirstEnd)
    return 0u;
  if (next == kBad)
    return fail("its cluster chain holds cluster " + at + ", which the FAT marks bad");
  if (next == kFree)
    return fail("its cluster chain holds cluster " + at + ", which the FAT marks free");
  if (next < 2 || next > geometry_.last_cluster)
    return fail("its cluster chain leaves the volume: the FAT links cluster " + at + " to " +
                std::to_string(next));
  // A cluster taken before is told apart by walking this chain's first index+1 clusters: if it is
  // among them the chain loops, otherwise another chain owns it.
  if (!taken_.insert(next)) {
    if (chain_holds(first, index + 1, next))
      return fail("its cluster chain loops: the FAT links cluster " + at + " back to cluster " +
                  std::to_string(next));
    return fail("its cluster chain runs into cluster " + std::to_string(next) +
                ", which belongs to another file or folder already");
  }
  return next;
}

Outcome<std::uint32_t> ClusterChains::fat_entry(std::uint32_t cluster) {
  // Each FAT32 entry is four bytes, so cluster 5's entry starts at fat_offset + 20.
  auto bytes = volume_.at(geometry_.fat_offset + std::uint64_t{cluster} * 4, 4);
  if (!bytes)
    return fail(std::move(bytes).error());
  return le32(std::span<const std::byte>(*bytes, 4), 0) & kEntryBits;
}

bool ClusterChains::chain_holds(std::uint32_t first, std::uint64_t count, std::uint32_t cluster) {
  std::uint32_t at = first;
  for (std::uint64_t i = 0; i < count; ++i) {
    if (at == cluster)
      return true;
    // A read failure answers false, so take_next then reports a clash with another file rather
    // than a loop.
    auto next = fat_entry(at);
    if (!next)
      return false;
    at = *next;
  }
  return false;
}

}  // namespace veldrin_desktop::volume_files
