#pragma once
// Plain desktop notifications through the freedesktop notification server (libnotify). Such servers
// ask no permission: "granted" means a server is there to show them.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "shell/shell.h"

namespace mivo::shell {

class NotificationBackend {
 public:
  virtual ~NotificationBackend() = default;
  /** The server's capabilities, or nullopt when no notification server is reachable. */
  virtual std::optional<std::vector<std::string>> server_capabilities() = 0;
  /**
   * Shows one notification as given (already escaped as needed) under the product's name, pointing at
   * its desktop entry; an error text, or nullopt when shown.
   */
  virtual std::optional<std::string> show(const Identity& who, const std::string& title, const std::string& body) = 0;
};

/** The session's notification server through libnotify. */
std::shared_ptr<NotificationBackend> libnotify_backend();

/**
 * What to send for `text` as a notification body: escaped for Pango markup when the server reads
 * markup in bodies ("body-markup"), as it is otherwise. Titles are plain text for every server.
 */
std::string notification_body(const std::string& text, const std::vector<std::string>& capabilities);

/** Where the service talks to the server: the real one runs each request on a worker thread. */
using NotificationExecutor = std::function<void(std::function<void()> work)>;

/** Runs the work at once, on the calling thread (for backends that never block). */
void run_here(std::function<void()> work);

/** Runs the work on a short-lived worker thread, so a slow server never holds up the main loop. */
void run_on_worker(std::function<void()> work);

class NotificationService {
 public:
  NotificationService(Identity who, std::shared_ptr<NotificationBackend> backend,
                      NotificationExecutor executor = run_here);
  /** is_permission_granted / request_permission / notify {title, body, extra?}. */
  void handle(const std::string& command, Request& request, const ResponderPtr& responder);

 private:
  Identity who_;
  std::shared_ptr<NotificationBackend> backend_;
  NotificationExecutor executor_;
};

/**
 * Shows a plain notice (title, body) under the product's name, for the native side's own notices (a failed
 * data-folder move, the hot key). Sent without waiting for the server (call it on the main loop); a
 * failure is reported on stderr.
 */
void show_plain_notification(const Identity& who, const std::string& title, const std::string& body);

/** The "notification" service, under the application's name. */
Service notification_service();

}  // namespace mivo::shell
