#include <algorithm>
#include <iostream>
#include <string>

#include "shell/folders.h"
#include "shell/gtk.input_method.h"
#include "shell/gtk.shell.h"
#include "shell/ipc.h"
#include "shell/panic.h"
#include "shell/services/core.h"
#include "shell/services/notification.h"
#include "shell/webkit.scheme.h"

namespace mivo::shell {

Builder& Builder::plugin(Service service) {
  services_.push_back(std::move(service));
  return *this;
}
Builder& Builder::on_second_instance(SecondInstanceHook hook) {
  second_instance_ = std::move(hook);
  return *this;
}
Builder& Builder::setup(SetupHook hook) {
  setup_ = std::move(hook);
  return *this;
}
Builder& Builder::invoke_handler(InvokeHandler handler) {
  invoke_ = std::move(handler);
  return *this;
}
Builder& Builder::on_window_event(WindowEventHook hook) {
  window_event_ = std::move(hook);
  return *this;
}

int Builder::run(Context context, RunOptions options, int argc, char** argv, std::string* error) {
  GtkShell shell(*this, std::move(context), options);
  shell.states_ = states_;
  return shell.run(argc, argv, error);
}

GtkShell::GtkShell(Builder& builder, Context context, RunOptions options)
    : builder_(builder), context_(std::move(context)), options_(options) {}

GtkShell::~GtkShell() {
  windows_.clear();
  if (web_) g_object_unref(web_);
  if (gapp_) g_object_unref(gapp_);
}

Window* GtkShell::window(const std::string& label) {
  for (auto& w : windows_) {
    if (w->label() == label) return w.get();
  }
  return nullptr;
}

void GtkShell::emit(const std::string& event, const Json& payload) {
  const std::string text = payload.dump(-1, ' ', false, Json::error_handler_t::replace);
  for (auto& w : windows_) w->dispatch(event, text);  // hidden windows too
}

void GtkShell::emit_answered(const std::string& event, const Json& payload, std::function<void()> answered) {
  const std::string text = payload.dump(-1, ' ', false, Json::error_handler_t::replace);
  auto waiting = std::make_shared<size_t>(windows_.size());
  auto done = std::make_shared<std::function<void()>>(std::move(answered));
  if (windows_.empty()) {
    (*done)();
    return;
  }
  for (auto& w : windows_) {
    w->dispatch(event, text, [waiting, done] {
      if (--*waiting == 0) (*done)();
    });
  }
}

std::vector<std::string> GtkShell::window_labels() const {
  std::vector<std::string> out;
  for (const auto& w : windows_) out.push_back(w->label());
  return out;
}

WebWindow* GtkShell::window_of(WebKitWebView* view) {
  if (!view) return nullptr;
  for (auto& w : windows_) {
    if (w->view() == view) return w.get();
  }
  return nullptr;
}

void GtkShell::route(Request& request, const ResponderPtr& responder) {
  route_request(*this, context_.allowed_commands, handlers_, builder_.invoke_, request, responder);
}

void GtkShell::exit(int code) {
  exit_code_ = code;
  quitting_ = true;
  if (gapp_) g_application_quit(G_APPLICATION(gapp_));
}

std::optional<Monitor> GtkShell::primary_monitor() {
  GdkDisplay* display = gdk_display_get_default();
  GdkMonitor* monitor = display ? gdk_display_get_primary_monitor(display) : nullptr;
  if (!monitor) return std::nullopt;
  GdkRectangle area;
  gdk_monitor_get_geometry(monitor, &area);
  // GDK measures in its scaled pixels; the placement works in physical ones.
  const int scale = std::max(1, gdk_monitor_get_scale_factor(monitor));
  return Monitor{area.x * scale, area.y * scale, area.width * scale, area.height * scale, static_cast<double>(scale)};
}

int GtkShell::run(int argc, char** argv, std::string* error) {
  // Addresses in our own scheme on the command line are deep links (the desktop passes them so).
  std::vector<GFile*> links;
  bool unreadable_link = false;
  for (int i = 1; i < argc; ++i) {
    if (!g_str_has_prefix(argv[i], "mivo:")) continue;
    // A link is text: bytes that are not UTF-8 could not be handed to the running copy nor to a page.
    if (!g_utf8_validate(argv[i], -1, nullptr)) {
      gchar* shown = g_strescape(argv[i], nullptr);
      std::cerr << "[mivo] 链接不是 UTF-8 文本,没有打开: " << shown << "\n";
      g_free(shown);
      unreadable_link = true;
      continue;
    }
    links.push_back(g_file_new_for_uri(argv[i]));
  }
  // Before any window exists (the input method decides how the views' windows are made), and before
  // the application's bus starts the first thread of ours.
  choose_input_method();
  gapp_ = gtk_application_new(context_.identity.identifier.c_str(), G_APPLICATION_HANDLES_OPEN);
  GError* gerr = nullptr;
  if (!g_application_register(G_APPLICATION(gapp_), nullptr, &gerr)) {
    if (error) *error = gerr ? gerr->message : "cannot register the application";
    if (gerr) g_error_free(gerr);
    return -1;
  }
  if (g_application_get_is_remote(G_APPLICATION(gapp_))) {
    if (!options_.automation) {
      // A copy is already running: wake it (it shows its main window) and end here, before any window exists.
      if (links.empty()) {
        // A start for nothing but a link that could not be read wakes nobody: it only says why. Nor
        // does a start at login: the copy that runs already keeps its windows as the user left them.
        if (!unreadable_link && !options_.to_tray) g_application_activate(G_APPLICATION(gapp_));
      } else {
        g_application_open(G_APPLICATION(gapp_), links.data(), static_cast<gint>(links.size()), "");
      }
      for (GFile* f : links) g_object_unref(f);
      // The message is only queued so far: ending now could drop it, and the running copy would never
      // hear of this start or its link.
      if (GDBusConnection* bus = g_application_get_dbus_connection(G_APPLICATION(gapp_))) {
        g_dbus_connection_flush_sync(bus, nullptr, nullptr);
      }
      return unreadable_link ? 2 : 0;
    }
    // A driven copy never hands over: it runs on its own beside the other one.
    g_object_unref(gapp_);
    gapp_ = gtk_application_new(context_.identity.identifier.c_str(), G_APPLICATION_NON_UNIQUE);
  }
  // On a first start the links given on the command line are ours to deliver, once the page can take them.
  for (GFile* f : links) {
    gchar* uri = g_file_get_uri(f);
    held_links_.push_back(uri);
    g_free(uri);
    g_object_unref(f);
  }
  // Before anything can create them with wider rights (the web storage, the database, the services).
  make_app_folders_private(g_get_user_data_dir(), g_get_user_cache_dir(), context_.identity.identifier);
  install_core_services(handlers_);
  for (auto& service : builder_.services_) {
    if (service.init) service.init(*this);
    if (service.handle) handlers_[service.name] = service.handle;
  }
  g_signal_connect(gapp_, "activate", G_CALLBACK(on_activate), this);
  g_signal_connect(gapp_, "open", G_CALLBACK(on_open), this);
  // The program lives in its windows and the tray; hidden windows must not end it.
  g_application_hold(G_APPLICATION(gapp_));
  char* args[] = {argv[0], nullptr};
  const int status = g_application_run(G_APPLICATION(gapp_), 1, args);
  return exit_code_ != 0 ? exit_code_ : status;
}

void GtkShell::on_activate(GApplication*, gpointer self) {
  auto* shell = static_cast<GtkShell*>(self);
  if (!shell->started_) {
    shell->started_ = true;
    // The setup step moves an older data folder into place first: no web view may open its storage
    // or the database under that folder before. Nothing else runs in between, so no tray click or
    // hot key can look for a window that is not there yet.
    if (shell->builder_.setup_) {
      if (auto failure = shell->builder_.setup_(*shell)) panic("failed to set up the application: " + *failure);
    }
    shell->start_windows();
    return;
  }
  if (shell->builder_.second_instance_) shell->builder_.second_instance_(*shell, {}, {});
}

void GtkShell::on_open(GApplication* gapp, GFile** files, gint count, gchar*, gpointer self) {
  auto* shell = static_cast<GtkShell*>(self);
  on_activate(gapp, self);  // starts the windows on a first start, shows main on a later one
  Json urls = Json::array();
  for (gint i = 0; i < count; ++i) {
    gchar* uri = g_file_get_uri(files[i]);
    urls.push_back(uri);
    g_free(uri);
  }
  shell->deliver_links(urls);
}

void GtkShell::deliver_links(const Json& urls) {
  if (urls.empty()) return;
  if (!main_loaded_) {
    for (const auto& u : urls) held_links_.push_back(u);
    return;
  }
  emit("deep-link://new-url", urls);
}

void GtkShell::page_loaded(WebWindow& window) {
  if (main_loaded_ || windows_.empty() || windows_.front().get() != &window) return;
  const bool first = !started_windows_loaded_;
  started_windows_loaded_ = true;
  main_loaded_ = true;
  // The other windows (the hidden mini bar) share the main page's web process: their pages load
  // once the main one is in, so they never hold up the first window the user sees. After the
  // process ended, the same order brings them back: the main page (the data's writer) first.
  for (size_t i = 1; i < windows_.size(); ++i) {
    if (first) {
      windows_[i]->load();
    } else if (windows_[i]->page_gone) {
      reload(*windows_[i]);
    }
  }
  Json links = std::move(held_links_);
  held_links_ = Json::array();
  deliver_links(links);
}

void GtkShell::page_process_ended(WebWindow& window, int reason) {
  std::cerr << "[shell] 窗口 " << window.label() << " 的页面进程结束了: " << page_process_end_reason(reason) << "\n";
  if (quitting_ || windows_.empty()) return;
  window.page_gone = true;
  WebWindow* main = windows_.front().get();
  if (&window != main) {
    // Its page comes back when the main one has loaded again; if the main page's process lives on
    // (it ended on its own), it is loaded once the other windows' news of this end is in.
    g_idle_add(+[](gpointer self) -> gboolean {
      auto* shell = static_cast<GtkShell*>(self);
      if (shell->main_loaded_ && !shell->windows_.front()->page_gone) shell->reload_gone_pages();
      return G_SOURCE_REMOVE;
    }, this);
    return;
  }
  main_loaded_ = false;  // deep links wait for the page again
  if (!reload_budget_.allow(g_get_monotonic_time() / 1000)) {
    std::cerr << "[shell] 页面进程接连结束,不再重新载入\n";
    if (!gave_up_reloading_) show_plain_notification(context_.identity, kPageGaveUpTitle, kPageGaveUpBody);
    gave_up_reloading_ = true;
    return;
  }
  reload(*main);
}

void GtkShell::reload_gone_pages() {
  for (size_t i = 1; i < windows_.size(); ++i) {
    if (!windows_[i]->page_gone) continue;
    if (!reload_budget_.allow(g_get_monotonic_time() / 1000)) return;
    reload(*windows_[i]);
  }
}

void GtkShell::reload(WebWindow& window) {
  std::cerr << "[shell] 重新载入窗口 " << window.label() << " 的页面\n";
  window.reload_page();
}

void GtkShell::start_windows() {
  const std::string id = context_.identity.identifier;
  gchar* data_dir = g_build_filename(g_get_user_data_dir(), id.c_str(), "webview", nullptr);
  gchar* cache_dir = g_build_filename(g_get_user_cache_dir(), id.c_str(), "webview", nullptr);
  WebKitWebsiteDataManager* data = webkit_website_data_manager_new("base-data-directory", data_dir,
                                                                   "base-cache-directory", cache_dir, nullptr);
  g_free(data_dir);
  g_free(cache_dir);
  web_ = webkit_web_context_new_with_website_data_manager(data);
  g_object_unref(data);
  webkit_web_context_set_cache_model(web_, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  if (options_.automation) {
    webkit_web_context_set_automation_allowed(web_, TRUE);
    g_signal_connect(web_, "automation-started", G_CALLBACK(on_automation_started), this);
  }
  register_app_scheme(web_, &context_);
  register_ipc_scheme(web_, this);
  install_downloads(web_);

  WebKitWebView* first = nullptr;
  for (WindowConfig config : context_.windows) {
    if (options_.to_tray) config.visible = false;
    auto w = std::make_unique<WebWindow>(*this, config, first);
    gtk_application_add_window(gapp_, w->gtk_window());
    if (!first) first = w->view();
    windows_.push_back(std::move(w));
  }
  if (!windows_.empty()) windows_.front()->load();
}

void GtkShell::on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer self) {
  auto* shell = static_cast<GtkShell*>(self);
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, shell->context_.identity.product_name.c_str());
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(on_automation_create_view), self);
}

WebKitWebView* GtkShell::on_automation_create_view(WebKitAutomationSession*, gpointer self) {
  // The driver asks for a browsing context to start its session in: that is the main window.
  auto* shell = static_cast<GtkShell*>(self);
  return shell->windows_.empty() ? nullptr : shell->windows_.front()->view();
}

}  // namespace mivo::shell
