#pragma once
// Restarting the program from the page (after an installed update). The new copy is started by
// re-executing our own file once the main loop has ended: a copy spawned while this one still runs
// would find the running instance, hand over to it and end, leaving nothing running after we exit.
#include <functional>
#include <string>
#include <vector>

#include "shell/shell.h"

namespace mivo::shell {

/** The running executable's path, from /proc/self/exe (without the " (deleted)" of a replaced file). */
std::string running_executable();

/** Our own command line, from /proc/self/cmdline. */
std::vector<std::string> own_arguments();

/** Makes the process replace itself with `executable` and `argv` when it exits normally (atexit + execv). */
void reexec_at_exit(const std::string& executable, const std::vector<std::string>& argv);

class ProcessService {
 public:
  using Arrange = std::function<void(const std::string& executable, const std::vector<std::string>& argv)>;
  /** `executable` is the file to start again; `arrange` sets up the re-exec (reexec_at_exit in the program). */
  ProcessService(std::string executable, std::vector<std::string> argv, Arrange arrange);

  void handle(App& app, const std::string& command, Request& request, const ResponderPtr& responder);

 private:
  std::string executable_;
  std::vector<std::string> argv_;
  Arrange arrange_;
};

/** The "process" service; the executable's path is taken at start, before an update can replace the file. */
Service process_service();

}  // namespace mivo::shell
