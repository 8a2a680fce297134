#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <gdk/gdkx.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <set>
#include <unistd.h>

#include "app/commands.h"
#include "app/hotkey.h"
#include "app/mini.h"
#include "app/tray_menu.h"
#include "shell/services/global_shortcut.h"
#include "shell/x11.hotkey.h"

namespace mivo {
namespace {

TEST(MiniPlacement, FollowsThePrimaryMonitor) {
  struct Case {
    shell::Monitor monitor;
    bool center;
    int32_t left, top;
  };
  const Case cases[] = {
      {{0, 0, 1920, 1080, 1.0}, false, 632, 196},
      {{0, 0, 1920, 1080, 1.0}, true, 632, 470},
      {{0, 0, 2560, 1440, 1.5}, false, 788, 261},
      {{0, 0, 2560, 1440, 1.5}, true, 788, (1440 - 210) / 2},
      // A monitor to the right of another, and one above it.
      {{1920, 0, 1920, 1080, 1.0}, false, 1920 + 632, 196},
      {{-1280, -1024, 1280, 1024, 1.0}, true, -1280 + 312, -1024 + 442},
      // Narrower (or lower) than the bar: the edge stays on the monitor, never to its left or above it.
      {{100, 50, 600, 120, 1.0}, false, 100, 50 + 21},
      {{100, 50, 600, 120, 1.0}, true, 100, 50},
      {{0, 0, 1000, 800, 2.0}, false, 0, 145},
      // Halving truncates toward zero: an odd difference loses its half pixel.
      {{0, 0, 1921, 1081, 1.0}, true, 632, 470},
      {{0, 0, 1366, 768, 1.25}, false, (1366 - 820) / 2, 139},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.monitor.width << "x" << c.monitor.height << "@" << c.monitor.scale
                                    << (c.center ? " center" : " top"));
    const MiniPlace p = mini_position(c.monitor, c.center);
    EXPECT_EQ(p.left, c.left);
    EXPECT_EQ(p.top, c.top);
  }
}

TEST(MiniPlacement, TruncationSaturates) {
  EXPECT_EQ(trunc_i32(0.0), 0);
  EXPECT_EQ(trunc_i32(983.9), 983);
  EXPECT_EQ(trunc_i32(-983.9), -983);
  EXPECT_EQ(trunc_i32(std::nan("")), 0);
  EXPECT_EQ(trunc_i32(1e12), std::numeric_limits<int32_t>::max());
  EXPECT_EQ(trunc_i32(-1e12), std::numeric_limits<int32_t>::min());
  EXPECT_EQ(trunc_i32(std::numeric_limits<double>::infinity()), std::numeric_limits<int32_t>::max());
  // A scale that is not a number makes the bar's width 0: the bar is centred on its left edge.
  const MiniPlace p = mini_position({0, 0, 1920, 1080, std::nan("")}, true);
  EXPECT_EQ(p.left, 960);
  EXPECT_EQ(p.top, 540);
}

class FakeWindow : public shell::Window {
 public:
  FakeWindow(std::string label, std::vector<std::string>& log) : label_(std::move(label)), log_(log) {}
  const std::string& label() const override { return label_; }
  void show() override { visible = true, log_.push_back(label_ + ".show"); }
  void hide() override { visible = false, log_.push_back(label_ + ".hide"); }
  void unminimize() override { log_.push_back(label_ + ".unminimize"); }
  void set_focus() override { log_.push_back(label_ + ".focus"); }
  bool is_visible() const override { return visible; }
  bool is_focused() const override { return false; }
  void move_to(int32_t x, int32_t y) override { log_.push_back(label_ + ".move " + std::to_string(x) + "," + std::to_string(y)); }
  void present(uint32_t user_time) override {
    presented_at = user_time;
    Window::present(user_time);
  }
  bool visible = false;
  std::optional<uint32_t> presented_at;

 private:
  std::string label_;
  std::vector<std::string>& log_;
};

class FakeApp : public shell::App {
 public:
  const shell::Context& context() const override { return ctx; }
  shell::Window* window(const std::string& label) override {
    if (label == "main") return &main;
    if (label == "mini" && has_mini) return &mini;
    return nullptr;
  }
  std::vector<std::string> window_labels() const override { return {"main", "mini"}; }
  void emit(const std::string& event, const shell::Json& payload) override { log.push_back("emit " + event + " " + payload.dump()); }
  void exit(int) override {}
  std::optional<shell::Monitor> primary_monitor() override { return monitor; }
  shell::Context ctx;
  std::vector<std::string> log;
  std::optional<shell::Monitor> monitor = shell::Monitor{0, 0, 1920, 1080, 1.0};
  bool has_mini = true;
  FakeWindow main{"main", log};
  FakeWindow mini{"mini", log};
};

TEST(MiniToggle, ShowsPlacedAndAnnouncedThenHidesSilently) {
  FakeApp app;
  mini_center_mode = false;
  toggle_mini_window(app);
  EXPECT_EQ(app.log, (std::vector<std::string>{"mini.move 632,196", "mini.show", "mini.focus", "emit mivo://mini-toggled null"}));
  app.log.clear();
  toggle_mini_window(app);
  EXPECT_EQ(app.log, (std::vector<std::string>{"mini.hide"}));

  // The mode is read each time the bar is shown; an unknown monitor leaves the window where it was.
  app.log.clear();
  mini_center_mode = true;
  toggle_mini_window(app);
  EXPECT_EQ(app.log.front(), "mini.move 632,470");
  toggle_mini_window(app);
  app.log.clear();
  app.monitor.reset();
  toggle_mini_window(app);
  EXPECT_EQ(app.log, (std::vector<std::string>{"mini.show", "mini.focus", "emit mivo://mini-toggled null"}));
  mini_center_mode = false;

  FakeApp none;
  none.has_mini = false;
  toggle_mini_window(none);
  EXPECT_TRUE(none.log.empty());
}

TEST(GlobalHotkey, PressesToggleAndReleasesDoNot) {
  FakeApp app;
  on_global_shortcut(app, "ctrl+alt+space", shell::ShortcutState::Pressed);
  EXPECT_TRUE(app.mini.visible);
  on_global_shortcut(app, "ctrl+alt+space", shell::ShortcutState::Released);
  EXPECT_TRUE(app.mini.visible);
  // Whichever combination fired: every registered one toggles.
  on_global_shortcut(app, "super+shift+m", shell::ShortcutState::Pressed);
  EXPECT_FALSE(app.mini.visible);
}

TEST(GlobalHotkey, TheBarIsPresentedWithTheKeyPressTime) {
  // Window managers that refuse the focus to an older user time (Mutter, KWin, xfwm4) would leave
  // the typing in the previous program: the time of the press itself goes to the window.
  FakeApp app;
  on_global_shortcut(app, "ctrl+alt+space", shell::ShortcutState::Pressed, 987654);
  EXPECT_EQ(app.mini.presented_at, 987654u);
  on_global_shortcut(app, "ctrl+alt+space", shell::ShortcutState::Pressed, 987700);  // hides
  // The tray's click has no key time of ours: the server's time now.
  on_tray_icon_event(app, 5'000'000'000);
  EXPECT_EQ(app.mini.presented_at, shell::kServerTimeNow);
  EXPECT_TRUE(app.mini.visible);
}

class FakeGrabber final : public shell::HotkeyGrabber {
 public:
  std::optional<std::string> grab(const std::string& s) override {
    grabs.push_back(s);
    if (taken.contains(s)) return s + " 已被其他程序占用";
    return std::nullopt;
  }
  void release(const std::string&) override {}
  std::set<std::string> taken;
  std::vector<std::string> grabs;
};

TEST(GlobalHotkey, StartupFallsBackAndSaysSo) {
  struct Case {
    std::set<std::string> taken;
    bool grabs_possible;
    uint8_t outcome;
    std::vector<std::string> tried;
    std::vector<std::string> notices;
    const char* registered;
  };
  const Case cases[] = {
      {{}, true, 0, {"alt+space"}, {}, "alt+space"},
      {{"alt+space"}, true, 1, {"alt+space", "ctrl+alt+space"}, {kHotkeyFallbackNotice}, "ctrl+alt+space"},
      {{"alt+space", "ctrl+alt+space"}, true, 2, {"alt+space", "ctrl+alt+space"}, {kHotkeyFailedNotice}, nullptr},
      {{}, false, 2, {}, {kHotkeyUnsupportedNotice}, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.outcome);
    auto grabber = std::make_shared<FakeGrabber>();
    grabber->taken = c.taken;
    shell::GlobalShortcuts shortcuts(grabber);
    std::vector<std::string> notices;
    EXPECT_EQ(register_startup_hotkey(shortcuts, c.grabs_possible, [&](const std::string& b) { notices.push_back(b); }), c.outcome);
    EXPECT_EQ(grabber->grabs, c.tried);
    EXPECT_EQ(notices, c.notices);
    EXPECT_EQ(shortcuts.is_registered("alt+space"), c.registered && std::string(c.registered) == "alt+space");
    EXPECT_EQ(shortcuts.is_registered("ctrl+alt+space"), c.registered && std::string(c.registered) == "ctrl+alt+space");
  }
}

// The notices speak of this desktop: a launcher of the desktop holds Alt+Space here, as the settings
// page says too, never a program of another system.
TEST(GlobalHotkey, NoticesNameThisDesktopsLaunchers) {
  EXPECT_STREQ(kHotkeyFallbackNotice,
               "Alt+Space 被其他应用占用(常见如桌面的启动器),已临时改用 Ctrl+Alt+Space;可在 设置 · 通用 里改键");
}

TEST(GlobalHotkey, KeyNamesReachTheirKeySyms) {
  const std::pair<const char*, const char*> cases[] = {
      {"space", "space"}, {"k", "k"},       {"7", "7"},         {"enter", "Return"},   {"esc", "Escape"},
      {"f1", "F1"},       {"f12", "F12"},   {"f24", "F24"},     {"pageup", "Prior"},   {"arrowdown", "Down"},
      {".", "period"},    {"/", "slash"},   {"`", "grave"},     {"numpad4", "KP_4"},   {"backspace", "BackSpace"},
      {"f0", nullptr},    {"f25", nullptr}, {"f01", nullptr},   {"spacebar", nullptr}, {"K", nullptr},
      {"+", nullptr},     {"numpadx", nullptr}, {"", nullptr},
  };
  for (const auto& [key, sym] : cases) {
    if (sym) {
      EXPECT_EQ(shell::x11_keysym_name(key), std::optional<std::string>(sym)) << key;
    } else {
      EXPECT_FALSE(shell::x11_keysym_name(key)) << key;
    }
  }
}

// Another program's grab, on its own X connection.
class OtherProgram {
 public:
  OtherProgram() : dpy_(XOpenDisplay(nullptr)) {}
  ~OtherProgram() {
    if (dpy_) XCloseDisplay(dpy_);
  }
  static int refused(Display*, XErrorEvent* e) {
    last_error = e->error_code;
    return 0;
  }
  bool grab(KeySym sym, unsigned mods) {
    last_error = 0;
    auto old = XSetErrorHandler(&OtherProgram::refused);
    XGrabKey(dpy_, XKeysymToKeycode(dpy_, sym), mods, DefaultRootWindow(dpy_), False, GrabModeAsync, GrabModeAsync);
    XSync(dpy_, False);
    XSetErrorHandler(old);
    return last_error == 0;
  }
  void ungrab(KeySym sym, unsigned mods) {
    XUngrabKey(dpy_, XKeysymToKeycode(dpy_, sym), mods, DefaultRootWindow(dpy_));
    XSync(dpy_, False);
  }
  Display* dpy_;
  static inline int last_error = 0;
};

TEST(X11Hotkey, GrabsWhatIsFreeAndLeavesNothingBehind) {
  if (!g_getenv("DISPLAY") || !gtk_init_check(nullptr, nullptr) || !shell::x11_hotkeys_available()) {
    GTEST_SKIP() << "needs an X display";
  }
  OtherProgram other;
  ASSERT_NE(other.dpy_, nullptr);
  const unsigned mods = ControlMask | Mod1Mask | ShiftMask;
  auto grabber = shell::make_x11_hotkey_grabber([](const std::string&, shell::ShortcutState, uint32_t) {});

  // Held elsewhere (in the plain variant only): refused, and none of the lock variants stays ours.
  ASSERT_TRUE(other.grab(XK_F7, mods));
  auto refused = grabber->grab("ctrl+alt+shift+f7");
  ASSERT_TRUE(refused);
  EXPECT_EQ(*refused, "ctrl+alt+shift+f7 已被其他程序占用");
  other.ungrab(XK_F7, mods);
  EXPECT_TRUE(other.grab(XK_F7, mods | LockMask));
  other.ungrab(XK_F7, mods | LockMask);

  // Free: ours, with Caps Lock lit too; released: free again for the other program.
  EXPECT_FALSE(grabber->grab("ctrl+alt+shift+f7"));
  EXPECT_FALSE(other.grab(XK_F7, mods));
  EXPECT_FALSE(other.grab(XK_F7, mods | LockMask));
  grabber->release("ctrl+alt+shift+f7");
  EXPECT_TRUE(other.grab(XK_F7, mods));
  EXPECT_TRUE(other.grab(XK_F7, mods | LockMask));
  other.ungrab(XK_F7, mods);
  other.ungrab(XK_F7, mods | LockMask);

  auto unknown = grabber->grab("ctrl+nosuchkey");
  ASSERT_TRUE(unknown);
  EXPECT_EQ(*unknown, "不认识的键: nosuchkey");
}

TEST(X11Hotkey, EachPressOnceAndItsReleaseWhicheverKeyComesUpFirst) {
  if (!g_getenv("DISPLAY") || !gtk_init_check(nullptr, nullptr) || !shell::x11_hotkeys_available()) {
    GTEST_SKIP() << "needs an X display";
  }
  std::vector<std::string> seen;
  std::vector<uint32_t> times;
  auto grabber = shell::make_x11_hotkey_grabber([&](const std::string& name, shell::ShortcutState state, uint32_t time) {
    seen.push_back((state == shell::ShortcutState::Pressed ? "press " : "release ") + name);
    times.push_back(time);
  });
  ASSERT_FALSE(grabber->grab("ctrl+alt+shift+f8"));
  // The modifiers come up before the key (their release carries no modifiers any more), then a
  // plain press and release; keys of no registered combination pass by.
  ASSERT_EQ(std::system("xdotool keydown ctrl+alt+shift+F8 keyup alt keyup ctrl keyup shift keyup F8"), 0);
  ASSERT_EQ(std::system("xdotool key ctrl+alt+shift+F8 key ctrl+alt+shift+F9"), 0);
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (seen.size() < 4 && std::chrono::steady_clock::now() < until) g_main_context_iteration(nullptr, FALSE);
  for (int i = 0; i < 50; ++i) g_main_context_iteration(nullptr, FALSE);
  EXPECT_EQ(seen, (std::vector<std::string>{"press ctrl+alt+shift+f8", "release ctrl+alt+shift+f8", "press ctrl+alt+shift+f8",
                                            "release ctrl+alt+shift+f8"}));
  // Each with its own key event's server time, in the order they happened.
  ASSERT_EQ(times.size(), 4u);
  EXPECT_NE(times[0], 0u);
  EXPECT_TRUE(std::is_sorted(times.begin(), times.end()));
  grabber->release("ctrl+alt+shift+f8");
}

// The notice of a fallback comes once per change, not on every start: a notification server stacks
// the same notice up, start after start.
TEST(GlobalHotkey, TheSameStartupNoticeIsToldOncePerChange) {
  const std::filesystem::path dir = std::filesystem::temp_directory_path() / ("mivo-hotkey-notice-" + std::to_string(getpid()));
  std::filesystem::remove_all(dir);
  const std::filesystem::path file = dir / "app.mivo.desktop" / kHotkeyNoticeFile;
  // One start each: the notice its outcome calls for ("" for none), and whether it is shown.
  const std::pair<const char*, bool> starts[] = {
      {kHotkeyFallbackNotice, true},  {kHotkeyFallbackNotice, false}, {kHotkeyFallbackNotice, false},
      {"", false},                    {kHotkeyFallbackNotice, true},  {kHotkeyFailedNotice, true},
      {kHotkeyFailedNotice, false},   {kHotkeyFallbackNotice, true},  {"", false},
      {"", false},                    {kHotkeyUnsupportedNotice, true},
  };
  int i = 0;
  for (const auto& [body, shown] : starts) {
    SCOPED_TRACE(i++);
    EXPECT_EQ(hotkey_notice_is_news(file, body), shown);
  }
  // What it keeps is the user's own business.
  EXPECT_EQ(std::filesystem::status(file).permissions() & std::filesystem::perms::group_read, std::filesystem::perms::none);

  // Where nothing can be remembered (the place is a folder), each start tells again.
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(file);
  EXPECT_TRUE(hotkey_notice_is_news(file, kHotkeyFallbackNotice));
  EXPECT_TRUE(hotkey_notice_is_news(file, kHotkeyFallbackNotice));
  EXPECT_FALSE(hotkey_notice_is_news(file, ""));
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace mivo
