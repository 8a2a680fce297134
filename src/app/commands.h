#pragma once
// The application's own eighteen commands: exact name matching, argument reading in table order, and
// one answer per request.
#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "shell/ipc.h"

namespace mivo {

/** Start-up hot-key outcome: 0 = Alt+Space, 1 = Ctrl+Alt+Space, 2 = none. Written once by the setup step. */
extern std::atomic<uint8_t> active_hotkey;
/** True only after `set_mini_pos` was given exactly "center"; read when the mini bar is placed. */
extern bool mini_center_mode;
/** Focus-toast generation; waiting timer threads compare against it. */
extern std::atomic<uint64_t> focus_generation;

/**
 * Where the desktop commands reach the tray. Empty until the tray stands: the commands then do nothing
 * and answer null, as they do when the tray icon cannot be found.
 */
struct TrayPort {
  std::function<void(const std::optional<std::string>& text, uint32_t count)> set_care;
  std::function<void(const std::vector<std::string>& items)> set_today;
};
TrayPort& tray_port();

/** The eighteen names; anything else (a trailing blank, a capital) is not ours. */
bool is_app_command(std::string_view name);

/** Returns false when the name is not one of ours; otherwise the request is (or will be) answered. */
bool invoke_handler(shell::App& app, shell::Request& request, const shell::ResponderPtr& responder);

/** Resident memory of this process in MiB (VmRSS), or 0 when it cannot be read. */
uint64_t process_memory_mb();

}  // namespace mivo
