#include "shell/libnotify.toast.h"

#include <glib.h>
#include <libnotify/notify.h>
#include <unistd.h>

#include <algorithm>
#include <memory>

namespace mivo::shell {
namespace {

struct ActionHandle {
  ToastActivated on_activated;
  std::string argument;
};

void on_action(NotifyNotification*, char*, gpointer data) {
  auto* handle = static_cast<ActionHandle*>(data);
  if (handle->on_activated) handle->on_activated(handle->argument);
}

void free_action(gpointer data) { delete static_cast<ActionHandle*>(data); }

// The reference taken at show time is dropped once the server reports the notification closed, so
// the action handlers live exactly as long as the notification does.
void on_closed(NotifyNotification* n, gpointer) { g_object_unref(n); }

bool ensure_init(const std::string& app_name) {
  if (notify_is_initted()) return true;
  return notify_init(app_name.c_str());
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

std::vector<std::string> toast_server_caps() {
  std::vector<std::string> out;
  GList* caps = notify_get_server_caps();
  for (GList* c = caps; c; c = c->next) out.emplace_back(static_cast<const char*>(c->data));
  g_list_free_full(caps, g_free);
  return out;
}

std::optional<std::string> show_toast(const ToastRequest& request, ToastActivated on_activated) {
  if (!ensure_init(request.app_name)) return "通知服务无法初始化";
  const std::vector<std::string> caps = toast_server_caps();
  auto has = [&](const char* cap) { return std::find(caps.begin(), caps.end(), cap) != caps.end(); };

  // The summary is plain text by the protocol; only the body is read as markup, and only by servers
  // that say so. Outside text must never be able to inject markup there.
  const std::string body = has("body-markup") ? escape_markup(request.body) : request.body;
  NotifyNotification* n = notify_notification_new(request.title.c_str(), body.c_str(), nullptr);
  notify_notification_set_app_name(n, request.app_name.c_str());
  notify_notification_set_urgency(n, request.critical ? NOTIFY_URGENCY_CRITICAL : NOTIFY_URGENCY_NORMAL);
  notify_notification_set_timeout(n, NOTIFY_EXPIRES_DEFAULT);
  notify_notification_set_hint(n, "desktop-entry", g_variant_new_string(request.desktop_entry.c_str()));
  if (request.sound) {
    notify_notification_set_hint(n, "sound-name", g_variant_new_string("message-new-instant"));
  } else {
    notify_notification_set_hint(n, "suppress-sound", g_variant_new_boolean(TRUE));
  }

  // Without the "actions" capability no button can be reported back; the body click is still asked
  // for, which servers that cannot show buttons may still honour.
  if (has("actions")) {
    for (const ToastButton& b : request.buttons) {
      notify_notification_add_action(n, b.argument.c_str(), b.label.c_str(), on_action,
                                     new ActionHandle{on_activated, b.argument}, free_action);
    }
  }
  notify_notification_add_action(n, "default", "打开", on_action, new ActionHandle{on_activated, request.body_argument},
                                 free_action);

  g_signal_connect(n, "closed", G_CALLBACK(on_closed), nullptr);
  GError* error = nullptr;
  if (!notify_notification_show(n, &error)) {
    std::string why = error ? error->message : "通知服务拒绝了这条通知";
    if (error) g_error_free(error);
    g_object_unref(n);
    return why;
  }
  return std::nullopt;
}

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
