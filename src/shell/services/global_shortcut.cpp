/*
 * Keeps the set of key combinations currently grabbed and turns page commands into grabs and
 * releases. Every combination is normalised before it is looked up, so different spellings of one
 * shortcut meet in the same entry. One mutex guards both the set and the grabber, and is held
 * across the grabber's calls so that the two stay in step. The service's init installs the X11
 * grabber; until a grabber is set, registering fails with a text.
 */
#include "shell/services/global_shortcut.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <vector>

#include "shell/ipc.h"
#include "shell/x11.hotkey.h"

namespace mivo::shell {
namespace {

// Output follows this order whatever the input order: "Alt+Ctrl+K" becomes "ctrl+alt+k". Each name
// that modifier_name can return must be listed here, or that modifier would vanish from the
// result.
constexpr std::array<const char*, 4> kModifierOrder{"ctrl", "alt", "shift", "super"};

// Expects lower-case text without blanks, as normalise_shortcut prepares it. Note that "cmd" gives
// super but "cmdorctrl" gives ctrl.
std::optional<std::string> modifier_name(const std::string& part) {
  if (part == "ctrl" || part == "control" || part == "commandorcontrol" || part == "cmdorctrl") return "ctrl";
  if (part == "alt" || part == "option") return "alt";
  if (part == "shift") return "shift";
  if (part == "super" || part == "meta" || part == "win" || part == "cmd" || part == "command") return "super";
  return std::nullopt;
}

// Checks only the form of a key, such as "k" or "f12"; whether such a key exists is left to the
// grabber.
bool key_name(const std::string& part) {
  if (part.empty() || part.size() > 16) return false;
  if (part.size() == 1) return std::isgraph(static_cast<unsigned char>(part[0])) && part[0] != '+';
  return std::all_of(part.begin(), part.end(), [](unsigned char c) { return std::isalnum(c); });
}

std::optional<std::string> shortcut_arg(const Json& body) {
  if (!body.is_object()) return std::nullopt;
  auto it = body.find("shortcut");
  if (it == body.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

}  // namespace

std::optional<std::string> normalise_shortcut(const std::string& text) {
  std::vector<std::string> parts;
  std::string current;
  // The added "+" closes the last part inside the loop. It also makes an empty text or a trailing
  // "+" produce an empty part, which is refused. Blanks are dropped even within a part, so "page
  // up" reads as "pageup".
  for (char c : text + "+") {
    if (c == '+') {
      if (current.empty()) return std::nullopt;
      parts.push_back(current);
      current.clear();
    } else if (c != ' ' && c != '\t') {
      current += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
  }
  if (parts.empty()) return std::nullopt;
  std::set<std::string> mods;
  for (size_t i = 0; i + 1 < parts.size(); ++i) {
    auto m = modifier_name(parts[i]);
    // Aliases are compared after mapping, so "ctrl+control+k" is refused as a repeated modifier.
    if (!m || !mods.insert(*m).second) return std::nullopt;
  }
  const std::string& key = parts.back();
  // "ctrl+shift" fails here because its last part is a modifier; a lone "f5" passes, as no
  // modifier is required.
  if (modifier_name(key) || !key_name(key)) return std::nullopt;
  std::string out;
  for (const char* m : kModifierOrder)
    if (mods.contains(m)) out += std::string(m) + "+";
  return out + key;
}

GlobalShortcuts::GlobalShortcuts(std::shared_ptr<HotkeyGrabber> grabber) : grabber_(std::move(grabber)) {}

void GlobalShortcuts::set_grabber(std::shared_ptr<HotkeyGrabber> grabber) {
  std::lock_guard lock(mutex_);
  grabber_ = std::move(grabber);
}

std::optional<std::string> GlobalShortcuts::register_shortcut(const std::string& shortcut) {
  auto name = normalise_shortcut(shortcut);
  if (!name) return "快捷键写法不对: " + shortcut;
  std::lock_guard lock(mutex_);
  // Registrations are not counted: a second one is refused, and a single unregister releases the
  // keys.
  if (registered_.contains(*name)) return "注册全局快捷键失败: " + *name + " 已经注册过";
  if (!grabber_) return "注册全局快捷键失败: 这个版本还不能抓取系统热键 (" + *name + ")";
  // The name enters the set only after the grab succeeded, so a failed grab leaves nothing to
  // undo.
  if (auto error = grabber_->grab(*name)) return "注册全局快捷键失败: " + *error;
  registered_.insert(*name);
  return std::nullopt;
}

void GlobalShortcuts::unregister(const std::string& shortcut) {
  auto name = normalise_shortcut(shortcut);
  if (!name) return;
  std::lock_guard lock(mutex_);
  // erase returns 0 for a name that was not registered, so the grabber is asked to release only
  // what it was asked to grab.
  if (registered_.erase(*name) && grabber_) grabber_->release(*name);
}

void GlobalShortcuts::unregister_all() {
  std::lock_guard lock(mutex_);
  for (const auto& name : registered_)
    if (grabber_) grabber_->release(name);
  registered_.clear();
}

bool GlobalShortcuts::is_registered(const std::string& shortcut) const {
  auto name = normalise_shortcut(shortcut);
  std::lock_guard lock(mutex_);
  return name && registered_.contains(*name);
}

void GlobalShortcuts::handle(const std::string& command, Request& request, const ResponderPtr& r) {
  const Json& body = request.json;
  if (command == "unregister_all") {
    unregister_all();
    r->null();
    return;
  }
  if (command == "unregister") {
    // Both "shortcut" and "shortcuts" are collected, and items that are not strings are skipped.
    // Unknown or malformed names do not fail the call, but having no name at all does.
    std::vector<std::string> names;
    if (auto one = shortcut_arg(body)) names.push_back(*one);
    if (body.is_object() && body.contains("shortcuts") && body["shortcuts"].is_array()) {
      for (const auto& s : body["shortcuts"])
        if (s.is_string()) names.push_back(s.get<std::string>());
    }
    if (names.empty()) {
      r->reject("注销全局快捷键失败: 缺少快捷键 shortcut");
      return;
    }
    for (const auto& n : names) unregister(n);
    r->null();
    return;
  }
  if (command != "register" && command != "is_registered") {
    r->reject("plugin:global-shortcut|" + command + " 在这个版本里还不可用");
    return;
  }
  auto shortcut = shortcut_arg(body);
  if (!shortcut) {
    r->reject("缺少快捷键 shortcut");
    return;
  }
  if (command == "is_registered") {
    r->json(is_registered(*shortcut));
    return;
  }
  if (auto error = register_shortcut(*shortcut)) {
    r->reject(*error);
    return;
  }
  r->null();
}

std::shared_ptr<GlobalShortcuts> shared_global_shortcuts() {
  // Created on the first call; C++ makes this initialisation happen once even when threads race
  // for it.
  static const auto shortcuts = std::make_shared<GlobalShortcuts>();
  return shortcuts;
}

Service global_shortcut_service(ShortcutHandler on_shortcut, std::shared_ptr<GlobalShortcuts> shortcuts) {
  Service s{"global-shortcut"};
  s.init = [shortcuts, on_shortcut](App& app) {
    // The grabber's callback keeps this pointer after init returns, so the App must outlive the
    // callbacks.
    App* target = &app;
    shortcuts->set_grabber(make_x11_hotkey_grabber([target, on_shortcut](const std::string& name, ShortcutState state,
                                                                       uint32_t time) {
      // Calling an empty std::function would throw, so a service without a handler ignores the
      // keys.
      if (on_shortcut) on_shortcut(*target, name, state, time);
    }));
  };
  s.handle = [shortcuts](App&, const std::string& command, Request& request, const ResponderPtr& r) {
    shortcuts->handle(command, request, r);
  };
  return s;
}

}  // namespace mivo::shell
