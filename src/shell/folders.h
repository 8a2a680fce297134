#pragma once
// The program's own folders under the user's data and cache folders hold the database, the web
// storage, attachments and tokens' neighbours: no other local account may read them.
#include <optional>
#include <string>

namespace mivo::shell {

/**
 * Creates `folder` (with its parents) owner-only, and takes the group's and others' rights off one
 * that already exists. The failure text, or nullopt.
 */
std::optional<std::string> make_private_folder(const std::string& folder);

/** Leaves `file` with at most owner read and write, if it exists. The failure text, or nullopt. */
std::optional<std::string> make_private_file(const std::string& file);

/**
 * Flushes a file's contents, or a folder's list of names, to the disk (fsync). A rename is only safe
 * after a power cut once the renamed file and then its folder are synced. The failure text, or nullopt.
 */
std::optional<std::string> sync_to_disk(const std::string& path);

/** Both identifier folders (data and cache) made private at start; failures are logged, start goes on. */
void make_app_folders_private(const std::string& data_base, const std::string& cache_base, const std::string& identifier);

}  // namespace mivo::shell
