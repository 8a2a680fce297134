#pragma once
// System-wide hot keys on X11: passive key grabs on the root window, in every combination of the lock
// modifiers (Caps Lock, Num Lock) so a lit lock key does not swallow the combination.
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "shell/services/global_shortcut.h"

namespace mivo::shell {

/** The X key-sym name for a normalised key ("space" → "space", "enter" → "Return", "." → "period"). */
std::optional<std::string> x11_keysym_name(const std::string& key);

/** Whether this session's display is an X11 one (on Wayland no program can grab keys for itself). */
bool x11_hotkeys_available();

/**
 * A grabber over the default GDK display, opened lazily (the toolkit starts after the services are
 * registered). Presses and releases reach `on_event` on the main loop with the key event's X server
 * time; a combination held down reports one press, however long the keyboard repeats it.
 */
using HotkeyEventHandler = std::function<void(const std::string& shortcut, ShortcutState, uint32_t event_time)>;
std::shared_ptr<HotkeyGrabber> make_x11_hotkey_grabber(HotkeyEventHandler on_event);

}  // namespace mivo::shell
