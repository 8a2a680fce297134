/*
 * Creates owner-only folders, strips excess rights from existing paths and flushes paths to disk.
 * The folder and the file route both end in one helper that masks the mode. Failures travel up as
 * errno text with the path; the start-up loop prints them and goes on to the next folder.
 */
#include "shell/folders.h"

#include <glib.h>
#include <glib/gstdio.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <iostream>

namespace mivo::shell {
namespace {

// Clears mode bits outside `allowed` and adds none: with 0600 allowed, 0644 becomes 0600 and 0400
// stays 0400. A missing path counts as success.
std::optional<std::string> tighten(const std::string& path, mode_t allowed) {
  struct stat st{};
  if (::lstat(path.c_str(), &st) != 0) {
    if (errno == ENOENT) return std::nullopt;
    return std::string(std::strerror(errno)) + ": " + path;
  }
  // A link is not followed: whatever it points to is not ours to change.
  if (S_ISLNK(st.st_mode)) return std::nullopt;
  const mode_t mode = st.st_mode & 07777;
  if ((mode & ~allowed) == 0) return std::nullopt;
  if (::chmod(path.c_str(), mode & allowed) != 0) return std::string(std::strerror(errno)) + ": " + path;
  return std::nullopt;
}

}  // namespace

std::optional<std::string> make_private_folder(const std::string& folder) {
  if (g_mkdir_with_parents(folder.c_str(), 0700) != 0) return std::string(std::strerror(errno)) + ": " + folder;
  return tighten(folder, 0700);
}

std::optional<std::string> make_private_file(const std::string& file) { return tighten(file, 0600); }

std::optional<std::string> sync_to_disk(const std::string& path) {
  // Read-only, because a folder cannot be opened for writing; a link as the last component makes
  // the open fail.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return std::string(std::strerror(errno)) + ": " + path;
  const bool ok = ::fsync(fd) == 0;
  // Kept before close(), which may overwrite errno.
  const int err = errno;
  ::close(fd);
  if (!ok) return std::string(std::strerror(err)) + ": " + path;
  return std::nullopt;
}

void make_app_folders_private(const std::string& data_base, const std::string& cache_base, const std::string& identifier) {
  for (const std::string& base : {data_base, cache_base}) {
    if (base.empty()) continue;
    gchar* folder = g_build_filename(base.c_str(), identifier.c_str(), nullptr);
    if (auto error = make_private_folder(folder)) std::cerr << "[shell] 数据目录权限没收紧: " << *error << "\n";
    g_free(folder);
  }
}

}  // namespace mivo::shell
