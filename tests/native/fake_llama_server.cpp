// A stand-in for the local model server, started by the runtime exactly as the real one would be:
//   llama-server -m <model> --port <n> --host 127.0.0.1 -c 16384 -np 1 --jinja --no-webui --api-key-file <file>
// Its "model" is a JSON file that scripts the behaviour:
//   {"healthy_after": 2,       503 to this many health checks, then 200
//    "health": "ok"|"never"|"hang",
//    "exit_code": 3,           end at once with this code instead of serving
//    "listen": false,          stay alive but never open the port
//    "reply": "text",          what the chat completion answers (streamed in pieces)
//    "term_delay_ms": 2000,    on SIGTERM log "term", wind down this long, log "exit" and end (as a
//                              real server finishing a generation); without it SIGTERM ends at once
//    "log": "/path"}           appends one JSON line per start and per request
// Every /v1 request must carry "Authorization: Bearer <key>" with the key from --api-key-file.
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <mutex>
#include <sstream>
#include <thread>

#include <nlohmann/json.hpp>

#include "loopback_http.h"

using nlohmann::json;
using mivo::testing::HttpReply;
using mivo::testing::HttpRequest;

namespace {

std::mutex log_mutex;
std::string log_path;

void log_line(const json& j) {
  if (log_path.empty()) return;
  std::lock_guard lock(log_mutex);
  std::ofstream(log_path, std::ios::app) << j.dump() << "\n";
}

std::string arg_after(int argc, char** argv, const std::string& name) {
  for (int i = 1; i + 1 < argc; ++i) {
    if (argv[i] == name) return argv[i + 1];
  }
  return "";
}

std::string chunk(const std::string& content, const char* finish) {
  json c = {{"id", "chatcmpl-standin"},
            {"object", "chat.completion.chunk"},
            {"model", "standin"},
            {"choices", json::array({{{"index", 0}, {"delta", json::object()}, {"finish_reason", nullptr}}})}};
  if (!content.empty()) c["choices"][0]["delta"]["content"] = content;
  if (finish) {
    c["choices"][0]["finish_reason"] = finish;
    c["usage"] = {{"prompt_tokens", 12}, {"completion_tokens", 5}, {"total_tokens", 17}};
  }
  return "data: " + c.dump() + "\n\n";
}

}  // namespace

int main(int argc, char** argv) {
  json args = json::array();
  for (int i = 1; i < argc; ++i) args.push_back(argv[i]);
  const std::string model_path = arg_after(argc, argv, "-m");
  json script = json::object();
  {
    std::ifstream in(model_path);
    script = json::parse(in, nullptr, false);
    if (script.is_discarded() || !script.is_object()) {
      std::cerr << "cannot load model " << model_path << "\n";
      return 2;
    }
  }
  log_path = script.value("log", "");
  std::string key;
  {
    std::ifstream in(arg_after(argc, argv, "--api-key-file"));
    std::getline(in, key);
  }
  char cwd[4096] = {0};
  const char* libs = std::getenv("LD_LIBRARY_PATH");
  log_line({{"event", "start"},
            {"pid", ::getpid()},
            {"args", args},
            {"cwd", ::getcwd(cwd, sizeof cwd) ? cwd : ""},
            {"ld_library_path", libs ? libs : ""},
            {"stdout_is_tty", ::isatty(1) == 1},
            {"has_key", !key.empty()}});
  if (script.contains("exit_code")) return script["exit_code"].get<int>();
  if (script.contains("term_delay_ms")) {
    // Blocked here, before any thread starts, so only the waiting thread below takes it.
    sigset_t term;
    sigemptyset(&term);
    sigaddset(&term, SIGTERM);
    ::pthread_sigmask(SIG_BLOCK, &term, nullptr);
    const int delay = script["term_delay_ms"].get<int>();
    std::thread([term, delay] {
      int sig = 0;
      ::sigwait(&term, &sig);
      log_line({{"event", "term"}});
      std::this_thread::sleep_for(std::chrono::milliseconds(delay));
      log_line({{"event", "exit"}});
      ::_exit(0);
    }).detach();
  }
  if (!script.value("listen", true)) {
    for (;;) ::pause();
  }

  const int healthy_after = script.value("healthy_after", 0);
  const std::string health = script.value("health", "ok");
  const std::string reply_text = script.value("reply", "好的");
  std::atomic<int> health_polls{0};

  auto handler = [&](const HttpRequest& req) -> HttpReply {
    const std::string auth = req.header("authorization");
    log_line({{"event", "request"}, {"method", req.method}, {"path", req.path}, {"authorization", auth}});
    HttpReply r;
    // Pages call it across origins: answer the preflight and let every origin read the answers.
    const std::string origin = req.header("origin");
    auto cors = [&](HttpReply& reply) {
      reply.headers.push_back({"Access-Control-Allow-Origin", origin.empty() ? "*" : origin});
      reply.headers.push_back({"Access-Control-Allow-Credentials", "true"});
    };
    if (req.method == "OPTIONS") {
      cors(r);
      r.headers.push_back({"Access-Control-Allow-Methods", "GET, POST, OPTIONS"});
      r.headers.push_back({"Access-Control-Allow-Headers", "Authorization, Content-Type"});
      return r;
    }
    cors(r);
    r.headers.push_back({"Content-Type", "application/json"});
    if (req.path == "/health") {
      if (health == "hang") {
        r.hang = true;
        return r;
      }
      const int n = ++health_polls;
      if (health == "never" || n <= healthy_after) {
        r.status = 503;
        r.body = R"({"error":{"code":503,"message":"Loading model","type":"unavailable_error"}})";
      } else {
        r.body = R"({"status":"ok"})";
      }
      return r;
    }
    if (req.path.rfind("/v1/", 0) == 0 && (key.empty() || auth != "Bearer " + key)) {
      r.status = 401;
      r.body = R"({"error":{"code":401,"message":"Invalid API Key","type":"authentication_error"}})";
      return r;
    }
    if (req.path == "/v1/models") {
      r.body = R"({"object":"list","data":[{"id":"standin","object":"model"}]})";
      return r;
    }
    if (req.path == "/v1/chat/completions" && req.method == "POST") {
      const json body = json::parse(req.body, nullptr, false);
      const bool stream = body.is_object() && body.value("stream", false);
      if (!stream) {
        r.body = json({{"id", "chatcmpl-standin"},
                       {"object", "chat.completion"},
                       {"choices", json::array({{{"index", 0},
                                                 {"message", {{"role", "assistant"}, {"content", reply_text}}},
                                                 {"finish_reason", "stop"}}})},
                       {"usage", {{"prompt_tokens", 12}, {"completion_tokens", 5}, {"total_tokens", 17}}}})
                     .dump();
        return r;
      }
      r.headers = {{"Content-Type", "text/event-stream"}, {"Cache-Control", "no-cache"}};
      cors(r);
      r.send_length = false;
      // Split on character boundaries (UTF-8 lead bytes), a few characters per piece.
      std::vector<std::string> pieces;
      for (size_t i = 0; i < reply_text.size();) {
        size_t j = i, chars = 0;
        while (j < reply_text.size() && chars < 2) {
          ++j;
          while (j < reply_text.size() && (static_cast<unsigned char>(reply_text[j]) & 0xC0) == 0x80) ++j;
          ++chars;
        }
        pieces.push_back(reply_text.substr(i, j - i));
        i = j;
      }
      for (const auto& p : pieces) r.body += chunk(p, nullptr);
      r.body += chunk("", "stop");
      r.body += "data: [DONE]\n\n";
      return r;
    }
    r.status = 404;
    r.body = R"({"error":{"code":404,"message":"File Not Found","type":"not_found_error"}})";
    return r;
  };

  const int port = std::atoi(arg_after(argc, argv, "--port").c_str());
  mivo::testing::LoopbackHttp server(handler, static_cast<uint16_t>(port));
  if (!server.ok()) {
    log_line({{"event", "bind_failed"}, {"port", port}});
    return 1;
  }
  for (;;) ::pause();
}
