#pragma once
// Page → native requests. A request names a command, carries a JSON body or raw bytes plus headers,
// and is answered exactly once: JSON, raw bytes, or a rejection whose value is a plain text.
#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "shell/shell.h"

namespace mivo::shell {

struct Request {
  std::string command;
  bool raw = false;        // body is raw bytes (application/octet-stream), not JSON
  Json json;               // the parsed body when !raw
  std::string bytes;       // the body when raw
  std::map<std::string, std::string> headers;  // names in lower case
  std::string window;      // label of the calling window

  const std::string* header(const std::string& lower_name) const {
    auto it = headers.find(lower_name);
    return it == headers.end() ? nullptr : &it->second;
  }
};

/** One answer as it travels back: status, content type and body bytes. */
struct Answer {
  int status = 200;
  std::string content_type = "application/json";
  std::string body;
};

/**
 * The single way to answer a request. The first answer wins; later ones are dropped. A responder
 * dropped without an answer rejects, so a request is never left hanging. Safe to use from any thread:
 * the sink decides where the answer is delivered.
 */
class Responder {
 public:
  using Sink = std::function<void(Answer)>;
  explicit Responder(Sink sink) : sink_(std::move(sink)) {}
  ~Responder();
  Responder(const Responder&) = delete;
  Responder& operator=(const Responder&) = delete;

  void json(const Json& value);
  /** An answer already written as JSON text, for the few whose member order is part of the contract. */
  void json_text(std::string text);
  void null() { json(nullptr); }
  void bytes(std::string data);
  /** An answer of UTF-8 text, handed to the page as a string without any JSON around it. */
  void text(std::string utf8);
  void reject(const std::string& text);
  bool answered() const { return answered_.load(); }

 private:
  void send(Answer answer);
  Sink sink_;
  std::atomic<bool> answered_{false};
};


/**
 * Whether a request may be served at all: it must come from one of our own views, whose page is on
 * app://localhost, and carry the Origin app://localhost. Checked before anything else happens.
 */
bool accept_ipc_caller(bool from_our_view, const char* page_uri, const char* origin);

/** Reads the JSON body of a request, as the transport hands it over; nullopt with `error` when it is not JSON. */
std::optional<Json> parse_json_body(const std::string& body, std::string* error);

/**
 * Routes one accepted request: "plugin:" commands must be in the window's allowed table and go to
 * their service; every other name goes to the invoke handler. Answers unknown names itself.
 */
void route_request(App& app, const std::set<std::string>& allowed, const std::map<std::string, ServiceHandler>& services,
                   const InvokeHandler& invoke, Request& request, const ResponderPtr& responder);

}  // namespace mivo::shell
