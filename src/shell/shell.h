#pragma once
// The thin application shell: windows built from the compiled-in configuration, the embedded front end
// served on app://localhost, services registered in order, managed state, hooks and the main loop.
// Everything GTK/WebKit lives behind this interface (src/shell/*.cpp); src/app/ never includes toolkit headers.
#include <any>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <typeindex>
#include <vector>

#include <nlohmann/json.hpp>

#include "shell/assets.h"

namespace mivo::shell {

using Json = nlohmann::json;

struct Request;
class Responder;
using ResponderPtr = std::shared_ptr<Responder>;
class App;

/** The application's own commands; returns false when the name is not one of them. */
using InvokeHandler = std::function<bool(App&, Request&, const ResponderPtr&)>;
/** A service's command handler for "plugin:<service>|<command>", given the command part. */
using ServiceHandler = std::function<void(App&, const std::string& command, Request&, const ResponderPtr&)>;

struct WindowConfig {
  std::string label;
  std::string url;  // page of the embedded front end, e.g. "index.html" or "/#/mini"
  std::string title;
  int width = 800;
  int height = 600;
  std::optional<std::pair<int, int>> min_size;
  bool center = false;
  bool resizable = true;
  bool visible = true;
  bool decorations = true;
  bool transparent = false;
  bool always_on_top = false;
  bool skip_taskbar = false;
  bool shadow = true;
  bool drag_drop_enabled = true;
};

struct Identity {
  std::string product_name;
  std::string version;
  std::string identifier;
};

/** The whole configuration, fixed at build time (the program's `AppContext`). */
struct Context {
  Identity identity;
  std::vector<WindowConfig> windows;  // created at start, in this order
  std::string csp;                    // sent with every served page
  Json service_settings;              // keyed by the service's registered name
  std::set<std::string> allowed_commands;  // "plugin:<service>|<command>" the pages may call
  std::vector<unsigned char> default_icon_rgba;  // 16 × 16 RGBA
  std::span<const Asset> assets;
};

/** A display's place and size in physical pixels, and its scale factor. */
struct Monitor {
  int32_t x = 0;
  int32_t y = 0;
  int32_t width = 0;
  int32_t height = 0;
  double scale = 1.0;
};

/** A rectangle in a window's own coordinates, its corners rounded by `radius`. */
struct Rect {
  int32_t x = 0;
  int32_t y = 0;
  int32_t width = 0;
  int32_t height = 0;
  int32_t radius = 0;
};

/** For `Window::present`: an action without an event time of its own (a tray activation). */
inline constexpr uint32_t kServerTimeNow = 0;

class Window {
 public:
  virtual ~Window() = default;
  virtual const std::string& label() const = 0;
  virtual void show() = 0;
  virtual void hide() = 0;
  virtual void unminimize() = 0;
  virtual void set_focus() = 0;
  virtual bool is_visible() const = 0;
  virtual bool is_focused() const = 0;
  /**
   * Shows the window and gives it the focus for the user's action at `user_time` (the X server time of
   * the key press or click that asked for it; `kServerTimeNow`: the server's time now). Window managers
   * refuse the focus to a window whose user time is older than the last thing the user did elsewhere.
   */
  virtual void present(uint32_t /*user_time*/) {
    show();
    set_focus();
  }
  /** Moves the window's top-left corner to (x, y) in physical pixels; takes effect when it is shown. */
  virtual void move_to(int32_t /*x*/, int32_t /*y*/) {}
  /**
   * The parts of a see-through window its page draws on, in the page's pixels: only they take the
   * pointer, and where no compositor blends the clear rest, only they are shown. Empty: all of it.
   */
  virtual void set_drawn_area(const std::vector<Rect>& /*rects*/) {}
};

/** A window event handed to the window-event hook. */
struct WindowEvent {
  enum class Kind { CloseRequested, Focused, Unfocused };
  Kind kind;
  bool prevent_default = false;  // set by the hook to refuse a close
};

class App {
 public:
  virtual ~App() = default;
  virtual const Context& context() const = 0;
  virtual Window* window(const std::string& label) = 0;
  virtual std::vector<std::string> window_labels() const = 0;
  /** Broadcasts an application event to every window, hidden ones included. */
  virtual void emit(const std::string& event, const Json& payload) = 0;
  /**
   * Broadcasts like `emit`, then calls `answered` once, from the loop, when every window's page has run
   * its handlers and what they returned has settled (a page that is gone counts as answered). A shell
   * without pages to hear it never answers: the caller's own time limit decides.
   */
  virtual void emit_answered(const std::string& event, const Json& payload, std::function<void()> /*answered*/) {
    emit(event, payload);
  }
  /** Ends the main loop; `run` then returns `code`. */
  virtual void exit(int code) = 0;
  /** The system's primary display, or nothing when it is not known. */
  virtual std::optional<Monitor> primary_monitor() { return std::nullopt; }
  /** Started by the session at login: no window was shown at start, the program waits in the tray. */
  virtual bool started_to_tray() const { return false; }

  template <class T>
  T& state() {
    return *std::any_cast<std::shared_ptr<T>&>(states_.at(typeid(T)));
  }

 protected:
  friend class Builder;
  std::map<std::type_index, std::any> states_;
};

/** A registered service: its name (also the prefix of its permissions) and its settings. */
struct Service {
  std::string name;
  Json settings = Json::object();
  std::function<void(App&)> init;  // run when the application is built, in registration order
  ServiceHandler handle;            // its page-side commands; none means it answers none
};

struct RunOptions {
  /** Lets WebKitWebDriver drive the views; no hand-over to (or from) a running copy. */
  bool automation = false;
  /** Started by the autostart entry: every window starts hidden, and a running copy is left as it is. */
  bool to_tray = false;
};

using SetupHook = std::function<std::optional<std::string>(App&)>;  // error text, or nothing for ok
using WindowEventHook = std::function<void(Window&, WindowEvent&)>;
using SecondInstanceHook = std::function<void(App&, std::vector<std::string> args, std::string cwd)>;

class Builder {
 public:
  Builder& plugin(Service service);
  Builder& on_second_instance(SecondInstanceHook hook);
  Builder& setup(SetupHook hook);
  Builder& on_window_event(WindowEventHook hook);
  Builder& invoke_handler(InvokeHandler handler);
  template <class T>
  Builder& manage(std::shared_ptr<T> value) {
    states_[typeid(T)] = std::move(value);
    return *this;
  }

  const std::vector<Service>& services() const { return services_; }

  /**
   * Builds the application from the configuration and runs the main loop until it ends. Returns the
   * loop's exit code, 0 when this start handed over to a running instance, or the build error in
   * `error` (then -1).
   */
  int run(Context context, RunOptions options, int argc, char** argv, std::string* error);

 private:
  std::vector<Service> services_;
  std::map<std::type_index, std::any> states_;
  SecondInstanceHook second_instance_;
  SetupHook setup_;
  WindowEventHook window_event_;
  InvokeHandler invoke_;
  friend class GtkShell;
};

}  // namespace mivo::shell
