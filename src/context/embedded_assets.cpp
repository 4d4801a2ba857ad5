/*
 * Serves the page files compiled into the executable. A path is looked up in an index over the
 * file table, and its Brotli stream is decompressed afresh on every request. A page's policy
 * hashes are the global ones followed by that page's own.
 */
#include "context/embedded_assets.hpp"

#include <brotli/decode.h>

#include <algorithm>

namespace veldrin_desktop {

EmbeddedAssets::EmbeddedAssets(
    std::vector<AssetEntry> files, std::vector<CspHash> global_hashes,
    std::vector<std::pair<std::string, std::vector<CspHash>>> page_hashes)
    : files_(std::move(files)), global_hashes_(std::move(global_hashes)) {
  // The index maps each path to its table position; for a duplicate path the first entry wins,
  // since map emplace never replaces an existing key.
  for (std::size_t i = 0; i < files_.size(); ++i)
    index_.emplace(files_[i].path, i);
  for (auto& [path, hashes] : page_hashes)
    page_hashes_.emplace(std::move(path), std::move(hashes));
}

std::optional<std::vector<std::uint8_t>> EmbeddedAssets::get_file(std::string_view path) const {
  auto found = index_.find(path);
  if (found == index_.end())
    return std::nullopt;
  std::span<const std::uint8_t> stored = files_[found->second].stored;

  BrotliDecoderState* decoder = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
  if (!decoder)
    return std::nullopt;
  std::vector<std::uint8_t> out;
  std::size_t available_in = stored.size();
  const std::uint8_t* next_in = stored.data();
  BrotliDecoderResult result = BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT;
  while (result == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) {
    std::size_t used = out.size();
    // Output grows in steps of four times the compressed size, at least 4096 bytes: a 2000-byte
    // stream gets 8000 more bytes per step, and the unused tail is cut back after each call.
    out.resize(used + std::max<std::size_t>(stored.size() * 4, 4096));
    std::size_t available_out = out.size() - used;
    std::uint8_t* next_out = out.data() + used;
    result = BrotliDecoderDecompressStream(decoder, &available_in, &next_in, &available_out,
                                           &next_out, nullptr);
    out.resize(out.size() - available_out);
  }
  BrotliDecoderDestroyInstance(decoder);
  // A stream that ends early, carries garbage, or has bytes after its end is not a file.
  if (result != BROTLI_DECODER_RESULT_SUCCESS || available_in != 0)
    return std::nullopt;
  return out;
}

std::vector<CspHash> EmbeddedAssets::policy_hashes(std::string_view page_path) const {
  // Returns a fresh copy with the global hashes first, so a page without hashes of its own gets
  // only the global ones.
  std::vector<CspHash> hashes = global_hashes_;
  auto found = page_hashes_.find(page_path);
  if (found != page_hashes_.end()) {
    hashes.insert(hashes.end(), found->second.begin(), found->second.end());
  }
  return hashes;
}

}  // namespace veldrin_desktop
