#pragma once
// Where a file the page offers for download is saved: the user's download folder, under the name
// the page gave, never over an existing file.
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

namespace mivo::shell {

/**
 * dir / the last component of `suggested` (cleaned of separators and control characters; "download"
 * when nothing is left), with " (1)", " (2)" … before the extension while `exists` says it is taken.
 */
std::filesystem::path unique_download_path(const std::filesystem::path& dir, std::string_view suggested,
                                           const std::function<bool(const std::filesystem::path&)>& exists);

}  // namespace mivo::shell
