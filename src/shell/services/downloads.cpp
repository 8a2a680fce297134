#include "shell/services/downloads.h"

#include <glib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>

#include "shell/downloads.h"
#include "shell/ipc.h"

namespace mivo::shell {

std::filesystem::path download_dir() {
  const gchar* dir = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD);
  if (dir && *dir) return dir;
  return std::filesystem::path(g_get_home_dir()) / "Downloads";
}

namespace {

std::string errno_text(const char* what) { return std::string(what) + std::strerror(errno); }

// The bytes, on disk, in a hidden file of `dir`; its path, or a failure text (nothing left behind).
std::variant<std::filesystem::path, std::string> write_hidden(const std::filesystem::path& dir, std::string_view bytes) {
  std::string pattern = (dir / ".mivo-download-XXXXXX").string();
  const int fd = g_mkstemp(pattern.data());
  if (fd < 0) return errno_text("写文件失败: ");
  const std::filesystem::path hidden = pattern;
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  std::optional<std::string> failure;
  if (done < bytes.size()) failure = errno_text("写文件失败: ");
  // The hidden file is private to us while it is written; the saved one reads like any other download.
  else if (::fchmod(fd, 0644) != 0 || ::fsync(fd) != 0) failure = errno_text("写文件失败: ");
  if (::close(fd) != 0 && !failure) failure = errno_text("写文件失败: ");
  if (failure) {
    std::error_code ec;
    std::filesystem::remove(hidden, ec);
    return *failure;
  }
  return hidden;
}

}  // namespace

std::variant<std::filesystem::path, std::string> save_download(const std::filesystem::path& dir, std::string_view suggested,
                                                               std::string_view bytes) {
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (ec) return "建下载目录失败: " + ec.message();
  // Written whole under a hidden name first, then linked in: the user never finds a cut-short file
  // under the export's name, and a link never replaces a file that appeared since the name was chosen.
  auto hidden = write_hidden(dir, bytes);
  if (auto* error = std::get_if<std::string>(&hidden)) return *error;
  const std::filesystem::path from = std::get<std::filesystem::path>(hidden);
  auto taken = [](const std::filesystem::path& p) {
    std::error_code e;
    return std::filesystem::exists(std::filesystem::symlink_status(p, e));
  };
  std::variant<std::filesystem::path, std::string> outcome = std::string("写文件失败: 找不到空着的文件名");
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::filesystem::path path = unique_download_path(dir, suggested, taken);
    if (::link(from.c_str(), path.c_str()) == 0) {
      outcome = path;
      break;
    }
    if (errno != EEXIST) {
      outcome = errno_text("写文件失败: ");
      break;
    }
  }
  std::filesystem::remove(from, ec);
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
    gchar* name = g_uri_unescape_string(encoded->c_str(), nullptr);
    if (!name || !*name) {
      g_free(name);
      r->reject("保存文件失败: 文件名不对");
      return;
    }
    auto outcome = save_download(download_dir(), name, request.bytes);
    g_free(name);
    if (auto* error = std::get_if<std::string>(&outcome)) {
      r->reject("保存文件失败: " + *error);
      return;
    }
    r->json(std::get<std::filesystem::path>(outcome).filename().string());
  };
  return s;
}

}  // namespace mivo::shell
