#include "shell/gdbus.toast.h"

#include <gio/gio.h>
#include <glib.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <memory>

namespace mivo::shell {
namespace {

constexpr const char* kServer = "org.freedesktop.Notifications";
// The protocol's name for the body click. Servers that list actions in a menu list it too.
constexpr const char* kDefaultAction = "default";
constexpr const char* kBodyLabel = "打开";
constexpr const char* kPath = "/org/freedesktop/Notifications";

// A notification on screen: what its clicks hand back.
struct Live {
  ToastActivated on_activated;
  std::map<std::string, std::string> arguments;  // action key → argument
};

// The session bus as the notifier sees it. Made once and kept (main loop only): the notifications it
// tracks may outlive any window.
struct Notifier {
  GDBusConnection* bus = nullptr;
  std::string owner;               // unique name of the server now on the bus; empty when none
  std::map<guint32, Live> live;    // by the server's notification id
};

Notifier& notifier() {
  static Notifier* n = new Notifier();
  return *n;
}

std::string valid_utf8(const std::string& s) {
  if (g_utf8_validate(s.data(), static_cast<gssize>(s.size()), nullptr)) return s;
  gchar* fixed = g_utf8_make_valid(s.data(), static_cast<gssize>(s.size()));
  std::string out(fixed);
  g_free(fixed);
  return out;
}

void on_signal(GDBusConnection*, const gchar* sender, const gchar*, const gchar*, const gchar* signal,
               GVariant* params, gpointer) {
  Notifier& n = notifier();
  // Only the server itself speaks for its notifications; another peer must not fake a click.
  if (n.owner.empty() || g_strcmp0(sender, n.owner.c_str()) != 0) return;
  const std::string name = signal;
  if (name == "ActionInvoked" && g_variant_is_of_type(params, G_VARIANT_TYPE("(us)"))) {
    guint32 id = 0;
    const gchar* key = nullptr;
    g_variant_get(params, "(u&s)", &id, &key);
    auto it = n.live.find(id);
    if (it == n.live.end()) return;
    auto arg = it->second.arguments.find(key);
    if (arg == it->second.arguments.end() || !it->second.on_activated) return;
    // Copies: the handler may show another toast, which may change the table.
    const ToastActivated handler = it->second.on_activated;
    const std::string argument = arg->second;
    handler(argument);
  } else if (name == "NotificationClosed" && g_variant_is_of_type(params, G_VARIANT_TYPE("(uu)"))) {
    guint32 id = 0, reason = 0;
    g_variant_get(params, "(uu)", &id, &reason);
    n.live.erase(id);
  }
}

void on_server_appeared(GDBusConnection*, const gchar*, const gchar* owner, gpointer) { notifier().owner = owner; }

void on_server_vanished(GDBusConnection*, const gchar*, gpointer) {
  // A server that left closes what it showed; a new one numbers its notifications afresh.
  notifier().owner.clear();
  notifier().live.clear();
}

/** The session bus with the server's signals followed; nullptr with the reason when there is none. */
GDBusConnection* notifier_bus(std::string* error) {
  Notifier& n = notifier();
  if (n.bus) return n.bus;
  GError* e = nullptr;
  // Only the connection to the bus itself is made here (once); the server is never waited on.
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &e);
  if (!bus) {
    *error = std::string("连不上会话总线: ") + (e ? e->message : "");
    g_clear_error(&e);
    return nullptr;
  }
  n.bus = bus;
  for (const char* signal : {"ActionInvoked", "NotificationClosed"}) {
    g_dbus_connection_signal_subscribe(bus, nullptr, kServer, signal, kPath, nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
                                       on_signal, nullptr, nullptr);
  }
  g_bus_watch_name_on_connection(bus, kServer, G_BUS_NAME_WATCHER_FLAGS_NONE, on_server_appeared, on_server_vanished,
                                 nullptr, nullptr);
  return bus;
}

/**
 * The key a button is sent under: a button that does what the body click does becomes the body
 * click itself, so menus list that action once instead of twice under the same label.
 */
std::string action_key(const ToastRequest& r, const ToastButton& b) {
  return !r.body_argument.empty() && b.argument == r.body_argument ? kDefaultAction : b.argument;
}

/** Whether some button already stands for the body click. */
bool body_has_button(const ToastRequest& r) {
  for (const ToastButton& b : r.buttons) {
    if (action_key(r, b) == kDefaultAction) return true;
  }
  return false;
}

// One toast on its way: the request, its handlers, and where it stands.
struct Sending {
  ToastRequest request;
  ToastActivated on_activated;
  ToastShown done;
};

std::string call_error(GError* e) {
  if (g_error_matches(e, G_IO_ERROR, G_IO_ERROR_TIMED_OUT)) {
    return "通知服务 " + std::to_string(kToastTimeoutMs / 1000) + " 秒内没有回应";
  }
  if (e && g_dbus_error_is_remote_error(e)) g_dbus_error_strip_remote_error(e);
  return e ? e->message : "通知服务拒绝了这条通知";
}

void finish(std::unique_ptr<Sending> s, const std::optional<std::string>& error) {
  if (s->done) s->done(error);
}

void on_notified(GObject* source, GAsyncResult* result, gpointer data) {
  std::unique_ptr<Sending> s(static_cast<Sending*>(data));
  GError* e = nullptr;
  GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &e);
  if (!reply) {
    const std::string why = call_error(e);
    g_clear_error(&e);
    finish(std::move(s), why);  // never shown: its handlers go with it
    return;
  }
  guint32 id = 0;
  g_variant_get(reply, "(u)", &id);
  g_variant_unref(reply);
  if (s->on_activated) {
    Live live{s->on_activated, {}};
    for (const ToastButton& b : s->request.buttons) live.arguments[action_key(s->request, b)] = b.argument;
    if (!s->request.body_argument.empty()) live.arguments[kDefaultAction] = s->request.body_argument;
    if (!live.arguments.empty()) notifier().live[id] = std::move(live);
  }
  finish(std::move(s), std::nullopt);
}

void on_caps(GObject* source, GAsyncResult* result, gpointer data) {
  std::unique_ptr<Sending> s(static_cast<Sending*>(data));
  GError* e = nullptr;
  GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &e);
  if (!reply) {
    const std::string why = call_error(e);
    g_clear_error(&e);
    finish(std::move(s), why);
    return;
  }
  std::vector<std::string> caps;
  GVariantIter* it = nullptr;
  g_variant_get(reply, "(as)", &it);
  const gchar* cap = nullptr;
  while (g_variant_iter_next(it, "&s", &cap)) caps.emplace_back(cap);
  g_variant_iter_free(it);
  g_variant_unref(reply);
  auto has = [&](const char* c) { return std::find(caps.begin(), caps.end(), c) != caps.end(); };

  const ToastRequest& r = s->request;
  // The summary is plain text by the protocol; only the body is read as markup, and only by servers
  // that say so. Outside text must never be able to inject markup there.
  const std::string body = has("body-markup") ? escape_markup(valid_utf8(r.body)) : valid_utf8(r.body);
  GVariantBuilder actions;
  g_variant_builder_init(&actions, G_VARIANT_TYPE("as"));
  if (s->on_activated) {
    // Without the "actions" capability no button can be reported back; the body click is still asked
    // for, which servers that cannot show buttons may still honour.
    const bool buttons = has("actions");
    if (buttons) {
      for (const ToastButton& b : r.buttons) {
        g_variant_builder_add(&actions, "s", valid_utf8(action_key(r, b)).c_str());
        g_variant_builder_add(&actions, "s", valid_utf8(b.label).c_str());
      }
    }
    if (!r.body_argument.empty() && !(buttons && body_has_button(r))) {
      g_variant_builder_add(&actions, "s", kDefaultAction);
      g_variant_builder_add(&actions, "s", kBodyLabel);
    }
  }
  GVariantBuilder hints;
  g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
  g_variant_builder_add(&hints, "{sv}", "urgency", g_variant_new_byte(r.critical ? 2 : 1));
  g_variant_builder_add(&hints, "{sv}", "desktop-entry", g_variant_new_string(valid_utf8(r.desktop_entry).c_str()));
  if (r.sound) {
    g_variant_builder_add(&hints, "{sv}", "sound-name", g_variant_new_string("message-new-instant"));
  } else {
    g_variant_builder_add(&hints, "{sv}", "suppress-sound", g_variant_new_boolean(TRUE));
  }
  g_variant_builder_add(&hints, "{sv}", "sender-pid", g_variant_new_int64(getpid()));
  GVariant* params = g_variant_new("(susss@as@a{sv}i)", valid_utf8(r.app_name).c_str(), 0u, "",
                                   valid_utf8(r.title).c_str(), body.c_str(), g_variant_builder_end(&actions),
                                   g_variant_builder_end(&hints), -1);
  g_dbus_connection_call(G_DBUS_CONNECTION(source), kServer, kPath, kServer, "Notify", params, G_VARIANT_TYPE("(u)"),
                         G_DBUS_CALL_FLAGS_NONE, kToastTimeoutMs, nullptr, on_notified, s.release());
}

gboolean run_work(gpointer data) {
  auto* work = static_cast<std::function<void()>*>(data);
  (*work)();
  return G_SOURCE_REMOVE;
}

void free_work(gpointer data) { delete static_cast<std::function<void()>*>(data); }

}  // namespace

std::string escape_markup(std::string_view text) {
  gchar* escaped = g_markup_escape_text(text.data(), static_cast<gssize>(text.size()));
  std::string out(escaped);
  g_free(escaped);
  return out;
}

void show_toast(const ToastRequest& request, ToastActivated on_activated, ToastShown done) {
  std::string error;
  GDBusConnection* bus = notifier_bus(&error);
  if (!bus) {
    if (done) done(error);
    return;
  }
  auto* s = new Sending{request, std::move(on_activated), std::move(done)};
  g_dbus_connection_call(bus, kServer, kPath, kServer, "GetCapabilities", nullptr, G_VARIANT_TYPE("(as)"),
                         G_DBUS_CALL_FLAGS_NONE, kToastTimeoutMs, nullptr, on_caps, s);
}

size_t live_toasts() { return notifier().live.size(); }

void run_on_main_loop(std::function<void()> work) {
  auto* data = new std::function<void()>(std::move(work));
  GMainContext* main = g_main_context_default();
  if (gettid() == getpid()) {  // the process's first thread, the one that runs the loop
    g_main_context_invoke_full(main, G_PRIORITY_DEFAULT, run_work, data, free_work);
    return;
  }
  // Not g_main_context_invoke from other threads: whenever the loop does not hold the context (before
  // it starts, after it ends, between two iterations of a hand-driven loop) that runs the work right
  // here, on the calling thread, where nothing toolkit-side may be touched. Queue it instead.
  GSource* source = g_idle_source_new();
  g_source_set_priority(source, G_PRIORITY_DEFAULT);
  g_source_set_callback(source, run_work, data, free_work);
  g_source_attach(source, main);
  g_source_unref(source);
}

}  // namespace mivo::shell
