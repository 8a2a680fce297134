#include "shell/services/downloads.h"

#include <fcntl.h>
#include <glib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <system_error>
#include <thread>

#include "shell/downloads.h"
#include "shell/ipc.h"

namespace mivo::shell {

std::filesystem::path download_dir() {
  const gchar* dir = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD);
  if (dir && *dir) return dir;
  return std::filesystem::path(g_get_home_dir()) / "Downloads";
}

namespace {

// Every failure names the folder: the user has to find it to mend it.
std::string failure(const char* what, const std::filesystem::path& dir, int error) {
  return std::string(what) + dir.string() + ": " + std::strerror(error);
}

bool write_all(int fd, std::string_view bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) {
      errno = EIO;
      return false;
    }
    done += static_cast<size_t>(n);
  }
  return true;
}

// Fills an open file whole and closes it; errno is kept for the caller when it fails.
bool fill_and_close(int fd, std::string_view bytes) {
  // The file may have been created private to us; the saved one reads like any other download.
  bool ok = write_all(fd, bytes) && ::fchmod(fd, 0644) == 0 && ::fsync(fd) == 0;
  const int error = errno;
  if (::close(fd) != 0 && ok) return false;
  errno = error;
  return ok;
}

// The bytes, on disk, in a hidden file of `dir`; its path, or a failure text (nothing left behind).
std::variant<std::filesystem::path, std::string> write_hidden(const std::filesystem::path& dir, std::string_view bytes) {
  std::string pattern = (dir / ".mivo-download-XXXXXX").string();
  const int fd = g_mkstemp(pattern.data());
  if (fd < 0) return failure("写文件失败: ", dir, errno);
  if (!fill_and_close(fd, bytes)) {
    const int error = errno;
    ::unlink(pattern.c_str());
    return failure("写文件失败: ", dir, error);
  }
  return std::filesystem::path(pattern);
}

bool taken(const std::filesystem::path& p) {
  std::error_code e;
  return std::filesystem::exists(std::filesystem::symlink_status(p, e));
}

// A folder without hard links (FAT, exFAT, some FUSE and SMB mounts): the file is created under its
// own name, exclusively, so it still never replaces one; a failed write removes what it began.
std::variant<std::filesystem::path, std::string> save_exclusively(const std::filesystem::path& dir,
                                                                  std::string_view suggested, std::string_view bytes) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::filesystem::path path = unique_download_path(dir, suggested, taken);
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0 && errno == EEXIST) continue;
    if (fd < 0) return failure("写文件失败: ", dir, errno);
    if (fill_and_close(fd, bytes)) return path;
    const int error = errno;
    ::unlink(path.c_str());
    return failure("写文件失败: ", dir, error);
  }
  return "写文件失败: " + dir.string() + ": 找不到空着的文件名";
}

bool links_unsupported(int error) { return error == EPERM || error == EOPNOTSUPP || error == ENOSYS; }

}  // namespace

std::variant<std::filesystem::path, std::string> save_download(const std::filesystem::path& dir, std::string_view suggested,
                                                               std::string_view bytes) {
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (ec) {
    // The usual way to get here: ~/Downloads is a plain file. Said so, since "File exists" is a riddle.
    std::error_code kind;
    const auto status = std::filesystem::status(dir, kind);
    if (!kind && std::filesystem::exists(status) && !std::filesystem::is_directory(status)) {
      return "建下载目录失败: " + dir.string() + " 是个文件,不是文件夹";
    }
    return "建下载目录失败: " + dir.string() + ": " + ec.message();
  }
  // Written whole under a hidden name first, then linked in: the user never finds a cut-short file
  // under the export's name, and a link never replaces a file that appeared since the name was chosen.
  auto hidden = write_hidden(dir, bytes);
  if (auto* error = std::get_if<std::string>(&hidden)) return *error;
  const std::filesystem::path from = std::get<std::filesystem::path>(hidden);
  std::variant<std::filesystem::path, std::string> outcome = "写文件失败: " + dir.string() + ": 找不到空着的文件名";
  bool exclusively = false;
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::filesystem::path path = unique_download_path(dir, suggested, taken);
    if (::link(from.c_str(), path.c_str()) == 0) {
      outcome = path;
      break;
    }
    if (errno == EEXIST) continue;
    exclusively = links_unsupported(errno);
    outcome = failure("写文件失败: ", dir, errno);
    break;
  }
  std::filesystem::remove(from, ec);
  if (exclusively) return save_exclusively(dir, suggested, bytes);
  return outcome;
}

Service downloads_service() {
  Service s{"downloads"};
  s.handle = [](App&, const std::string& command, Request& request, const ResponderPtr& r) {
    if (command != "save") {
      r->reject("plugin:downloads|" + command + " 在这个版本里还不可用");
      return;
    }
    const std::string* encoded = request.header("x-name");
    if (!request.raw || !encoded) {
      r->reject("保存文件失败: 要按原始字节传,文件名放在 x-name 请求头");
      return;
    }
    gchar* decoded = g_uri_unescape_string(encoded->c_str(), nullptr);
    const std::string name = decoded ? decoded : "";
    g_free(decoded);
    // The page names a file, never a place: a path or a dot-file is refused before anything is written.
    if (auto problem = download_name_problem(name)) {
      r->reject("保存文件失败: " + *problem);
      return;
    }
    // An export can be hundreds of megabytes: written and synced on a worker so the windows keep
    // painting; the responder carries the answer back to the main loop.
    auto work = [dir = download_dir(), name, bytes = std::move(request.bytes), r]() {
      auto outcome = save_download(dir, name, bytes);
      if (auto* error = std::get_if<std::string>(&outcome)) {
        r->reject(*error);  // already says what failed and in which folder
        return;
      }
      r->json(std::get<std::filesystem::path>(outcome).filename().string());
    };
    try {
      std::thread(std::move(work)).detach();
    } catch (const std::system_error&) {
      r->reject("保存文件失败: 没有可用的线程");
    }
  };
  return s;
}

}  // namespace mivo::shell
