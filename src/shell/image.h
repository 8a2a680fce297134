#pragma once
#include <optional>
#include <string_view>
#include <vector>

namespace mivo::shell {

struct RgbaImage {
  int width = 0;
  int height = 0;
  std::vector<unsigned char> pixels;  // width × height × 4, rows without padding
};

/** Decodes a PNG into straight RGBA; nullopt when the bytes are not a readable PNG. */
std::optional<RgbaImage> decode_png(std::string_view bytes);

}  // namespace mivo::shell
