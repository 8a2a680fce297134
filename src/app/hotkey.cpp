#include "app/hotkey.h"

#include <glib.h>

#include <fstream>
#include <system_error>

#include "app/commands.h"
#include "app/tray_menu.h"
#include "shell/services/notification.h"
#include "shell/folders.h"
#include "shell/x11.hotkey.h"

namespace mivo {

uint8_t register_startup_hotkey(shell::GlobalShortcuts& shortcuts, bool grabs_possible,
                                const std::function<void(const std::string& body)>& notice) {
  if (!grabs_possible) {
    notice(kHotkeyUnsupportedNotice);
    return 2;
  }
  if (!shortcuts.register_shortcut(kHotkeyPrimary)) return 0;
  if (!shortcuts.register_shortcut(kHotkeyFallback)) {
    notice(kHotkeyFallbackNotice);
    return 1;
  }
  notice(kHotkeyFailedNotice);
  return 2;
}

bool hotkey_notice_is_news(const std::filesystem::path& file, const std::string& body) {
  std::string last;
  gchar* text = nullptr;
  gsize size = 0;
  // Unreadable (missing, a folder, no rights) counts as never told.
  if (g_file_get_contents(file.c_str(), &text, &size, nullptr)) {
    last.assign(text, size);
    g_free(text);
  }
  if (last == body) return false;
  std::error_code ec;
  std::filesystem::create_directories(file.parent_path(), ec);
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out << body;
  out.close();
  // Left unwritten, the next start does not know it was told and tells again: twice rather than never.
  if (out) shell::make_private_file(file.string());
  return !body.empty();
}

void on_global_shortcut(shell::App& app, const std::string&, shell::ShortcutState state, uint32_t event_time) {
  if (state != shell::ShortcutState::Pressed) return;
  if (toggle_mini()) toggle_mini()(app, event_time);
}

void setup_hotkey(shell::App& app) {
  const std::string id = app.context().identity.identifier;
  std::string notice;
  active_hotkey = register_startup_hotkey(*shell::shared_global_shortcuts(), shell::x11_hotkeys_available(),
                                          [&notice](const std::string& body) { notice = body; });
  // The same fallback on every start is told once: a notification server stacks repeats of it.
  const std::filesystem::path memory = std::filesystem::path(g_get_user_data_dir()) / id / kHotkeyNoticeFile;
  if (hotkey_notice_is_news(memory, notice)) shell::show_plain_notification(app.context().identity, kHotkeyNoticeTitle, notice);
}

}  // namespace mivo
