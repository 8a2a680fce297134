#pragma once
// System-wide hot keys: the registry the pages and the setup step use, in front of a grabber that does
// the actual grab. Without a grabber nothing can be grabbed, and registering says so: a combination is
// never reported registered unless the grab happened.
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>

#include "shell/shell.h"

namespace mivo::shell {

enum class ShortcutState { Pressed, Released };

/**
 * Called on the main loop for every press and release of a registered combination (normalised name),
 * with the key event's X server time.
 */
using ShortcutHandler = std::function<void(App&, const std::string& shortcut, ShortcutState, uint32_t event_time)>;

class HotkeyGrabber {
 public:
  virtual ~HotkeyGrabber() = default;
  /** Grabs a normalised combination ("ctrl+alt+space"); an error text, or nullopt when grabbed. */
  virtual std::optional<std::string> grab(const std::string& shortcut) = 0;
  virtual void release(const std::string& shortcut) = 0;
};

/**
 * "Ctrl + Alt + Space" → "ctrl+alt+space": lower case, blanks dropped, modifiers in the order ctrl,
 * alt, shift, super (control → ctrl, option → alt, meta/win/cmd → super, commandorcontrol → ctrl),
 * one key last. nullopt when it is not such a combination.
 */
std::optional<std::string> normalise_shortcut(const std::string& text);

class GlobalShortcuts {
 public:
  explicit GlobalShortcuts(std::shared_ptr<HotkeyGrabber> grabber = nullptr);

  /** The X11 grab is installed here once it exists; until then registering is refused. */
  void set_grabber(std::shared_ptr<HotkeyGrabber> grabber);

  /** An error text, or nullopt when the combination is now grabbed and registered. */
  std::optional<std::string> register_shortcut(const std::string& shortcut);
  void unregister(const std::string& shortcut);
  void unregister_all();
  bool is_registered(const std::string& shortcut) const;

  /** register {shortcut} / unregister {shortcut | shortcuts} / unregister_all / is_registered {shortcut}. */
  void handle(const std::string& command, Request& request, const ResponderPtr& responder);

 private:
  mutable std::mutex mutex_;
  std::shared_ptr<HotkeyGrabber> grabber_;
  std::set<std::string> registered_;
};

/** The program's one registry, shared by the pages' service and the native setup step (its hot key). */
std::shared_ptr<GlobalShortcuts> shared_global_shortcuts();

/**
 * The "global-shortcut" service over `shortcuts`: one handler for every combination, installed with the
 * service. On an X11 display the keys are grabbed from the X server; elsewhere nothing can be grabbed.
 */
Service global_shortcut_service(ShortcutHandler on_shortcut,
                                std::shared_ptr<GlobalShortcuts> shortcuts = shared_global_shortcuts());

}  // namespace mivo::shell
