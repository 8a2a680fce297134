/*
 * Routes the local-model commands to the runtime and turns each result into an answer on the
 * responder. Quick commands answer before the call returns; slow ones move to a detached thread
 * that keeps its own copy of the responder, and progress travels back through the main loop.
 */
#include "app/local_ai.h"

#include <stdexcept>
#include <system_error>
#include <thread>

#include "local_ai/runtime.h"
#include "shell/gdbus.toast.h"

namespace mivo {
namespace {

LocalAiState* state_of(shell::App& app) {
  try {
    return &app.state<LocalAiState>();
  } catch (const std::out_of_range&) {
    return nullptr;  // not registered (only in stripped-down hosts); the command rejects
  }
}

// A thread that cannot be started still gets the request answered, with a rejection. The task must
// let no exception out, since one leaving a thread function ends the process.
void run_task(const shell::ResponderPtr& r, std::function<void()> task) {
  try {
    std::thread(std::move(task)).detach();
  } catch (const std::system_error& e) {
    r->reject(std::string("离线引擎任务启动失败: ") + e.what());
  }
}

}  // namespace

void emit_local_ai_progress(shell::App& app, const std::string& stage, int percent) {
  // The application outlives every task that can still send: it is only gone once the loop has ended,
  // and work queued after that never runs.
  shell::App* target = &app;
  // Stage and percent are captured by value because the caller may have moved on before the loop
  // runs this.
  shell::run_on_main_loop([target, stage, percent] {
    try {
      target->emit(kLocalAiProgressEvent, shell::Json{{"stage", stage}, {"percent", percent}});
    } catch (...) {
    }
  });
}

void local_ai_command(shell::App& app, const std::string& name, const shell::ResponderPtr& r) {
  LocalAiState* state = state_of(app);
  if (!state) {
    r->reject("本地模型在这个版本里还不可用");
    return;
  }
  if (name == "local_ai_status") {
    std::string error;
    // The error text is read only when no status came back.
    if (auto json = local_ai_status_json(*state, &error)) {
      r->json_text(*json);
    } else {
      r->reject(error);
    }
    return;
  }
  if (name == "local_ai_stop") {
    if (auto error = local_ai_stop(*state)) {
      r->reject(*error);
    } else {
      r->null();
    }
    return;
  }
  shell::App* target = &app;
  if (name == "local_ai_install") {
    // Captures pointers and the responder by value, since this function returns before the task
    // ends.
    run_task(r, [state, target, r] {
      auto error = local_ai_install(*state, [target](const std::string& stage, int percent) {
        emit_local_ai_progress(*target, stage, percent);
      });
      if (error) {
        r->reject(*error);
      } else {
        r->null();
      }
    });
    return;
  }
  if (name == "local_ai_start") {
    run_task(r, [state, r] {
      LocalAiEndpoint endpoint;
      if (auto error = local_ai_start(*state, &endpoint)) {
        r->reject(*error);
      } else {
        r->json({{"base_url", endpoint.base_url}, {"api_key", endpoint.api_key}});
      }
    });
    return;
  }
  r->reject("没有这个命令: " + name);
}

}  // namespace mivo
