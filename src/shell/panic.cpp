/*
 * Ends the process with one message on standard error, reached either by a direct panic() call or
 * through the terminate handler once install_panic_hook() has run. Both paths meet in
 * write_and_abort(), where a process-wide flag picks the single thread that writes and aborts.
 */
#include "shell/panic.h"

#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <exception>

namespace mivo::shell {
namespace {

std::atomic_flag g_panicking = ATOMIC_FLAG_INIT;

// Source paths are shown relative to the repository, as a developer would read them.
std::string_view short_path(std::string_view file) {
  // The trailing slash keeps a sibling directory that merely shares the root's prefix from
  // matching.
  constexpr std::string_view root = MIVO_SOURCE_DIR "/";
  return file.starts_with(root) ? file.substr(root.size()) : file;
}

[[noreturn]] void write_and_abort(const std::string& line) {
  if (g_panicking.test_and_set()) {
    // Another thread is already ending the process; its line is the only one.
    for (;;) pause();
  }
  const char* p = line.data();
  size_t left = line.size();
  while (left > 0) {
    // write() may take only part of the line, so the loop advances by what was accepted.
    const ssize_t n = ::write(STDERR_FILENO, p, left);
    if (n <= 0) break;
    p += n;
    left -= static_cast<size_t>(n);
  }
  std::abort();
}

void on_terminate() {
  std::string message = "uncaught exception";
  // std::terminate can also run with no exception in flight; the default message then stands, as
  // it does for types not derived from std::exception.
  if (auto ex = std::current_exception()) {
    try {
      std::rethrow_exception(ex);
    } catch (const std::exception& e) {
      message = e.what();
    } catch (...) {
    }
  }
  write_and_abort("[mivo panic] panicked at <unknown>:0:0:\n" + message + "\n");
}

}  // namespace

std::string panic_line(std::string_view message, const std::source_location& where) {
  std::string line = "[mivo panic] panicked at ";
  line += short_path(where.file_name());
  line += ":" + std::to_string(where.line()) + ":" + std::to_string(where.column()) + ":\n";
  line += message;
  line += "\n";
  return line;
}

void panic(std::string_view message, std::source_location where) { write_and_abort(panic_line(message, where)); }

void install_panic_hook() { std::set_terminate(on_terminate); }

}  // namespace mivo::shell
