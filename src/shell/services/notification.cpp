/*
 * Answers the page's notification commands by asking and calling the desktop's notification
 * server. `handle` checks the arguments on the calling thread and passes a closure to the
 * executor, which later answers through the responder. In the service built at the end the
 * executor is run_on_worker, so closures may overlap; notify_mutex keeps their libnotify calls
 * apart. A "notify" asks for the server's capabilities first, since they decide how the body is
 * escaped. show_plain_notification goes another way, through show_toast, and does not touch the
 * backend.
 */
#include "shell/services/notification.h"

#include <glib.h>
#include <libnotify/notify.h>

#include <algorithm>
#include <cstdio>
#include <mutex>
#include <system_error>
#include <thread>

#include "shell/gdbus.toast.h"

#include "shell/ipc.h"

namespace mivo::shell {
namespace {

std::mutex notify_mutex;  // libnotify's own state is not thread-safe

/** Starts libnotify once, under the first name that asks. Call with notify_mutex held. */
bool ensure_init(const std::string& app_name) {
  // When a permission query comes first, the library-wide name stays "mivo"; show() therefore sets
  // the product name on each notification itself.
  if (notify_is_initted()) return true;
  return notify_init(app_name.c_str());
}

class LibnotifyBackend final : public NotificationBackend {
 public:
  std::optional<std::vector<std::string>> server_capabilities() override {
    std::lock_guard lock(notify_mutex);
    if (!ensure_init("mivo")) return std::nullopt;
    // The call serves as a test of reachability: its result counts, while the four strings belong
    // to us and are freed unread. A server without capabilities thus gives an empty list, not
    // nullopt.
    gchar *name = nullptr, *vendor = nullptr, *version = nullptr, *protocol = nullptr;
    if (!notify_get_server_info(&name, &vendor, &version, &protocol)) return std::nullopt;
    g_free(name);
    g_free(vendor);
    g_free(version);
    g_free(protocol);
    std::vector<std::string> caps;
    GList* list = notify_get_server_caps();
    for (GList* l = list; l; l = l->next) caps.emplace_back(static_cast<const char*>(l->data));
    g_list_free_full(list, g_free);
    return caps;
  }

  std::optional<std::string> show(const Identity& who, const std::string& title, const std::string& body) override {
    // The mutex is not recursive, so show() must not call server_capabilities() while holding it.
    std::lock_guard lock(notify_mutex);
    if (!ensure_init(who.product_name)) return std::string("无法连接通知服务");
    NotifyNotification* n = notify_notification_new(title.c_str(), body.c_str(), nullptr);
    // The server shows the name to the user; the identifier only finds our desktop entry (icon,
    // per-application settings).
    notify_notification_set_app_name(n, who.product_name.c_str());
    // The new variant is a floating reference that the notification takes over, so it is not
    // released here.
    notify_notification_set_hint(n, "desktop-entry", g_variant_new_string(who.identifier.c_str()));
    GError* error = nullptr;
    const gboolean shown = notify_notification_show(n, &error);
    g_object_unref(n);
    if (shown) return std::nullopt;
    std::string why = error ? error->message : "通知服务没有回应";
    g_clear_error(&error);
    return why;
  }
};

/** Notification text must be valid UTF-8 for D-Bus; anything else is repaired, not refused. */
std::string valid_utf8(const std::string& s) {
  // The explicit length makes an embedded zero byte count as invalid too. Each bad byte becomes
  // U+FFFD: "a", 0xFF, "b" comes out as three characters in five bytes.
  if (g_utf8_validate(s.data(), static_cast<gssize>(s.size()), nullptr)) return s;
  gchar* fixed = g_utf8_make_valid(s.data(), static_cast<gssize>(s.size()));
  std::string out(fixed);
  g_free(fixed);
  return out;
}

std::optional<std::string> show_with(NotificationBackend& backend, const Identity& who, const std::string& title,
                                     const std::string& body) {
  // Repair has to precede escaping, which expects valid UTF-8. The title is repaired but not
  // escaped.
  auto caps = backend.server_capabilities();
  if (!caps) return std::string("没有可用的通知服务");
  return backend.show(who, valid_utf8(title), notification_body(valid_utf8(body), *caps));
}

}  // namespace

std::shared_ptr<NotificationBackend> libnotify_backend() { return std::make_shared<LibnotifyBackend>(); }

std::string notification_body(const std::string& text, const std::vector<std::string>& capabilities) {
  // With "body-markup" the text "5 < 6" gets its "<" replaced by an entity; without it the server
  // would show that entity literally, so the text goes out unchanged.
  if (std::find(capabilities.begin(), capabilities.end(), "body-markup") == capabilities.end()) return text;
  gchar* escaped = g_markup_escape_text(text.c_str(), static_cast<gssize>(text.size()));
  std::string out(escaped);
  g_free(escaped);
  return out;
}

void run_here(std::function<void()> work) { work(); }

void run_on_worker(std::function<void()> work) {
  try {
    // The thread gets a copy of the work, which leaves the original callable in the handler below
    // if no thread starts. Nobody joins a detached thread, so the closure must own whatever it
    // uses.
    std::thread(work).detach();
  } catch (const std::system_error&) {
    work();  // no thread to be had: better late on this one than never
  }
}

NotificationService::NotificationService(Identity who, std::shared_ptr<NotificationBackend> backend,
                                         NotificationExecutor executor)
    : who_(std::move(who)), backend_(std::move(backend)), executor_(std::move(executor)) {}

void NotificationService::handle(const std::string& command, Request& request, const ResponderPtr& r) {
  // The server is asked off the main loop; the answer finds its way back from wherever it is given.
  auto backend = backend_;
  // Both permission commands run the same reachability test and differ just in the form of the
  // answer: a boolean here, a word below.
  if (command == "is_permission_granted") {
    executor_([backend, r] { r->json(backend->server_capabilities().has_value()); });
  } else if (command == "request_permission") {
    executor_([backend, r] { r->json(backend->server_capabilities() ? "granted" : "denied"); });
  } else if (command == "notify") {
    const Json& body = request.json;
    auto title = body.is_object() ? body.find("title") : body.end();
    // The object test stands first, so `title` is not dereferenced when it is merely the end
    // iterator of something else.
    if (!body.is_object() || title == body.end() || !title->is_string() || title->get_ref<const std::string&>().empty()) {
      r->reject("显示通知失败: 缺少标题 title");
      return;
    }
    auto text = body.find("body");
    // A body that is absent or null counts as empty text; any other type than text is refused.
    if (text != body.end() && !text->is_null() && !text->is_string()) {
      r->reject("显示通知失败: 正文 body 要是文本");
      return;
    }
    const std::string message = text != body.end() && text->is_string() ? text->get<std::string>() : "";
    // Everything is captured by value, and not `this`: the work may run after `handle` has
    // returned and the request is gone.
    executor_([backend, r, who = who_, title = title->get<std::string>(), message] {
      if (auto error = show_with(*backend, who, title, message)) {
        r->reject("显示通知失败: " + *error);
        return;
      }
      r->null();
    });
  } else {
    r->reject("plugin:notification|" + command + " 在这个版本里还不可用");
  }
}

void show_plain_notification(const Identity& who, const std::string& title, const std::string& body) {
  ToastRequest notice;
  notice.app_name = who.product_name;
  notice.desktop_entry = who.identifier;
  notice.title = title;
  notice.body = body;
  show_toast(notice, nullptr, [](const std::optional<std::string>& error) {
    if (error) std::fprintf(stderr, "[mivo] notice not shown: %s\n", error->c_str());
  });
}

Service notification_service() {
  // Both callbacks share this cell. It stays empty until init, because the identity comes from the
  // App; a command arriving earlier is rejected.
  auto holder = std::make_shared<std::unique_ptr<NotificationService>>();
  Service s{"notification"};
  s.init = [holder](App& app) {
    *holder = std::make_unique<NotificationService>(app.context().identity, libnotify_backend(), run_on_worker);
  };
  s.handle = [holder](App&, const std::string& command, Request& request, const ResponderPtr& r) {
    if (!*holder) {
      r->reject("通知服务没有启动");
      return;
    }
    (*holder)->handle(command, request, r);
  };
  return s;
}

}  // namespace mivo::shell
