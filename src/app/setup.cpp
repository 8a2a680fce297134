#include "app/hotkey.h"
#include "app/lifecycle.h"
#include "app/migrate.h"
#include "app/tray_menu.h"
#include "shell/services/notification.h"

namespace mivo {

std::optional<std::string> setup_app(shell::App& app) {
  // Only the tray can fail this step; the migration and the hot key never do.
  const shell::Identity who = app.context().identity;
  migrate_data_dir_on_start(who.identifier, [who](const std::string& title, const std::string& body) {
    shell::show_plain_notification(who, title, body);
  });
  setup_hotkey(app);
  // A tray that cannot be built fails start-up; a missing status-notifier watcher does not.
  return create_tray(app);
}

}  // namespace mivo
