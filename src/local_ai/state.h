#pragma once
#include <sys/types.h>

#include <mutex>
#include <optional>

namespace mivo {

/**
 * One lock around the optional local model server process. Held only while the process is looked at,
 * started, stored, or ended and reaped; never across downloads or network calls.
 */
struct LocalAiState {
  std::mutex lock;
  std::optional<pid_t> server;
};

}  // namespace mivo
