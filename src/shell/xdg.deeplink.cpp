#include "shell/xdg.deeplink.h"

#include <gio/gdesktopappinfo.h>
#include <glib.h>
#include <glib/gstdio.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string_view>

#include "shell/assets.h"
#include "shell/services/autostart.h"

namespace mivo::shell {
namespace {

/**
 * Writes `bytes` to `path` whole (GLib's temporary file renamed over it), unless the file already holds
 * exactly them: every start registers the program again, and an unchanged file costs no disk flush.
 */
bool write_if_changed(const std::string& path, std::string_view bytes, GError** err) {
  gchar* old = nullptr;
  gsize length = 0;
  if (g_file_get_contents(path.c_str(), &old, &length, nullptr)) {
    const bool same = std::string_view(old, length) == bytes;
    g_free(old);
    if (same) return true;
  }
  return g_file_set_contents(path.c_str(), bytes.data(), static_cast<gssize>(bytes.size()), err);
}

/** True when the user's mimeapps.list already names `desktop_id` first as the default for `type`. */
bool named_default(const std::string& desktop_id, const std::string& type) {
  gchar* path = g_build_filename(g_get_user_config_dir(), "mimeapps.list", nullptr);
  GKeyFile* list = g_key_file_new();
  bool named = false;
  if (g_key_file_load_from_file(list, path, G_KEY_FILE_NONE, nullptr)) {
    gchar** ids = g_key_file_get_string_list(list, "Default Applications", type.c_str(), nullptr, nullptr);
    named = ids && ids[0] && desktop_id == ids[0];
    g_strfreev(ids);
  }
  g_key_file_free(list);
  g_free(path);
  return named;
}

}  // namespace

std::string desktop_entry_text(const std::string& product, const std::string& exe, const std::vector<std::string>& schemes,
                               const std::string& icon) {
  // The Exec rules (the path in double quotes, \ " ` $ escaped, % doubled), then the string escaping
  // of the entry's own values on top: the same value the autostart entry carries. A path that cannot
  // be written into an entry at all (not UTF-8, control characters) keeps its place as a plain word.
  const std::string quoted = desktop_exec_value(exe).value_or("\"\"");
  std::string mime;
  for (const auto& s : schemes) mime += "x-scheme-handler/" + s + ";";
  return "[Desktop Entry]\nType=Application\nName=" + product + "\nExec=" + quoted +
         " %u\nIcon=" + icon + "\nTerminal=false\nNoDisplay=true\nMimeType=" + mime + "\n";
}

bool install_icons(const std::string& data_dir, const std::string& name) {
  namespace fs = std::filesystem;
  static constexpr std::pair<const char*, const char*> kSizes[] = {
      {"/16x16.png", "16x16"}, {"/32x32.png", "32x32"}, {"/128x128.png", "128x128"}, {"/128x128@2x.png", "256x256"}};
  bool all = true;
  for (const auto& [asset_path, size] : kSizes) {
    const Asset* asset = find_asset(asset_path, embedded_icons());
    const auto bytes = asset ? asset_bytes(*asset) : std::nullopt;
    if (!bytes) {
      all = false;
      continue;
    }
    const fs::path dir = fs::path(data_dir) / "icons" / "hicolor" / size / "apps";
    std::error_code ec;
    fs::create_directories(dir, ec);
    const fs::path file = dir / (name + ".png");
    GError* err = nullptr;
    if (!write_if_changed(file.string(), *bytes, &err)) {
      g_warning("[deep-link] 图标写不进去: %s", err->message);
      g_error_free(err);
      all = false;
    }
  }
  return all;
}

bool set_default_scheme_handler(const std::string& desktop_id, const std::vector<std::string>& schemes) {
  // GLib (and through it xdg-open, browsers and `gio open`) finds a scheme's handler in mimeapps.list
  // and the desktop database, not by reading every entry's MimeType line: name ours the default.
  // Once it is named, later starts leave the list (and GIO's index of every installed entry) alone.
  std::vector<std::string> types;
  for (const auto& scheme : schemes) {
    const std::string type = "x-scheme-handler/" + scheme;
    if (!named_default(desktop_id, type)) types.push_back(type);
  }
  if (types.empty()) return true;
  GDesktopAppInfo* info = g_desktop_app_info_new(desktop_id.c_str());
  if (!info) {
    g_warning("[deep-link] 找不到刚写的桌面文件 %s", desktop_id.c_str());
    return false;
  }
  bool all = true;
  for (const auto& type : types) {
    GError* err = nullptr;
    if (!g_app_info_set_as_default_for_type(G_APP_INFO(info), type.c_str(), &err)) {
      g_warning("[deep-link] 没能把 %s 设为 %s 的默认程序: %s", desktop_id.c_str(), type.c_str(), err->message);
      g_error_free(err);
      all = false;
    }
  }
  g_object_unref(info);
  return all;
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
    // The icon goes in first, so the entry never names one that is not there.
    install_icons(g_get_user_data_dir(), ctx.identity.identifier);
    const std::string text = desktop_entry_text(ctx.identity.product_name, exe, schemes, ctx.identity.identifier);
    std::error_code ec;
    fs::create_directories(dir, ec);
    // Written whole or not at all: a half-written entry would break the desktop's handler lookup.
    GError* err = nullptr;
    if (!write_if_changed(file.string(), text, &err)) {
      g_warning("[deep-link] 登记 mivo 链接失败: %s", err->message);
      g_error_free(err);
      return;
    }
    set_default_scheme_handler(ctx.identity.identifier + ".desktop", schemes);
  };
  return s;
}

}  // namespace mivo::shell
