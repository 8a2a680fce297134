#pragma once
#include <webkit2/webkit2.h>

#include "shell/shell.h"

namespace mivo::shell {

/** Serves app://localhost/<path> from the embedded table, with the CSP header on every answer. */
void register_app_scheme(WebKitWebContext* web, const Context* context);

/** Hooks the navigation policy and the opener rules onto a view. */
void install_navigation_policy(WebKitWebView* view);

}  // namespace mivo::shell
