#pragma once

// Where a FAT32 volume keeps its allocation table and its clusters, from its boot sector.

#include <cstddef>
#include <cstdint>
#include <span>

#include "platform/outcome.hpp"

namespace veldrin_desktop::volume_files {

// The part of the boot sector that holds the BIOS parameter block and the boot signature; it is
// the same whatever the sector size.
inline constexpr std::size_t kBootSectorBytes = 512;

struct Fat32Geometry {
  std::uint64_t volume_bytes = 0;
  std::uint32_t cluster_bytes = 0;
  std::uint64_t fat_offset = 0;   // of the FAT in use
  std::uint64_t data_offset = 0;  // of cluster 2, the first data cluster
  // Data clusters are numbered 2 to last_cluster.
  std::uint32_t last_cluster = 0;
  std::uint32_t root_cluster = 0;

  std::uint64_t cluster_offset(std::uint32_t cluster) const {
    return data_offset + std::uint64_t{cluster - 2} * cluster_bytes;
  }
};

// The geometry of the volume whose boot sector begins with `boot_sector`, or why it is no FAT32
// volume: FAT32 by its parameter block (no fixed root folder, no 16-bit FAT size), whatever its
// number of clusters, since what FAT32 tools write on small volumes has few.
Outcome<Fat32Geometry> read_fat32_geometry(
    std::span<const std::byte, kBootSectorBytes> boot_sector);

}  // namespace veldrin_desktop::volume_files
