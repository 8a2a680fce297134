/*
 * Hands addresses from the page to the desktop's default program for their scheme. `handle` turns
 * away other commands and malformed arguments, then goes through open_externally, which applies
 * opener_accepts before it calls the launcher. The launcher is injected and runs on the calling
 * thread, so the answer goes out once it has returned.
 */
#include "shell/services/opener.h"

#include <gio/gio.h>

#include "shell/gtk.input_method.h"
#include "shell/ipc.h"
#include "shell/navigation.h"

namespace mivo::shell {

std::optional<std::string> launch_default_for_uri(const std::string& uri) {
  GError* error = nullptr;
  // The program opened gets the session's input method as the user set it, not the one of our views.
  GAppLaunchContext* context = g_app_launch_context_new();
  // The variable is set on the launch context, so our own environment stays as it is.
  if (const auto& im = user_gtk_im_module()) g_app_launch_context_setenv(context, "GTK_IM_MODULE", im->c_str());
  const bool launched = g_app_info_launch_default_for_uri(uri.c_str(), context, &error);
  g_object_unref(context);
  if (launched) return std::nullopt;
  std::string why = error ? error->message : "没有能打开它的程序";
  g_clear_error(&error);
  return why;
}

std::optional<std::string> open_externally(const std::string& uri,
                                           const std::function<std::optional<std::string>(const std::string&)>& launch) {
  if (!opener_accepts(uri)) return std::string(kOpenerRefused);
  return launch(uri);
}

OpenerService::OpenerService(Launch launch) : launch_(std::move(launch)) {}

void OpenerService::handle(const std::string& command, Request& request, const ResponderPtr& r) {
  // Named ahead of the general refusal so that the page learns the reason.
  if (command == "reveal_item_in_dir" || command == "open_path") {
    r->reject(kOpenerNoPaths);
    return;
  }
  if (command != "open_url") {
    r->reject("plugin:opener|" + command + " 在这个版本里还不可用");
    return;
  }
  const Json& body = request.json;
  auto url = body.is_object() ? body.find("url") : body.end();
  if (!body.is_object() || url == body.end() || !url->is_string()) {
    r->reject("打开地址失败: 缺少地址 url");
    return;
  }
  // Choosing the program would let a page run any program it names.
  if (auto with = body.find("with"); with != body.end() && !with->is_null()) {
    r->reject("打开地址失败: 不能指定打开它的程序");
    return;
  }
  const std::string& address = url->get_ref<const std::string&>();
  // open_externally tests this again. Testing here first sends the refusal as the bare
  // kOpenerRefused, without the prefix that launch errors get below.
  if (!opener_accepts(address)) {
    r->reject(kOpenerRefused);
    return;
  }
  if (auto error = open_externally(address, launch_)) {
    r->reject("打开地址失败: " + *error);
    return;
  }
  r->null();
}

Service opener_service() {
  // The launcher needs nothing from the App, so the service is built right away and has no init
  // step.
  auto service = std::make_shared<OpenerService>(launch_default_for_uri);
  Service s{"opener"};
  s.handle = [service](App&, const std::string& command, Request& request, const ResponderPtr& r) {
    service->handle(command, request, r);
  };
  return s;
}

}  // namespace mivo::shell
