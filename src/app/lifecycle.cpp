#include "app/lifecycle.h"

#include "app/tray_menu.h"

namespace mivo {

void on_window_close_requested(shell::Window& window, shell::WindowEvent& event) {
  if (event.kind != shell::WindowEvent::Kind::CloseRequested) return;
  if (window.label() != "main" && window.label() != "mini") return;
  event.prevent_default = true;
  window.hide();
  // Without a tray nothing would be left to bring the window back or to quit with.
  if (window.label() == "main") quit_on_close_without_tray();
}

void show_main_window(shell::App& app) {
  if (shell::Window* main = app.window("main")) {
    main->show();
    main->unminimize();
    main->set_focus();
  }
}

void on_second_instance(shell::App& app, std::vector<std::string>, std::string) { show_main_window(app); }

}  // namespace mivo
