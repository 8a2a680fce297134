#pragma once
// The "mivo" URL scheme on a freedesktop desktop: a desktop entry that names us as the handler of
// x-scheme-handler/<scheme>. Opening such a link starts (or wakes) the program with the address,
// which the pages receive as the event "deep-link://new-url".
#include <string>
#include <vector>

#include "shell/shell.h"

namespace mivo::shell {

/** The desktop entry text for the running executable (also the entry notifications point to). */
std::string desktop_entry_text(const std::string& product, const std::string& exe, const std::vector<std::string>& schemes);

/** The deep-link service: writes the desktop entry under $XDG_DATA_HOME/applications at start. */
Service deep_link_service();

}  // namespace mivo::shell
