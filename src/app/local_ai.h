#pragma once
// The four local-model commands: status and stop answer at once on the window thread; install and
// start run as tasks of their own and answer when they end.
#include <string>

#include "shell/ipc.h"

namespace mivo {

struct LocalAiState;

/** `name` is one of local_ai_status, local_ai_install, local_ai_start, local_ai_stop. */
void local_ai_command(shell::App& app, const std::string& name, const shell::ResponderPtr& responder);

/** Sends one progress event to every window; a failure to send is ignored. Safe from any thread. */
void emit_local_ai_progress(shell::App& app, const std::string& stage, int percent);

}  // namespace mivo
