#pragma once
// Where a file the page offers for download is saved: the user's download folder, under the name
// the page gave, never over an existing file.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace mivo::shell {

/**
 * dir / the last component of `suggested` (cleaned of separators, control characters and leading
 * dots; "download" when nothing is left), with " (1)", " (2)" … before the extension while `exists` says it is taken.
 */
std::filesystem::path unique_download_path(const std::filesystem::path& dir, std::string_view suggested,
                                           const std::function<bool(const std::filesystem::path&)>& exists);

/**
 * Why `name` is not a plain file name the page may ask for (empty, a leading ".", a separator or a
 * control character), or nullopt when it is one.
 */
std::optional<std::string> download_name_problem(std::string_view name);

}  // namespace mivo::shell
