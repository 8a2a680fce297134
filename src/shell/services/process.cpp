/*
 * Restarts the program by replacing the process image during a normal exit. init records the
 * executable's path and arguments; "restart" hands them to reexec_at_exit, answers the page and
 * asks the App to exit. run_reexec, registered with atexit, then reads the stored plan under
 * reexec_mutex and calls execve.
 */
#include "shell/services/process.h"

#include <glib.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "shell/gtk.input_method.h"
#include "shell/ipc.h"

namespace mivo::shell {
namespace {

struct Reexec {
  std::string executable;
  std::vector<std::string> argv;
};

std::mutex reexec_mutex;
// A bare pointer that is not deleted, so no static destructor can take the plan away before the
// handler runs.
Reexec* reexec_plan = nullptr;  // read by the exit handler, after the loop and every window are gone

void run_reexec() {
  std::lock_guard lock(reexec_mutex);
  if (!reexec_plan) return;
  std::vector<char*> argv;
  for (auto& a : reexec_plan->argv) argv.push_back(a.data());
  argv.push_back(nullptr);
  // execve discards stdio buffers; output not flushed by now would be lost.
  std::fflush(nullptr);
  // The new start decides its input method afresh, from the variable as the user set it.
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    if (!g_str_has_prefix(*e, "GTK_IM_MODULE=")) env.emplace_back(*e);
  }
  if (const auto& im = user_gtk_im_module()) env.push_back("GTK_IM_MODULE=" + *im);
  std::vector<char*> envp;
  // Pointers are taken once `env` is complete, since a growing vector would move its strings.
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  execve(reexec_plan->executable.c_str(), argv.data(), envp.data());
  // Reached just when execve fails; the process then goes on exiting.
  std::fprintf(stderr, "[mivo] restart failed: %s\n", g_strerror(errno));
}

}  // namespace

std::string running_executable() {
  gchar* link = g_file_read_link("/proc/self/exe", nullptr);
  if (!link) return {};
  std::string path(link);
  g_free(link);
  constexpr std::string_view kDeleted = " (deleted)";
  // "/opt/x (deleted)" becomes "/opt/x", where a replacement file may now stand.
  if (path.ends_with(kDeleted)) path.resize(path.size() - kDeleted.size());
  return path;
}

std::vector<std::string> own_arguments() {
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  const std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<std::string> out;
  size_t start = 0;
  while (start < all.size()) {
    // Arguments end in a zero byte: "a\0\0b\0" gives "a", "" and "b". An unreadable file gives an
    // empty list.
    const size_t end = all.find('\0', start);
    out.push_back(all.substr(start, end - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return out;
}

void reexec_at_exit(const std::string& executable, const std::vector<std::string>& argv) {
  std::lock_guard lock(reexec_mutex);
  // A later call replaces the plan without registering the handler twice.
  if (!reexec_plan) {
    reexec_plan = new Reexec{executable, argv};
    std::atexit(run_reexec);
  } else {
    *reexec_plan = Reexec{executable, argv};
  }
  // The new program expects at least argv[0].
  if (reexec_plan->argv.empty()) reexec_plan->argv.push_back(executable);
}

ProcessService::ProcessService(std::string executable, std::vector<std::string> argv, Arrange arrange)
    : executable_(std::move(executable)), argv_(std::move(argv)), arrange_(std::move(arrange)) {}

void ProcessService::handle(App& app, const std::string& command, Request&, const ResponderPtr& r) {
  if (command != "restart") {
    r->reject("plugin:process|" + command + " 不允许");
    return;
  }
  if (executable_.empty()) {
    r->reject("重启失败: 找不到正在运行的程序文件");
    return;
  }
  // The plan must be in place and the page answered before the exit begins.
  arrange_(executable_, argv_);
  r->null();
  app.exit(0);
}

Service process_service() {
  auto holder = std::make_shared<std::unique_ptr<ProcessService>>();
  Service s{"process"};
  s.init = [holder](App&) {
    *holder = std::make_unique<ProcessService>(running_executable(), own_arguments(), reexec_at_exit);
  };
  s.handle = [holder](App& app, const std::string& command, Request& request, const ResponderPtr& r) {
    if (!*holder) {
      r->reject("进程服务没有启动");
      return;
    }
    (*holder)->handle(app, command, request, r);
  };
  return s;
}

}  // namespace mivo::shell
