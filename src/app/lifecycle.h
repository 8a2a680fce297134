#pragma once
#include <string>
#include <vector>

#include "shell/shell.h"

namespace mivo {

/** Closing "main" or "mini" only hides it: the page keeps its state and timers. */
void on_window_close_requested(shell::Window& window, shell::WindowEvent& event);

/** A second start of the program only brings the running main window forward. */
void on_second_instance(shell::App& app, std::vector<std::string> args, std::string cwd);

/** Shows "main", restores it from minimised and focuses it. */
void show_main_window(shell::App& app);

/** The setup step, run once on the loop thread after both windows exist. */
std::optional<std::string> setup_app(shell::App& app);

/** The whole native start; returns the process exit code. */
int run(int argc, char** argv);

}  // namespace mivo
