#pragma once
#include <map>
#include <string>

#include "shell/shell.h"

namespace mivo::shell {

/** The shell's own page services: "event" (broadcast between windows), "window" and "app". */
void install_core_services(std::map<std::string, ServiceHandler>& handlers);

/** Reads a string member, or nullopt when it is absent or not a string. */
std::optional<std::string> string_arg(const Json& body, const char* key);

}  // namespace mivo::shell
