#include "shell/services/downloads.h"

#include <glib.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "shell/downloads.h"
#include "shell/ipc.h"

namespace mivo::shell {

std::filesystem::path download_dir() {
  const gchar* dir = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD);
  if (dir && *dir) return dir;
  return std::filesystem::path(g_get_home_dir()) / "Downloads";
}

std::variant<std::filesystem::path, std::string> save_download(const std::filesystem::path& dir, std::string_view suggested,
                                                               std::string_view bytes) {
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (ec) return "建下载目录失败: " + ec.message();
  auto taken = [](const std::filesystem::path& p) {
    std::error_code e;
    return std::filesystem::exists(std::filesystem::symlink_status(p, e));
  };
  // "x" creates or fails: a file that appeared since the name was chosen is never written over.
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::filesystem::path path = unique_download_path(dir, suggested, taken);
    FILE* f = std::fopen(path.c_str(), "wbx");
    if (!f && errno == EEXIST) continue;
    if (!f) return "写文件失败: " + std::string(std::strerror(errno));
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    int why = errno;
    const bool closed = std::fclose(f) == 0;
    if (written && closed) return path;
    if (written) why = errno;
    std::filesystem::remove(path, ec);
    return "写文件失败: " + std::string(std::strerror(why));
  }
  return std::string("写文件失败: 找不到空着的文件名");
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
