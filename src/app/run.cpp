#include <pthread.h>

#include <cstring>
#include <string>

#include "app/commands.h"
#include "app/context.h"
#include "app/hotkey.h"
#include "app/lifecycle.h"
#include "app/notify.h"
#include "local_ai/runtime.h"
#include "shell/panic.h"
#include "shell/xdg.deeplink.h"
#include "shell/services/autostart.h"
#include "shell/services/downloads.h"
#include "shell/services/global_shortcut.h"
#include "shell/services/notification.h"
#include "shell/services/opener.h"
#include "shell/services/process.h"
#include "shell/services/secrets.h"
#include "shell/services/sql.h"
#include "shell/services/updater.h"

namespace mivo {
namespace {

constexpr size_t kContextStack = 8 * 1024 * 1024;

// The configuration is large enough to want its own stack; the main thread keeps its default one.
shell::Context build_context_on_own_thread() {
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, kContextStack);
  shell::Context result;
  pthread_t thread;
  const int rc = pthread_create(
      &thread, &attr,
      [](void* out) -> void* {
        *static_cast<shell::Context*>(out) = build_app_context();
        return nullptr;
      },
      &result);
  pthread_attr_destroy(&attr);
  if (rc != 0) shell::panic(std::string("unable to create thread with 8MiB stack: ") + std::strerror(rc));
  pthread_join(thread, nullptr);
  return result;
}

shell::Service service(const char* name) { return shell::Service{name}; }

}  // namespace

int run(int argc, char** argv) {
  shell::install_panic_hook();

  shell::RunOptions options;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--automation") == 0) options.automation = true;
    if (std::strcmp(argv[i], shell::kAutostartArgument) == 0) options.to_tray = true;
  }

  shell::Builder builder;
  // Registration order matters: the single-instance check comes first, before any other service starts.
  builder.plugin(service("single-instance")).on_second_instance(on_second_instance);
  builder.plugin(shell::updater_service())
      .plugin(shell::process_service())
      .plugin(shell::autostart_service())
      .plugin(shell::global_shortcut_service(on_global_shortcut))
      .plugin(shell::notification_service())
      .plugin(shell::deep_link_service())
      .plugin(shell::sql_service())
      .plugin(shell::opener_service())
      .plugin(shell::downloads_service())
      .plugin(shell::secrets_service())
      .plugin(service("mivo-notify"));
  // Never destroyed: install and start tasks may still hold it while the process ends.
  LocalAiSettings local_ai = local_ai_build_settings(options.automation);
  local_ai.identifier = kIdentifier;
  auto* local_ai_state = new std::shared_ptr<LocalAiState>(std::make_shared<LocalAiState>(std::move(local_ai)));
  builder.manage(*local_ai_state);
  builder.invoke_handler(invoke_handler).setup(setup_app).on_window_event(on_window_close_requested);

  shell::Context context = build_context_on_own_thread();

  std::string error;
  const int code = builder.run(std::move(context), options, argc, argv, &error);
  if (code < 0) shell::panic("error while running mivo: " + error);
  // The windows are gone: a focus timer that still waits must not try to show its toast now.
  cancel_focus_toast();
  // The local server lives no longer than the program that started it.
  local_ai_close(**local_ai_state);
  return code;
}

}  // namespace mivo
