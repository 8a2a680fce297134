/*
 * Looks up embedded assets by path and unpacks their Brotli data into a string of the recorded
 * size.
 */
#include "shell/assets.h"

#include <brotli/decode.h>

#include <algorithm>
#include <cstring>

namespace mivo::shell {

const Asset* find_asset(std::string_view path, std::span<const Asset> table) {
  if (path.empty() || path == "/") path = "/index.html";
  // The binary search needs the table sorted bytewise by path. It yields the first entry not below
  // the path, so equality is checked afterwards.
  auto it = std::lower_bound(table.begin(), table.end(), path,
                             [](const Asset& a, std::string_view p) { return std::string_view(a.path) < p; });
  if (it == table.end() || std::string_view(it->path) != path) return nullptr;
  return &*it;
}

std::optional<std::string> asset_bytes(const Asset& asset) {
  std::string out(asset.raw_size, '\0');
  // Passed in as the buffer's capacity and set to the number of bytes decoded; any difference from
  // raw_size counts as failure.
  size_t out_size = asset.raw_size;
  if (asset.raw_size == 0) return out;
  if (BrotliDecoderDecompress(asset.size, asset.data, &out_size, reinterpret_cast<uint8_t*>(out.data())) !=
          BROTLI_DECODER_RESULT_SUCCESS ||
      out_size != asset.raw_size) {
    return std::nullopt;
  }
  return out;
}

}  // namespace mivo::shell
