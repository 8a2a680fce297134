#include "app/lifecycle.h"

namespace mivo {

std::optional<std::string> setup_app(shell::App&) {
  // 1. data-folder migration, 2. global hot key, 3. tray icon: each step joins here as its module lands.
  // Only the tray can fail this step; the migration and the hot key never do.
  return std::nullopt;
}

}  // namespace mivo
