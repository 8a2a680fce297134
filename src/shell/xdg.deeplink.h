#pragma once
// The "mivo" URL scheme on a freedesktop desktop: a desktop entry that names us as the handler of
// x-scheme-handler/<scheme>. Opening such a link starts (or wakes) the program with the address,
// which the pages receive as the event "deep-link://new-url".
#include <string>
#include <vector>

#include "shell/shell.h"

namespace mivo::shell {

/** The desktop entry text for the running executable (also the entry notifications point to). */
std::string desktop_entry_text(const std::string& product, const std::string& exe, const std::vector<std::string>& schemes,
                               const std::string& icon);

/**
 * Installs the embedded icons as `name`.png in the hicolor theme under `data_dir` (16, 32, 128 and 256
 * pixels), each file written whole. False when one could not be written.
 */
bool install_icons(const std::string& data_dir, const std::string& name);

/** Names the installed entry `desktop_id` the default handler of x-scheme-handler/<scheme> for each scheme. */
bool set_default_scheme_handler(const std::string& desktop_id, const std::vector<std::string>& schemes);

/**
 * The deep-link service: at start writes the icons and the desktop entry (named after the identifier,
 * which is also the icon's name) under $XDG_DATA_HOME, and makes it the default handler of the schemes
 * in $XDG_CONFIG_HOME/mimeapps.list. Files that already say the same are left as they are.
 */
Service deep_link_service();

}  // namespace mivo::shell
