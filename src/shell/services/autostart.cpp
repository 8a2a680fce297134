/*
 * Keeps the start-at-login setting as one desktop entry on disk: enabling writes the file,
 * disabling deletes it, and asking reads it again, so no copy of the state is held in memory. On
 * enable the executable path goes through the escaping function into the entry text, and nothing
 * touches the disk if that path cannot be expressed. The service's init builds the object that its
 * handler uses, so commands arriving before init are refused.
 */
#include "shell/services/autostart.h"

#include <glib.h>
#include <glib/gstdio.h>

#include <cerrno>

#include "shell/ipc.h"
#include "shell/services/process.h"

namespace mivo::shell {

std::optional<std::string> desktop_exec_value(const std::string& path) {
  if (path.empty() || !g_utf8_validate(path.data(), static_cast<gssize>(path.size()), nullptr)) return std::nullopt;
  // Inside the quotes of an Exec argument, " ` $ and \ take a backslash; % is a field code unless doubled.
  std::string quoted = "\"";
  for (char c : path) {
    // A line break in the path would end the Exec line early, so control characters are refused.
    // The cast matters where char is signed: UTF-8 bytes from 0x80 up would be negative and count
    // as below 0x20.
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return std::nullopt;
    if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
    if (c == '%') quoted += '%';
    quoted += c;
  }
  quoted += '"';
  // The whole value is then a desktop-entry string, whose own escape character is the backslash.
  std::string value;
  // The path /opt/a$b is "/opt/a\$b" after the first pass and "/opt/a\\$b" after this one; a
  // backslash in the path ends up as four.
  for (char c : quoted) {
    if (c == '\\') value += '\\';
    value += c;
  }
  return value;
}

AutostartService::AutostartService(std::string autostart_dir, std::string entry, std::string app_name, std::string executable)
    : dir_(std::move(autostart_dir)), app_name_(std::move(app_name)), executable_(std::move(executable)) {
  path_ = dir_ + "/" + entry + ".desktop";
}

std::optional<std::string> AutostartService::entry_text(std::string* error) const {
  auto exec = desktop_exec_value(executable_);
  if (!exec) {
    *error = executable_.empty() ? "找不到正在运行的程序文件" : "程序路径不能写进启动项";
    return std::nullopt;
  }
  std::string name;
  // Without its line breaks the name stays on one line and cannot start another key of the entry.
  for (char c : app_name_)
    if (c != '\n' && c != '\r') name += c;
  return "[Desktop Entry]\n"
         "Type=Application\n"
         "Version=1.0\n"
         "Name=" + name + "\n"
         "Exec=" + *exec + " " + kAutostartArgument + "\n"
         "Terminal=false\n"
         "X-GNOME-Autostart-enabled=true\n";
}

bool AutostartService::is_enabled() const {
  GKeyFile* file = g_key_file_new();
  bool on = false;
  if (g_key_file_load_from_file(file, path_.c_str(), G_KEY_FILE_NONE, nullptr)) {
    GError* error = nullptr;
    // GLib returns FALSE for a missing key as well as for a stored false, and only the error tells
    // them apart. It has to be cleared before it is passed to the next call.
    const bool hidden = g_key_file_get_boolean(file, "Desktop Entry", "Hidden", &error) && !error;
    g_clear_error(&error);
    const bool enabled = g_key_file_get_boolean(file, "Desktop Entry", "X-GNOME-Autostart-enabled", &error);
    // A missing or unreadable key leaves the entry on; only a stored false turns it off.
    const bool disabled = !error && !enabled;
    g_clear_error(&error);
    on = g_key_file_has_key(file, "Desktop Entry", "Exec", nullptr) && !hidden && !disabled;
  }
  g_key_file_free(file);
  return on;
}

void AutostartService::handle(const std::string& command, Request&, const ResponderPtr& r) {
  if (command == "is_enabled") {
    r->json(is_enabled());
  } else if (command == "enable") {
    std::string why;
    auto text = entry_text(&why);
    if (!text) {
      r->reject("开启开机自启失败: " + why);
      return;
    }
    if (g_mkdir_with_parents(dir_.c_str(), 0700) != 0) {
      // errno is copied first because building the message may change it.
      const int err = errno;
      r->reject(std::string("开启开机自启失败: ") + g_strerror(err));
      return;
    }
    // g_file_set_contents writes a temporary file and renames it: a reader never sees half an entry.
    GError* error = nullptr;
    if (!g_file_set_contents(path_.c_str(), text->data(), static_cast<gssize>(text->size()), &error)) {
      const std::string message = error->message;
      g_clear_error(&error);
      r->reject("开启开机自启失败: " + message);
      return;
    }
    r->null();
  } else if (command == "disable") {
    // A file that is already gone counts as success, so disabling twice is no error.
    const int err = g_unlink(path_.c_str()) == 0 ? 0 : errno;
    if (err != 0 && err != ENOENT) {
      r->reject(std::string("关闭开机自启失败: ") + g_strerror(err));
      return;
    }
    r->null();
  } else {
    r->reject("plugin:autostart|" + command + " 在这个版本里还不可用");
  }
}

Service autostart_service() {
  // Both lambdas share this holder: init fills the inner pointer later, and the handler sees it
  // through the same shared_ptr.
  auto holder = std::make_shared<std::unique_ptr<AutostartService>>();
  Service s{"autostart"};
  s.init = [holder](App& app) {
    const auto& id = app.context().identity;
    gchar* dir = g_build_filename(g_get_user_config_dir(), "autostart", nullptr);
    *holder = std::make_unique<AutostartService>(dir, id.identifier, id.product_name, running_executable());
    g_free(dir);
  };
  s.handle = [holder](App&, const std::string& command, Request& request, const ResponderPtr& r) {
    if (!*holder) {
      r->reject("开机自启服务没有启动");
      return;
    }
    (*holder)->handle(command, request, r);
  };
  return s;
}

}  // namespace mivo::shell
