/*
 * Grabs key combinations on the X root window and turns the raw key events into one press and one
 * release per use. grab parses a shortcut into a keycode and modifier mask, claims it under each
 * lock-key state and records it in grabs_; the GDK filter then matches incoming events against
 * that map and calls the handler. Everything works on GDK's default display, looked up anew at
 * each use, so a grabber can be made before the toolkit has opened it. The X key names come from
 * x11_keysym_name, which expects lower-case names.
 */
#include "shell/x11.hotkey.h"

#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>

#include <array>
#include <map>
#include <vector>

namespace mivo::shell {
namespace {

// The modifiers a shortcut can name. Masking an event's state with them drops the lock bits:
// Ctrl+Shift with Caps Lock on arrives as 4|1|2 = 7 and compares as 5.
constexpr unsigned kComboMods = ControlMask | Mod1Mask | ShiftMask | Mod4Mask;

Display* x_display() {
  GdkDisplay* display = gdk_display_get_default();
  if (!display || !GDK_IS_X11_DISPLAY(display)) return nullptr;
  return GDK_DISPLAY_XDISPLAY(display);
}

// Num Lock sits on whichever modifier the keyboard map puts it (Mod2 as a rule).
unsigned num_lock_mask(Display* dpy) {
  const KeyCode num_lock = XKeysymToKeycode(dpy, XK_Num_Lock);
  if (!num_lock) return 0;
  XModifierKeymap* map = XGetModifierMapping(dpy);
  if (!map) return 0;
  unsigned mask = 0;
  for (int mod = 0; mod < 8 && !mask; ++mod) {
    for (int k = 0; k < map->max_keypermod; ++k) {
      // The map is one flat array, max_keypermod keycodes for each of the eight modifiers. With 4
      // per modifier, a hit at index 17 is modifier 4, slot 1, giving 1 << 4 = Mod2Mask.
      if (map->modifiermap[mod * map->max_keypermod + k] == num_lock) {
        mask = 1u << mod;
        break;
      }
    }
  }
  XFreeModifiermap(map);
  return mask;
}

struct Combination {
  KeyCode code = 0;
  unsigned mods = 0;
};

class X11Grabber final : public HotkeyGrabber {
 public:
  explicit X11Grabber(HotkeyEventHandler on_event) : on_event_(std::move(on_event)) {}

  ~X11Grabber() override {
    if (filtering_) gdk_window_remove_filter(nullptr, &X11Grabber::filter, this);
  }

  // Returns nothing on success and a message for the user otherwise; a failed grab leaves no entry
  // in grabs_.
  std::optional<std::string> grab(const std::string& shortcut) override {
    Display* dpy = x_display();
    if (!dpy) return "这个桌面会话不是 X11(例如 Wayland),程序没法注册全局快捷键";
    std::string problem;
    auto combo = parse(dpy, shortcut, problem);
    if (!combo) return problem;
    // Filtering begins before the keys are claimed, so no event of a fresh grab goes by unseen.
    start_filtering();
    GdkDisplay* display = gdk_display_get_default();
    // Untrapped, a refused grab would end the program through GDK's X error handler. Errors arrive
    // asynchronously, so XSync has to bring them in before the trap is popped.
    gdk_x11_display_error_trap_push(display);
    for (unsigned lock : lock_variants(dpy))
      XGrabKey(dpy, combo->code, combo->mods | lock, DefaultRootWindow(dpy), False, GrabModeAsync, GrabModeAsync);
    XSync(dpy, False);
    const int error = gdk_x11_display_error_trap_pop(display);
    if (error) {
      // Some variants may have been ours before another one was refused: none of them may stay.
      ungrab(dpy, *combo);
      if (error == BadAccess) return shortcut + " 已被其他程序占用";
      return shortcut + " 抓键被 X 服务器拒绝 (错误 " + std::to_string(error) + ")";
    }
    grabs_[shortcut] = Held{*combo, false};
    return std::nullopt;
  }

  // An unknown shortcut is ignored. The entry goes even when there is no display to ungrab on.
  void release(const std::string& shortcut) override {
    auto it = grabs_.find(shortcut);
    if (it == grabs_.end()) return;
    if (Display* dpy = x_display()) ungrab(dpy, it->second.combo);
    grabs_.erase(it);
  }

 private:
  struct Held {
    Combination combo;
    bool down = false;  // pressed and not yet released: the keyboard's repeats are not new presses
  };

  // Splits at each '+': the last part is the key, those before it are modifiers. "ctrl+shift+k"
  // gives ControlMask|ShiftMask and "k". A literal plus has to be written "plus", since "ctrl++"
  // leaves an empty part that is refused as a modifier.
  static std::optional<Combination> parse(Display* dpy, const std::string& shortcut, std::string& error) {
    Combination c;
    size_t start = 0;
    std::string key;
    while (true) {
      const size_t plus = shortcut.find('+', start);
      const std::string part = shortcut.substr(start, plus == std::string::npos ? std::string::npos : plus - start);
      if (plus == std::string::npos) {
        key = part;
        break;
      }
      if (part == "ctrl") c.mods |= ControlMask;
      else if (part == "alt") c.mods |= Mod1Mask;
      else if (part == "shift") c.mods |= ShiftMask;
      else if (part == "super") c.mods |= Mod4Mask;
      else {
        error = "不认识的修饰键: " + part;
        return std::nullopt;
      }
      start = plus + 1;
    }
    auto name = x11_keysym_name(key);
    const KeySym sym = name ? XStringToKeysym(name->c_str()) : NoSymbol;
    if (sym == NoSymbol) {
      error = "不认识的键: " + key;
      return std::nullopt;
    }
    // Grabs work on keycodes, not symbols; 0 means the current keyboard map has no key for this
    // symbol.
    c.code = XKeysymToKeycode(dpy, sym);
    if (!c.code) {
      error = "键盘上没有这个键: " + key;
      return std::nullopt;
    }
    return c;
  }

  // A passive grab matches the modifier state exactly, so each lock state needs its own. With Num
  // Lock on Mod2 the list is 0, 2, 16, 18; with no Num Lock modifier just 0 and 2.
  static std::vector<unsigned> lock_variants(Display* dpy) {
    const unsigned num = num_lock_mask(dpy);
    std::vector<unsigned> v{0, LockMask};
    if (num && num != LockMask) {
      v.push_back(num);
      v.push_back(num | LockMask);
    }
    return v;
  }

  static void ungrab(Display* dpy, const Combination& c) {
    GdkDisplay* display = gdk_display_get_default();
    gdk_x11_display_error_trap_push(display);
    for (unsigned lock : lock_variants(dpy)) XUngrabKey(dpy, c.code, c.mods | lock, DefaultRootWindow(dpy));
    XSync(dpy, False);
    gdk_x11_display_error_trap_pop_ignored(display);
  }

  // A null window makes the filter see events for all windows. It is added once, as a second copy
  // would handle events twice, and it stays until the destructor, which must remove it because it
  // holds a bare `this`.
  void start_filtering() {
    if (filtering_) return;
    filtering_ = true;
    gdk_window_add_filter(nullptr, &X11Grabber::filter, this);
  }

  static GdkFilterReturn filter(GdkXEvent* native, GdkEvent*, gpointer self) {
    auto* xev = static_cast<XEvent*>(native);
    if (xev->type != KeyPress && xev->type != KeyRelease) return GDK_FILTER_CONTINUE;
    auto* grabber = static_cast<X11Grabber*>(self);
    const unsigned mods = xev->xkey.state & kComboMods;
    const bool press = xev->type == KeyPress;
    for (auto& [name, held] : grabber->grabs_) {
      if (held.combo.code != xev->xkey.keycode) continue;
      // A release counts whatever modifiers are still down: the modifier keys often come up first.
      if (press ? held.combo.mods != mods || held.down : !held.down) continue;
      // Set before the handler runs: once it returns, `held` and `name` may be gone, so nothing
      // after the call touches them or continues the loop.
      held.down = press;
      // Copied: the handler may unregister (and so erase) this very entry.
      const std::string which = name;
      // The event never reaches GDK (removed here), so its time goes along: the window it shows needs it.
      grabber->on_event_(which, press ? ShortcutState::Pressed : ShortcutState::Released,
                         static_cast<uint32_t>(xev->xkey.time));
      return GDK_FILTER_REMOVE;
    }
    // The keyboard's repeats of a held combination are ours too, and mean nothing.
    if (press) {
      for (const auto& [name, held] : grabber->grabs_)
        if (held.down && held.combo.code == xev->xkey.keycode && held.combo.mods == mods) return GDK_FILTER_REMOVE;
    }
    return GDK_FILTER_CONTINUE;
  }

  HotkeyEventHandler on_event_;
  std::map<std::string, Held> grabs_;
  bool filtering_ = false;
};

}  // namespace

// One-character keys are settled first and never reach the longer names. An unknown key gives no
// value, which parse reports as an error.
std::optional<std::string> x11_keysym_name(const std::string& key) {
  static const std::map<std::string, std::string> named{
      {"space", "space"},       {"enter", "Return"},        {"return", "Return"},     {"tab", "Tab"},
      {"esc", "Escape"},        {"escape", "Escape"},       {"backspace", "BackSpace"}, {"delete", "Delete"},
      {"del", "Delete"},        {"insert", "Insert"},       {"ins", "Insert"},        {"home", "Home"},
      {"end", "End"},           {"pageup", "Prior"},        {"pagedown", "Next"},     {"up", "Up"},
      {"down", "Down"},         {"left", "Left"},           {"right", "Right"},       {"arrowup", "Up"},
      {"arrowdown", "Down"},    {"arrowleft", "Left"},      {"arrowright", "Right"},  {"print", "Print"},
      {"printscreen", "Print"}, {"pause", "Pause"},         {"plus", "plus"},         {"minus", "minus"},
      {"equal", "equal"},       {"comma", "comma"},         {"period", "period"},     {"slash", "slash"},
      {"backslash", "backslash"}, {"semicolon", "semicolon"}, {"quote", "apostrophe"}, {"backquote", "grave"},
      {"bracketleft", "bracketleft"}, {"bracketright", "bracketright"},
  };
  static const std::map<char, std::string> marks{
      {'.', "period"}, {',', "comma"},     {'-', "minus"},       {'=', "equal"},        {'/', "slash"},
      {';', "semicolon"}, {'\'', "apostrophe"}, {'[', "bracketleft"}, {']', "bracketright"}, {'\\', "backslash"},
      {'`', "grave"},
  };
  if (key.size() == 1) {
    const char c = key[0];
    if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) return key;
    auto m = marks.find(c);
    if (m != marks.end()) return m->second;
    return std::nullopt;
  }
  if (auto it = named.find(key); it != named.end()) return it->second;
  // f1 … f24, and the keypad digits as numpad0 … numpad9.
  if (key.size() <= 3 && key[0] == 'f') {
    const std::string n = key.substr(1);
    if (n.find_first_not_of("0123456789") == std::string::npos && n[0] != '0') {
      const int v = std::stoi(n);
      if (v >= 1 && v <= 24) return "F" + n;
    }
    return std::nullopt;
  }
  if (key.size() == 7 && key.starts_with("numpad") && key[6] >= '0' && key[6] <= '9') return std::string("KP_") + key[6];
  return std::nullopt;
}

bool x11_hotkeys_available() { return x_display() != nullptr; }

// Touches no display: the first contact with X is in grab.
std::shared_ptr<HotkeyGrabber> make_x11_hotkey_grabber(HotkeyEventHandler on_event) {
  return std::make_shared<X11Grabber>(std::move(on_event));
}

}  // namespace mivo::shell
