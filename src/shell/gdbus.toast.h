#pragma once
// Desktop notifications through the freedesktop notification server, spoken to over GDBus with
// asynchronous calls and a timeout, so a slow or hung server never holds up the windows: two text
// lines, buttons that carry an argument, a body click, urgency and sound. Also the one way for worker
// threads to get work done on the main loop, since nothing toolkit-side may be touched off it.
#include <cstddef>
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
  // Handed back when the body itself is clicked. A button with the same argument is sent as the body
  // click's own action, so a server's menu shows it once; without one the body click reads "打开".
  std::string body_argument;
  bool critical = false;      // stays until dismissed
  bool sound = false;         // false asks the server to stay silent
};

/** Called on the main loop with the clicked button's argument, or the body argument. */
using ToastActivated = std::function<void(const std::string& argument)>;

/** Called on the main loop once: nullopt when the server took the notification, else the reason. */
using ToastShown = std::function<void(const std::optional<std::string>& error)>;

/** How long the server may take to answer each call before the toast counts as failed. */
constexpr int kToastTimeoutMs = 5000;

/**
 * Sends the notification and returns at once; `done` learns how it went (no server, a refusal, or no
 * answer within kToastTimeoutMs). Must be called on the main loop. A body click is offered only when
 * `body_argument` is set. The click handlers live until the server reports the notification closed,
 * the server leaves the bus, or the notification could not be shown.
 */
void show_toast(const ToastRequest& request, ToastActivated on_activated, ToastShown done);

/** Notifications shown whose clicks are still awaited (the server has not closed them). */
size_t live_toasts();

/** Escapes text for notification body markup (&, <, >, ' and "). */
std::string escape_markup(std::string_view text);

/** Runs `work` on the main thread's loop: at once when called on the main thread, queued from any other. */
void run_on_main_loop(std::function<void()> work);

}  // namespace mivo::shell
