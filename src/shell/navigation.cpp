#include "shell/navigation.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <string>

namespace mivo::shell {
namespace {

std::string lower_scheme(std::string_view uri) {
  const auto colon = uri.find(':');
  if (colon == std::string_view::npos) return {};
  std::string scheme(uri.substr(0, colon));
  for (char c : scheme) {
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.') return {};
  }
  std::transform(scheme.begin(), scheme.end(), scheme.begin(), [](unsigned char c) { return std::tolower(c); });
  return scheme;
}

}  // namespace

bool openable_externally(std::string_view uri) {
  static constexpr std::array<std::string_view, 4> kSchemes{"http", "https", "mailto", "tel"};
  const std::string scheme = lower_scheme(uri);
  if (std::find(kSchemes.begin(), kSchemes.end(), scheme) == kSchemes.end()) return false;
  // http and https need a host; "http:foo" is not an address anyone meant to open.
  if (scheme == "http" || scheme == "https") return uri.substr(scheme.size()).starts_with("://") && uri.size() > scheme.size() + 3;
  return uri.size() > scheme.size() + 1;
}

bool opener_accepts(std::string_view uri) {
  if (uri.size() > 32 * 1024 || !openable_externally(uri)) return false;
  for (unsigned char c : uri) {
    if (c <= 0x20 || c == 0x7f) return false;
  }
  return true;
}

bool is_app_uri(std::string_view uri) {
  constexpr std::string_view kOrigin = "app://localhost";
  if (!uri.starts_with(kOrigin)) return false;
  const std::string_view rest = uri.substr(kOrigin.size());
  return rest.empty() || rest.front() == '/' || rest.front() == '#' || rest.front() == '?';
}

NavigationDecision decide_navigation(const NavigationRequest& r) {
  // The primary button, or a link activated from the keyboard (which reports no button). A middle
  // click, a script opening a window on its own, or Alt/Meta held never reach the system handler.
  const bool primary = r.mouse_button == 1 || (r.mouse_button == 0 && r.link_clicked);
  const bool clean = primary && !r.alt && !r.meta;
  const bool opener_gesture = clean && (r.kind == NavigationKind::NewWindow ||
                                        (r.kind == NavigationKind::Link && (r.ctrl || r.shift)));
  if (opener_gesture && opener_accepts(r.uri)) return NavigationDecision::OpenExternally;
  if (r.kind == NavigationKind::NewWindow) return NavigationDecision::Refuse;  // our pages never get a second view
  if (r.uri.starts_with("blob:app://localhost/")) return NavigationDecision::Download;
  if (is_app_uri(r.uri) || r.uri == "about:blank") return NavigationDecision::Allow;
  // Anything else would take the view off our origin, away from the app and its bridge.
  return NavigationDecision::Refuse;
}

}  // namespace mivo::shell
