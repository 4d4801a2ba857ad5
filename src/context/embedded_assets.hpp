#pragma once

// The page files compiled into the executable, each one Brotli stream, with the policy hashes.

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace veldrin_desktop {

struct CspHash {
  enum class Kind { Script, Style };
  Kind kind;
  std::string source;  // "'sha256-" + Base64 digest + "'"
};

struct AssetEntry {
  std::string_view path;
  std::span<const std::uint8_t> stored;  // compressed, constant data of the executable
};

class EmbeddedAssets {
 public:
  EmbeddedAssets(std::vector<AssetEntry> files, std::vector<CspHash> global_hashes,
                 std::vector<std::pair<std::string, std::vector<CspHash>>> page_hashes);

  void prepare_assets() const {}
  std::optional<std::vector<std::uint8_t>> get_file(std::string_view path) const;
  const std::vector<AssetEntry>& list_files() const { return files_; }
  std::vector<CspHash> policy_hashes(std::string_view page_path) const;

 private:
  std::vector<AssetEntry> files_;  // table order
  std::map<std::string_view, std::size_t, std::less<>> index_;
  std::vector<CspHash> global_hashes_;
  std::map<std::string, std::vector<CspHash>, std::less<>> page_hashes_;
};

// The record built from the static tables that the build generated from the page's output.
EmbeddedAssets make_embedded_assets();

}  // namespace veldrin_desktop
