#pragma once
// Where a navigation request may go: our views stay on app://localhost; links meant for a new window,
// or clicked with Ctrl or Shift, open in the system handler when their scheme is http, https, mailto or tel.
#include <string_view>

namespace mivo::shell {

enum class NavigationKind { Link, NewWindow, Other };
enum class NavigationDecision { Allow, OpenExternally, Refuse };

struct NavigationRequest {
  std::string_view uri;
  NavigationKind kind = NavigationKind::Other;
  unsigned mouse_button = 0;  // 1 is the primary button
  bool ctrl = false;
  bool shift = false;
  bool alt = false;
  bool meta = false;
};

/** True for the schemes the system handler may be asked to open. */
bool openable_externally(std::string_view uri);

/** True for an address of our own embedded front end. */
bool is_app_uri(std::string_view uri);

NavigationDecision decide_navigation(const NavigationRequest& request);

}  // namespace mivo::shell
