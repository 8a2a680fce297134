#pragma once
// The local model server as a child process: started on one long-lived thread (the kernel ties the
// parent-death signal to the thread that forked), asked without waiting whether it still runs,
// checked to be the one listening on its port, and ended.
#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "local_ai/state.h"

namespace mivo {

struct ServerLaunch {
  std::string program;             // full path
  std::vector<std::string> args;   // without the program itself
  std::string working_dir;
  std::string library_dir;         // put in front of LD_LIBRARY_PATH
};

/**
 * Starts the program with its standard streams on /dev/null and the rest of the environment
 * inherited. It receives SIGTERM should this process end without stopping it. Returns the pid, or
 * nullopt with the system's reason in `error` (also when the program cannot be executed).
 */
std::optional<pid_t> spawn_server(const ServerLaunch& launch, std::string* error);

/** True while the stored server runs; reaps it (and marks it exited) once it has ended. */
bool server_running(LocalAiServer& server);

/**
 * True when every socket listening on `port` of the IPv4 or IPv6 loopback or wildcard address belongs
 * to `pid`, and there is at least one: then requests to 127.0.0.1:port reach that process and no other.
 */
bool port_served_only_by(pid_t pid, uint16_t port);

/** Who listens on `port`: nobody yet, only `pid`, or (also) another process. */
enum class PortOwner { Nobody, Ours, Other };
PortOwner port_owner(pid_t pid, uint16_t port);

/** SIGTERM, up to `grace_ms` for it to end, then SIGKILL; reaps it. Never signals a reaped pid. */
void end_server(LocalAiServer& server, int grace_ms);

/** A fresh random key for one start of the server (64 hex characters). */
std::string new_api_key();

}  // namespace mivo
