#pragma once
// Where a navigation request may go: our views stay on app://localhost; a primary click on a link meant
// for a new window, or one with Ctrl or Shift held (never with Alt or Meta), opens in the system
// handler when the address passes the opener's check (http, https, mailto or tel).
#include <string_view>

namespace mivo::shell {

enum class NavigationKind { Link, NewWindow, Other };
enum class NavigationDecision { Allow, OpenExternally, Refuse, Download };

struct NavigationRequest {
  std::string_view uri;
  NavigationKind kind = NavigationKind::Other;
  unsigned mouse_button = 0;  // 1 is the primary button
  bool ctrl = false;
  bool shift = false;
  bool alt = false;
  bool meta = false;
  bool link_clicked = false;  // the user activated a link (by mouse, or by keyboard: then no button)
};

/** True for the schemes the system handler may be asked to open. */
bool openable_externally(std::string_view uri);

/**
 * The one check before anything goes to the system handler: an allowed scheme, at most 32 KiB, and
 * no raw blanks or control characters (a well-formed address is already percent-encoded).
 */
bool opener_accepts(std::string_view uri);

/** True for an address of our own embedded front end. */
bool is_app_uri(std::string_view uri);

/**
 * Allow, open externally or refuse; a blob address made by our own page (a file the page offers,
 * such as an export) becomes a download and never replaces the page.
 */
NavigationDecision decide_navigation(const NavigationRequest& request);

}  // namespace mivo::shell
