#include "app/hotkey.h"

#include "app/commands.h"
#include "app/tray_menu.h"
#include "shell/services/notification.h"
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

void on_global_shortcut(shell::App& app, const std::string&, shell::ShortcutState state, uint32_t event_time) {
  if (state != shell::ShortcutState::Pressed) return;
  if (toggle_mini()) toggle_mini()(app, event_time);
}

void setup_hotkey(shell::App& app) {
  const std::string id = app.context().identity.identifier;
  active_hotkey = register_startup_hotkey(*shell::shared_global_shortcuts(), shell::x11_hotkeys_available(),
                                          [&id](const std::string& body) {
                                            shell::show_plain_notification(id, kHotkeyNoticeTitle, body);
                                          });
}

}  // namespace mivo
