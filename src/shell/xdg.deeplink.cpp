#include "shell/xdg.deeplink.h"

#include <glib.h>
#include <glib/gstdio.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace mivo::shell {

std::string desktop_entry_text(const std::string& product, const std::string& exe, const std::vector<std::string>& schemes) {
  // Exec quoting per the desktop entry rules: the path in double quotes, with \ " ` $ escaped and a
  // literal % doubled (a single one would start a field code).
  std::string quoted = "\"";
  for (char c : exe) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += "\\\\";
    if (c == '%') quoted += '%';
    quoted += c;
  }
  quoted += "\"";
  std::string mime;
  for (const auto& s : schemes) mime += "x-scheme-handler/" + s + ";";
  return "[Desktop Entry]\nType=Application\nName=" + product + "\nExec=" + quoted +
         " %u\nIcon=" + product + "\nTerminal=false\nNoDisplay=true\nMimeType=" + mime + "\n";
}

Service deep_link_service() {
  Service s{"deep-link"};
  s.init = [](App& app) {
    const auto& ctx = app.context();
    std::vector<std::string> schemes;
    if (ctx.service_settings.contains("deep-link")) {
      for (const auto& v : ctx.service_settings["deep-link"]["desktop"]["schemes"]) schemes.push_back(v.get<std::string>());
    }
    char exe[4096];
    const ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (n <= 0 || schemes.empty()) return;
    exe[n] = '\0';
    namespace fs = std::filesystem;
    const fs::path dir = fs::path(g_get_user_data_dir()) / "applications";
    const fs::path file = dir / (ctx.identity.identifier + ".desktop");
    const std::string text = desktop_entry_text(ctx.identity.product_name, exe, schemes);
    std::error_code ec;
    fs::create_directories(dir, ec);
    // Written whole or not at all: a half-written entry would break the desktop's handler lookup.
    GError* err = nullptr;
    if (!g_file_set_contents(file.c_str(), text.c_str(), static_cast<gssize>(text.size()), &err)) {
      g_warning("[deep-link] 登记 mivo 链接失败: %s", err->message);
      g_error_free(err);
    }
  };
  return s;
}

}  // namespace mivo::shell
