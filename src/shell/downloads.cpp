#include "shell/downloads.h"

namespace mivo::shell {

std::filesystem::path unique_download_path(const std::filesystem::path& dir, std::string_view suggested,
                                           const std::function<bool(const std::filesystem::path&)>& exists) {
  const std::size_t cut = suggested.find_last_of("/\\");
  std::string name;
  for (char c : cut == std::string_view::npos ? suggested : suggested.substr(cut + 1)) {
    if (static_cast<unsigned char>(c) >= 0x20 && c != 0x7f) name += c;
  }
  // The download folder may be the home folder itself, where a dot-file (.xprofile, .bashrc) is run
  // by the session: a name the page gives never becomes one.
  name.erase(0, name.find_first_not_of('.'));
  if (name.empty()) name = "download";
  std::filesystem::path candidate = dir / name;
  const std::size_t dot = name.rfind('.');
  const std::string stem = dot == std::string::npos ? name : name.substr(0, dot);
  const std::string ext = dot == std::string::npos ? "" : name.substr(dot);
  for (int n = 1; exists(candidate) && n < 10000; ++n) candidate = dir / (stem + " (" + std::to_string(n) + ")" + ext);
  return candidate;
}

std::optional<std::string> download_name_problem(std::string_view name) {
  if (name.empty()) return "文件名是空的";
  if (name.front() == '.') return "文件名不能以“.”开头";
  for (char c : name) {
    if (c == '/' || c == '\\') return "文件名里不能有路径";
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return "文件名里不能有控制字符";
  }
  return std::nullopt;
}

}  // namespace mivo::shell
