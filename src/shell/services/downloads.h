#pragma once
// Saving a file the page hands over (an export) into the user's download folder, answered once the
// file is on disk. The page waits for each answer, so it can say which files were written; a download
// the engine starts from a link could be dropped by the next one without the page ever hearing of it.
#include <filesystem>
#include <string>
#include <string_view>
#include <variant>

#include "shell/shell.h"

namespace mivo::shell {

/** The user's download folder: the XDG one, else ~/Downloads. */
std::filesystem::path download_dir();

/**
 * Writes `bytes` as a new file in `dir` (created when missing) under `suggested`, made unique as
 * `unique_download_path` does; never over an existing file, and no partial file is left behind.
 * The path written, or a failure text.
 */
std::variant<std::filesystem::path, std::string> save_download(const std::filesystem::path& dir, std::string_view suggested,
                                                               std::string_view bytes);

/**
 * "downloads": `save`, the file as raw bytes with its name in the header "x-name" (percent-encoded
 * UTF-8); answers the name the file got.
 */
Service downloads_service();

}  // namespace mivo::shell
