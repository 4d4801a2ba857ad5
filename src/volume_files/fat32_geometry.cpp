/*
 * Checks a FAT32 boot sector's parameter block field by field. When every check passes, it derives
 * the volume and cluster sizes, the byte offsets of the FAT in use and of cluster 2, and the
 * highest cluster that can be reached. Each failed check returns one line naming the offending
 * values. Nothing past the 512 bytes passed in is read.
 */
#include "volume_files/fat32_geometry.hpp"

#include <algorithm>
#include <bit>
#include <string>

#include "volume_files/little_endian.hpp"

namespace veldrin_desktop::volume_files {

namespace {

// Cluster numbers from 0x0FFFFFF7 on mark bad clusters and chain ends.
constexpr std::uint32_t kHighestCluster = 0x0FFFFFF6;

}  // namespace

Outcome<Fat32Geometry> read_fat32_geometry(
    std::span<const std::byte, kBootSectorBytes> boot_sector) {
  const auto sector = std::span<const std::byte>(boot_sector);
  // Bytes 510 and 511 hold 55 AA, which reads little-endian as 0xAA55.
  if (le16(sector, 510) != 0xAA55)
    return fail("no FAT32 volume: its boot sector lacks the signature 55 AA");
  const std::uint32_t sector_bytes = le16(sector, 11);
  // has_single_bit turns away sizes that are not powers of two, such as 1000.
  if (sector_bytes < 512 || sector_bytes > 4096 || !std::has_single_bit(sector_bytes))
    return fail("no FAT32 volume: its boot sector gives " + std::to_string(sector_bytes) +
                " bytes per sector");
  const std::uint32_t cluster_sectors = le8(sector, 13);
  if (cluster_sectors == 0 || !std::has_single_bit(cluster_sectors))
    return fail("no FAT32 volume: its boot sector gives " + std::to_string(cluster_sectors) +
                " sectors per cluster");
  // Offset 17 is the root folder's entry count and offset 22 the 16-bit FAT size; FAT32 leaves
  // both zero.
  if (le16(sector, 17) != 0 || le16(sector, 22) != 0)
    return fail(
        "no FAT32 volume: its boot sector has a fixed root folder or a 16-bit FAT size, "
        "as FAT12 and FAT16 do");
  const std::uint32_t reserved_sectors = le16(sector, 14);
  const std::uint32_t fat_count = le8(sector, 16);
  const std::uint32_t fat_sectors = le32(sector, 36);
  if (reserved_sectors == 0 || fat_count == 0 || fat_sectors == 0)
    return fail("no FAT32 volume: its boot sector gives " + std::to_string(reserved_sectors) +
                " reserved sectors and " + std::to_string(fat_count) + " FATs of " +
                std::to_string(fat_sectors) + " sectors");
  // Offset 42 holds the version with its minor byte first, so the message prints byte 43 before
  // byte 42.
  if (le16(sector, 42) != 0)
    return fail("no FAT32 volume this program reads: its boot sector gives FAT32 version " +
                std::to_string(le8(sector, 43)) + "." + std::to_string(le8(sector, 42)));
  // Bit 7 of the flags says that only one FAT is kept up to date, the one in bits 0 to 3.
  const std::uint32_t flags = le16(sector, 40);
  // Flags 0x83 select FAT 3; without bit 7 the FATs are mirrored and the first one is read.
  const std::uint32_t fat_in_use = (flags & 0x80) ? (flags & 0x0F) : 0;
  if (fat_in_use >= fat_count)
    return fail("no FAT32 volume: its boot sector names FAT " + std::to_string(fat_in_use) +
                " of " + std::to_string(fat_count) + " as the one in use");

  // The 16-bit total at offset 19 is used when it is nonzero, and the 32-bit one at offset 32
  // otherwise.
  const std::uint64_t total_sectors = le16(sector, 19) != 0 ? le16(sector, 19) : le32(sector, 32);
  const std::uint64_t data_sector = reserved_sectors + std::uint64_t{fat_count} * fat_sectors;
  // At least one whole cluster must follow the FATs, which also keeps the subtraction below from
  // wrapping.
  if (total_sectors < data_sector + cluster_sectors)
    return fail("no FAT32 volume: its " + std::to_string(total_sectors) +
                " sectors hold no cluster after the FATs' " + std::to_string(data_sector));

  Fat32Geometry geometry;
  geometry.volume_bytes = total_sectors * sector_bytes;
  geometry.cluster_bytes = cluster_sectors * sector_bytes;
  geometry.fat_offset = (reserved_sectors + std::uint64_t{fat_in_use} * fat_sectors) * sector_bytes;
  geometry.data_offset = data_sector * sector_bytes;
  // A cluster counts only when the volume holds it whole and the FAT has an entry for it; a FAT
  // with room to spare is common, and the clusters past its entries cannot be reached.
  const std::uint64_t clusters = (total_sectors - data_sector) / cluster_sectors;
  // Each FAT32 entry takes 4 bytes and entries 0 and 1 are reserved, so fewer than 3 entries leave
  // none for a data cluster.
  const std::uint64_t fat_entries = std::uint64_t{fat_sectors} * sector_bytes / 4;
  if (fat_entries < 3)
    return fail("no FAT32 volume: its FAT of " + std::to_string(fat_sectors) +
                " sectors has no entry for a cluster");
  // Example: 1000 whole clusters and a FAT of 600 entries give min(1001, 599, kHighestCluster) =
  // 599, because clusters are numbered from 2.
  geometry.last_cluster = static_cast<std::uint32_t>(
      std::min({clusters + 1, fat_entries - 1, std::uint64_t{kHighestCluster}}));
  geometry.root_cluster = le32(sector, 44);
  if (geometry.root_cluster < 2 || geometry.root_cluster > geometry.last_cluster)
    return fail("no FAT32 volume: its root folder starts at cluster " +
                std::to_string(geometry.root_cluster) + ", outside its clusters 2 to " +
                std::to_string(geometry.last_cluster));
  return geometry;
}

}  // namespace veldrin_desktop::volume_files
