#pragma once
// Desktop notifications (the freedesktop notification service, through libnotify): two text lines,
// buttons that carry an argument, a body click, urgency and sound. Also the one way for worker threads
// to get work done on the main loop, since nothing toolkit-side may be touched off it.
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mivo::shell {

struct ToastButton {
  std::string label;
  std::string argument;  // handed back unchanged when the button is clicked
};

struct ToastRequest {
  std::string app_name;       // the name the notification server shows
  std::string desktop_entry;  // the application id, sent as the "desktop-entry" hint
  std::string title;          // plain text
  std::string body;           // plain text; escaped when the server reads bodies as markup
  std::vector<ToastButton> buttons;
  std::string body_argument;  // handed back when the body itself is clicked
  bool critical = false;      // stays until dismissed
  bool sound = false;         // false asks the server to stay silent
};

/** Called on the main loop with the clicked button's argument, or the body argument. */
using ToastActivated = std::function<void(const std::string& argument)>;

/**
 * Shows the notification; the error text when the notification service cannot be reached or refuses it.
 * Must run on the main loop. The notification is kept alive until the server closes it.
 */
std::optional<std::string> show_toast(const ToastRequest& request, ToastActivated on_activated);

/** The server's capabilities ("actions", "body-markup", …); empty when none can be asked. */
std::vector<std::string> toast_server_caps();

/** Escapes text for notification body markup (&, <, >, ' and "). */
std::string escape_markup(std::string_view text);

/** Runs `work` on the main thread's loop: at once when called on the main thread, queued from any other. */
void run_on_main_loop(std::function<void()> work);

}  // namespace mivo::shell
