#pragma once
#include "shell/shell.h"

namespace mivo {

inline constexpr const char* kProductName = "Mivo";
inline constexpr const char* kVersion = "0.2.0-beta.100";
inline constexpr const char* kIdentifier = "app.mivo.desktop";

/** The content security policy sent with every served page. */
extern const char* const kContentSecurityPolicy;

/** The compiled-in configuration: identity, both windows, policy, service settings, permissions, assets. */
shell::Context build_app_context();

}  // namespace mivo
