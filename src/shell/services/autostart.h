#pragma once
// Starting with the user's session: an XDG autostart entry, $XDG_CONFIG_HOME/autostart/<identifier>.desktop,
// that runs this executable with `kAutostartArgument`, so that a start at login can stay in the tray.
#include <optional>
#include <string>

#include "shell/shell.h"

namespace mivo::shell {

/** The argument only the autostart entry passes: the program was started by the user's session. */
inline constexpr const char* kAutostartArgument = "--autostart";

/** The Exec value for a program path (quoted and escaped as desktop entries want); nullopt when it cannot be written. */
std::optional<std::string> desktop_exec_value(const std::string& path);

class AutostartService {
 public:
  /** `autostart_dir` is the folder of autostart entries; `entry` the file name without ".desktop". */
  AutostartService(std::string autostart_dir, std::string entry, std::string app_name, std::string executable);

  /** enable / disable / is_enabled. */
  void handle(const std::string& command, Request& request, const ResponderPtr& responder);

  const std::string& entry_path() const { return path_; }
  /** The entry's text, or nullopt with `error` when the executable path cannot be put in one. */
  std::optional<std::string> entry_text(std::string* error) const;
  bool is_enabled() const;

 private:
  std::string dir_;
  std::string path_;
  std::string app_name_;
  std::string executable_;
};

/** The "autostart" service: g_get_user_config_dir()/autostart/<identifier>.desktop, running /proc/self/exe. */
Service autostart_service();

}  // namespace mivo::shell
