#pragma once
// Plain desktop notifications through the freedesktop notification server (libnotify). Such servers
// ask no permission: "granted" means a server is there to show them.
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
  /** Shows one notification as given (already escaped as needed); an error text, or nullopt when shown. */
  virtual std::optional<std::string> show(const std::string& app_id, const std::string& title, const std::string& body) = 0;
};

/** The session's notification server through libnotify. */
std::shared_ptr<NotificationBackend> libnotify_backend();

/**
 * What to send for `text` as a notification body: escaped for Pango markup when the server reads
 * markup in bodies ("body-markup"), as it is otherwise. Titles are plain text for every server.
 */
std::string notification_body(const std::string& text, const std::vector<std::string>& capabilities);

class NotificationService {
 public:
  NotificationService(std::string app_id, std::shared_ptr<NotificationBackend> backend);
  /** is_permission_granted / request_permission / notify {title, body, extra?}. */
  void handle(const std::string& command, Request& request, const ResponderPtr& responder);

 private:
  std::string app_id_;
  std::shared_ptr<NotificationBackend> backend_;
};

/**
 * Shows a plain notice (title, body) under `app_id`, for the native side's own notices (a failed
 * data-folder move, the hot key). Returns false when it could not be shown; the reason goes to stderr.
 */
bool show_plain_notification(const std::string& app_id, const std::string& title, const std::string& body);

/** The "notification" service, under the application's identifier. */
Service notification_service();

}  // namespace mivo::shell
