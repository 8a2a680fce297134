#include "shell/webkit.scheme.h"

#include <libsoup/soup.h>

#include <string>

#include "shell/navigation.h"
#include "shell/services/opener.h"

namespace mivo::shell {
namespace {

// Borrows `body`: the stream takes its own reference, so the caller still drops the one it holds.
void finish(WebKitURISchemeRequest* request, const Context& ctx, int status, const char* reason, const char* mime,
            GBytes* body) {
  GInputStream* stream = g_memory_input_stream_new_from_bytes(body);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(body)));
  webkit_uri_scheme_response_set_status(response, status, reason);
  webkit_uri_scheme_response_set_content_type(response, mime);
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  // Once headers are given they replace the response's own, so the type goes in them too.
  soup_message_headers_set_content_type(headers, mime, nullptr);
  soup_message_headers_append(headers, "Content-Security-Policy", ctx.csp.c_str());
  soup_message_headers_append(headers, "X-Content-Type-Options", "nosniff");
  webkit_uri_scheme_response_set_http_headers(response, headers);  // takes ownership
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
}

void on_app_request(WebKitURISchemeRequest* request, gpointer user_data) {
  const auto& ctx = *static_cast<const Context*>(user_data);
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  const char* path = webkit_uri_scheme_request_get_path(request);
  const Asset* asset = is_app_uri(uri ? uri : "") ? find_asset(path ? path : "/") : nullptr;
  std::optional<std::string> bytes;
  if (asset) bytes = asset_bytes(*asset);
  if (!bytes) {
    static const char kNotFound[] = "not found";
    // The terminating NUL is not sent: the array is 10 bytes, the body 9.
    GBytes* body = g_bytes_new_static(kNotFound, sizeof kNotFound - 1);
    finish(request, ctx, 404, "Not Found", "text/plain", body);
    g_bytes_unref(body);
    return;
  }
  // Moved to the heap because WebKit may read the body after this function returns; the free
  // function deletes the string with the last reference to the bytes.
  auto* owned = new std::string(std::move(*bytes));
  GBytes* body = g_bytes_new_with_free_func(owned->data(), owned->size(),
                                            [](gpointer p) { delete static_cast<std::string*>(p); }, owned);
  finish(request, ctx, 200, "OK", asset->mime, body);
  g_bytes_unref(body);
}

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer) {
  // Must come before the cast below: a response decision is not a navigation decision.
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;  // default handling
  auto* nav = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(nav);
  WebKitURIRequest* req = webkit_navigation_action_get_request(action);
  const char* uri = webkit_uri_request_get_uri(req);
  const guint mods = webkit_navigation_action_get_modifiers(action);
  NavigationRequest r;
  r.uri = uri ? uri : "";
  // The new-window type wins over the click: a clicked link that asks for a new window has kind
  // NewWindow, and only link_clicked still tells that it was a click.
  r.kind = type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION ? NavigationKind::NewWindow
           : webkit_navigation_action_get_navigation_type(action) == WEBKIT_NAVIGATION_TYPE_LINK_CLICKED
               ? NavigationKind::Link
               : NavigationKind::Other;
  r.mouse_button = webkit_navigation_action_get_mouse_button(action);
  r.link_clicked = webkit_navigation_action_get_navigation_type(action) == WEBKIT_NAVIGATION_TYPE_LINK_CLICKED;
  r.ctrl = mods & GDK_CONTROL_MASK;
  r.shift = mods & GDK_SHIFT_MASK;
  r.alt = mods & GDK_MOD1_MASK;
  r.meta = mods & (GDK_META_MASK | GDK_SUPER_MASK);
  // Each case settles the decision once, and the TRUE below keeps WebKit's default handler from
  // settling it again.
  switch (decide_navigation(r)) {
    case NavigationDecision::Allow:
      webkit_policy_decision_use(decision);
      break;
    case NavigationDecision::OpenExternally: {
      // Through the same check and launcher as the pages' open_url; GIO hands the address to the
      // desktop's handler, no shell is ever involved.
      if (auto error = open_externally(std::string(r.uri))) g_warning("[opener] 打不开链接: %s", error->c_str());
      // Ignored even when the launch failed, so the view stays on its page either way.
      webkit_policy_decision_ignore(decision);
      break;
    }
    case NavigationDecision::Refuse:
      webkit_policy_decision_ignore(decision);
      break;
    case NavigationDecision::Download:
      webkit_policy_decision_download(decision);  // saved by install_downloads
      break;
  }
  return TRUE;
}

}  // namespace

// Only the pointer is kept, so `context` must outlive the scheme's use by `web`. The const_cast
// just fits it through the gpointer; on_app_request reads it as const again.
void register_app_scheme(WebKitWebContext* web, const Context* context) {
  webkit_web_context_register_uri_scheme(web, "app", on_app_request, const_cast<Context*>(context), nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(web);
  webkit_security_manager_register_uri_scheme_as_secure(security, "app");
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "app");
}

void install_navigation_policy(WebKitWebView* view) {
  g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), nullptr);
}

}  // namespace mivo::shell
