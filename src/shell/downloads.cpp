#include "shell/downloads.h"

namespace mivo::shell {

std::filesystem::path unique_download_path(const std::filesystem::path& dir, std::string_view suggested,
                                           const std::function<bool(const std::filesystem::path&)>& exists) {
  const std::size_t cut = suggested.find_last_of("/\\");
  std::string name;
  for (char c : cut == std::string_view::npos ? suggested : suggested.substr(cut + 1)) {
    if (static_cast<unsigned char>(c) >= 0x20 && c != 0x7f) name += c;
  }
  if (name.empty() || name == "." || name == "..") name = "download";
  std::filesystem::path candidate = dir / name;
  const std::size_t dot = name.rfind('.');
  const std::string stem = dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
  const std::string ext = dot == std::string::npos || dot == 0 ? "" : name.substr(dot);
  for (int n = 1; exists(candidate) && n < 10000; ++n) candidate = dir / (stem + " (" + std::to_string(n) + ")" + ext);
  return candidate;
}

}  // namespace mivo::shell
