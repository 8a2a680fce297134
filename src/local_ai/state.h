#pragma once
#include <sys/types.h>

#include <future>
#include <mutex>
#include <optional>
#include <string>

#include "local_ai/settings.h"

namespace mivo {

/** The local model server this program started, as long as it is stored. */
struct LocalAiServer {
  pid_t pid = -1;
  /** Reaped: the pid may belong to another process now and must never be signalled again. */
  bool exited = false;
  int exit_status = 0;
  /** Passed a health check that also proved the port is this process's; only then is it answered at once. */
  bool healthy = false;
  /** The per-start key every request to this server must carry. */
  std::string api_key;
};

/**
 * One lock around the optional local model server process. Held only while the process is looked at,
 * started, stored, or ended and reaped; never across downloads or network calls.
 */
struct LocalAiState {
  explicit LocalAiState(LocalAiSettings s = {}) : settings(std::move(s)) {}
  const LocalAiSettings settings;
  std::mutex lock;
  std::optional<LocalAiServer> server;
  /** Set when the application quits: no start may leave a server behind after that. */
  bool closed = false;

  /**
   * The install in flight, if any (guarded by `install_lock`, held only to look at it): a second
   * install waits for its outcome instead of writing the same files beside it.
   */
  std::mutex install_lock;
  std::shared_future<std::optional<std::string>> install;
};

}  // namespace mivo
