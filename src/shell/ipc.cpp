/*
 * Routes a page request by command name to a service or the invoke handler, and carries the reply
 * back through a Responder. Its answering methods all funnel into send(), where one atomic flag
 * lets the first answer reach the sink and drops the rest.
 */
#include "shell/ipc.h"

#include "shell/navigation.h"

namespace mivo::shell {

Responder::~Responder() {
  if (!answered_.load()) send({400, "application/json", Json("命令没有给出回答").dump()});
}

void Responder::send(Answer answer) {
  bool expected = false;
  // The exchange succeeds for one caller only, so two threads answering at once cannot both call
  // the sink.
  if (!answered_.compare_exchange_strong(expected, true)) return;
  if (sink_) sink_(std::move(answer));
}

void Responder::json(const Json& value) {
  // With replace, invalid UTF-8 in a string becomes U+FFFD; the default handler would throw here
  // instead.
  send({200, "application/json", value.dump(-1, ' ', false, Json::error_handler_t::replace)});
}

void Responder::json_text(std::string text) { send({200, "application/json", std::move(text)}); }

void Responder::text(std::string utf8) { send({200, "text/plain; charset=utf-8", std::move(utf8)}); }

void Responder::bytes(std::string data) { send({200, "application/octet-stream", std::move(data)}); }

void Responder::reject(const std::string& text) {
  send({400, "application/json", Json(text).dump(-1, ' ', false, Json::error_handler_t::replace)});
}

bool accept_ipc_caller(bool from_our_view, const char* page_uri, const char* origin) {
  // Both null checks must precede the conversions to string_view, which are undefined for a null
  // pointer.
  return from_our_view && page_uri && is_app_uri(page_uri) && origin && std::string_view(origin) == "app://localhost";
}

std::optional<Json> parse_json_body(const std::string& body, std::string* error) {
  if (body.empty()) return Json::object();
  // The false turns exceptions off, so malformed input yields a discarded value.
  Json parsed = Json::parse(body, nullptr, false);
  if (parsed.is_discarded()) {
    if (error) *error = "请求体不是 JSON";
    return std::nullopt;
  }
  return parsed;
}

void route_request(App& app, const std::set<std::string>& allowed, const std::map<std::string, ServiceHandler>& services,
                   const InvokeHandler& invoke, Request& request, const ResponderPtr& responder) {
  const std::string& name = request.command;
  if (name.starts_with("plugin:")) {
    if (!allowed.contains(name)) {
      responder->reject(name + " 不在允许的命令里");
      return;
    }
    const auto bar = name.find('|');
    // For "plugin:store|get", bar is 12: the service is the 5 characters from 7, "store", and the
    // handler receives "get".
    const std::string service = name.substr(7, bar - 7);
    auto it = services.find(service);
    if (it == services.end() || !it->second) {
      responder->reject(name + " 在这个版本里还不可用");
      return;
    }
    it->second(app, name.substr(bar + 1), request, responder);
    return;
  }
  if (!invoke || !invoke(app, request, responder)) responder->reject("没有这个命令: " + name);
}

}  // namespace mivo::shell
