#pragma once
// Opening addresses with the system's handler: http, https, mailto and tel only, through GIO (never a
// shell). Opening or revealing paths is not allowed to the pages.
#include <functional>
#include <optional>
#include <string>

#include "shell/navigation.h"
#include "shell/shell.h"

namespace mivo::shell {

inline constexpr const char* kOpenerRefused = "只能打开 http、https、mailto 或 tel 地址";
inline constexpr const char* kOpenerNoPaths = "不允许打开路径";

/** Hands `uri` to the default handler of its scheme (g_app_info_launch_default_for_uri); an error text or nullopt. */
std::optional<std::string> launch_default_for_uri(const std::string& uri);

/**
 * The one way out to the system handler, for the pages' open_url and for links alike: refused with
 * kOpenerRefused unless `opener_accepts` the address, else `launch`'s error text or nullopt.
 */
std::optional<std::string> open_externally(const std::string& uri,
                                           const std::function<std::optional<std::string>(const std::string&)>& launch =
                                               launch_default_for_uri);

class OpenerService {
 public:
  using Launch = std::function<std::optional<std::string>(const std::string& uri)>;
  explicit OpenerService(Launch launch);
  /** open_url {url}; reveal_item_in_dir and open_path are refused. */
  void handle(const std::string& command, Request& request, const ResponderPtr& responder);

 private:
  Launch launch_;
};

Service opener_service();

}  // namespace mivo::shell
