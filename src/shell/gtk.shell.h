#pragma once
// Internal to src/shell: the GTK/WebKitGTK implementation of App and Window.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <memory>
#include <vector>

#include "shell/reload_budget.h"
#include "shell/shell.h"

namespace mivo::shell {

class GtkShell;

/** The area the rectangles cover, their corners cut round to whole pixels; the caller destroys it. */
cairo_region_t* drawn_region(const std::vector<Rect>& rects);

void register_ipc_scheme(WebKitWebContext* web, GtkShell* shell);
/** Saves the downloads our pages start into the user's download folder. */
void install_downloads(WebKitWebContext* web);

class WebWindow final : public Window {
 public:
  WebWindow(GtkShell& shell, const WindowConfig& config, WebKitWebView* related);
  ~WebWindow() override;
  const std::string& label() const override { return config_.label; }
  void show() override;
  void hide() override;
  void unminimize() override;
  void set_focus() override;
  bool is_visible() const override;
  bool is_focused() const override;
  void move_to(int32_t x, int32_t y) override;
  void present(uint32_t user_time) override;
  void set_drawn_area(const std::vector<Rect>& rects) override;

  WebKitWebView* view() const { return view_; }
  /** Calls the page's event dispatcher; the payload travels as JSON text, never as script source. */
  void dispatch(const std::string& event, const std::string& payload_json);
  /** As `dispatch`; `done` runs once the page's handlers have answered (or the call failed). */
  void dispatch(const std::string& event, const std::string& payload_json, std::function<void()> done);
  GtkWindow* gtk_window() const { return window_; }
  void load();
  /** Loads the page again (after its process ended); the window stays shown or hidden as it is. */
  void reload_page();
  /** The page's process ended and the page has not been loaded again since. */
  bool page_gone = false;

 private:
  static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer self);
  static gboolean on_focus_in(GtkWidget*, GdkEvent*, gpointer self);
  static gboolean on_focus_out(GtkWidget*, GdkEvent*, gpointer self);
  void deliver(WindowEvent::Kind kind, bool* refused);
  /** With native drop handling the shell takes dropped files and hands their paths to the page. */
  void take_file_drops();
  static void on_realize(GtkWidget*, gpointer self);
  /** A transparent window: see-through under a compositor, opaque without one (and on every change). */
  void follow_compositing();
  /** Cuts the window's input and, without a compositor, its visible area to the drawn area. */
  void apply_drawn_area();
  /**
   * Realizes the window and, on X11, sets its user time before it is mapped (`kServerTimeNow`: the
   * server's time now); answers the time set, or `user_time` where there is none to set.
   */
  uint32_t stamp_user_time(uint32_t user_time);
  /** Shows and raises the window with the X server's time now as the user's; answers that time. */
  uint32_t present_now();

  GtkShell& shell_;
  WindowConfig config_;
  GtkWindow* window_ = nullptr;
  WebKitWebView* view_ = nullptr;
  WebKitUserContentManager* content_ = nullptr;
  gulong composited_handler_ = 0;
  std::vector<Rect> drawn_area_;  // empty: the whole window
};

class GtkShell final : public App {
 public:
  GtkShell(Builder& builder, Context context, RunOptions options);
  ~GtkShell() override;

  const Context& context() const override { return context_; }
  Window* window(const std::string& label) override;
  std::vector<std::string> window_labels() const override;
  void emit(const std::string& event, const Json& payload) override;
  void emit_answered(const std::string& event, const Json& payload, std::function<void()> answered) override;
  void exit(int code) override;
  std::optional<Monitor> primary_monitor() override;
  bool started_to_tray() const override { return options_.to_tray; }

  int run(int argc, char** argv, std::string* error);

  WebKitWebContext* web_context() const { return web_; }
  WebWindow* window_of(WebKitWebView* view);
  /** Routes an accepted request to its service or the invoke handler. */
  void route(Request& request, const ResponderPtr& responder);
  bool automation() const { return options_.automation; }
  const WindowEventHook& window_event_hook() const { return builder_.window_event_; }
  std::vector<std::unique_ptr<WebWindow>>& windows() { return windows_; }
  /** A window's page finished loading; the first load of the first window lets deep links through. */
  void page_loaded(WebWindow& window);
  /**
   * A window's page process ended: the main page is loaded again, and the others once it is in,
   * within the reload budget; past it the user gets a notice. The reason is logged either way.
   */
  void page_process_ended(WebWindow& window, int reason);

 private:
  static void on_activate(GApplication*, gpointer self);
  static void on_open(GApplication*, GFile** files, gint count, gchar* hint, gpointer self);
  static WebKitWebView* on_automation_create_view(WebKitAutomationSession*, gpointer self);
  static void on_automation_started(WebKitWebContext*, WebKitAutomationSession*, gpointer self);
  void start_windows();
  /** Sends deep links to the pages as "deep-link://new-url", or holds them until the main page has loaded. */
  void deliver_links(const Json& urls);
  /** Loads again the pages (other than the main one) whose process ended, within the reload budget. */
  void reload_gone_pages();
  void reload(WebWindow& window);

  Builder& builder_;
  Context context_;
  RunOptions options_;
  GtkApplication* gapp_ = nullptr;
  WebKitWebContext* web_ = nullptr;
  std::map<std::string, ServiceHandler> handlers_;
  std::vector<std::unique_ptr<WebWindow>> windows_;
  bool started_ = false;
  int exit_code_ = 0;
  bool main_loaded_ = false;
  bool quitting_ = false;
  bool started_windows_loaded_ = false;  // the first load of the main page is behind us
  ReloadBudget reload_budget_;
  bool gave_up_reloading_ = false;
  Json held_links_ = Json::array();  // links given before the main page could take them
};

}  // namespace mivo::shell
