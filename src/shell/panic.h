#pragma once
// Internal failures are panics: one "[mivo panic] " line on standard error, then the process ends at
// once (abort: no unwinding, no destructors, no clean-up).
#include <source_location>
#include <string>
#include <string_view>

namespace mivo::shell {

/** The exact text written for a panic: "[mivo panic] panicked at <file>:<line>:<col>:\n<message>\n". */
std::string panic_line(std::string_view message, const std::source_location& where);

[[noreturn]] void panic(std::string_view message, std::source_location where = std::source_location::current());

/** Turns an uncaught exception (any thread) into a panic; installed before anything else at start. */
void install_panic_hook();

}  // namespace mivo::shell
