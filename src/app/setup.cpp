#include "app/lifecycle.h"
#include "app/migrate.h"

namespace mivo {

std::optional<std::string> setup_app(shell::App& app) {
  // Only the tray can fail this step; the migration and the hot key never do.
  migrate_data_dir_on_start(app.context().identity.identifier);
  // The global hot key and the tray join here as their modules land.
  return std::nullopt;
}

}  // namespace mivo
