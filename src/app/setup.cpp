#include "app/lifecycle.h"
#include "app/migrate.h"
#include "app/tray_menu.h"

namespace mivo {

std::optional<std::string> setup_app(shell::App& app) {
  // Only the tray can fail this step; the migration and the hot key never do.
  migrate_data_dir_on_start(app.context().identity.identifier);
  // The global hot key joins here, before the tray, as its module lands.
  // A tray that cannot be built fails start-up; a missing status-notifier watcher does not.
  return create_tray(app);
}

}  // namespace mivo
