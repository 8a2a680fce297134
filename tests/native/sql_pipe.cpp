// Test helper: the real sql service behind a line protocol, so front-end tests can run the key-value
// repository against it without a webview. One JSON request per stdin line:
//   {"id": n, "command": "load"|"execute"|"select"|"close"|"kv_get", "body": {...}}
//   {"id": n, "command": "kv_set", "raw": "<the request's raw body as text>", "headers": {"x-key": ...}}
// and one answer line per request on stdout: {"id": n, "ok": bool, "value": ...}, where a raw answer
// (kv_get's stored text, answered as plain text) is given as that text.
// Usage: mivo-sql-pipe <path-to-mivo.db>
#include <cstdio>
#include <iostream>
#include <mutex>
#include <string>

#include "shell/ipc.h"
#include "shell/services/sql.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: mivo-sql-pipe <db-file>\n";
    return 2;
  }
  std::mutex out;
  {
    mivo::shell::SqlService sql(argv[1]);
    std::string line;
    while (std::getline(std::cin, line)) {
      const auto req_json = mivo::shell::Json::parse(line, nullptr, false);
      if (req_json.is_discarded() || !req_json.contains("id")) continue;
      const auto id = req_json["id"];
      mivo::shell::Request req;
      req.command = req_json.value("command", "");
      req.json = req_json.value("body", mivo::shell::Json::object());
      if (auto raw = req_json.find("raw"); raw != req_json.end() && raw->is_string()) {
        req.raw = true;
        req.bytes = raw->get<std::string>();
        req.json = nullptr;
      }
      const auto headers = req_json.value("headers", mivo::shell::Json::object());
      for (const auto& [name, value] : headers.items()) {
        if (value.is_string()) req.headers[name] = value.get<std::string>();
      }
      auto responder = std::make_shared<mivo::shell::Responder>([&out, id](mivo::shell::Answer a) {
        const auto value = a.content_type.starts_with("text/plain") ? mivo::shell::Json(a.body)
                                                                          : mivo::shell::Json::parse(a.body, nullptr, false);
        const mivo::shell::Json reply = {{"id", id}, {"ok", a.status == 200}, {"value", value}};
        std::lock_guard lock(out);
        std::cout << reply.dump() << '\n' << std::flush;  // flushed: the caller counts an answer as acknowledged
      });
      sql.handle(req.command, req, responder);
    }
  }  // the service answers what is still queued before it goes
  return 0;
}
