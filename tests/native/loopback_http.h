/*
 * Accepts loopback connections on a background thread and gives each one its own worker thread,
 * which reads one request, records it, asks the handler for a reply, writes that back and closes.
 * One mutex guards both the recorded requests and the list of workers, while an atomic flag tells
 * the accept loop and any hanging replies to end. Stopping joins the accept loop before it
 * collects the workers, so none can be added behind its back. Handlers run on the worker threads,
 * possibly several at once, so state they share needs its own locking.
 */
#pragma once
// A small scripted HTTP/1.1 server on 127.0.0.1 for tests and test programs: each request is answered
// by a handler, one connection per request, and a reply can misbehave on purpose (no length, cut off
// mid-body, never answer).
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace mivo::testing {

struct HttpRequest {
  std::string method;
  std::string path;
  std::map<std::string, std::string> headers;  // names in lower case
  std::string body;
  // The lookup is exact, so the name must be given in lower case. A missing header and one with an
  // empty value look the same to the caller.
  std::string header(const std::string& lower) const {
    auto it = headers.find(lower);
    return it == headers.end() ? "" : it->second;
  }
};

struct HttpReply {
  int status = 200;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  bool send_length = true;             // false: the body ends when the connection closes
  // Content-Length still states the full size: a 10-byte body with a value of 4 promises 10 bytes
  // and delivers 4. A value past the end sends the whole body.
  std::optional<size_t> cut_after;     // close after this many body bytes
  bool hang = false;                   // read the request, then never answer
};

inline const char* reason(int status) {
  switch (status) {
    case 200: return "OK";
    case 206: return "Partial Content";
    case 302: return "Found";
    case 401: return "Unauthorized";
    case 404: return "Not Found";
    case 416: return "Range Not Satisfiable";
    case 500: return "Internal Server Error";
    case 503: return "Service Unavailable";
    default: return "Status";
  }
}

/** Serves `content`, honouring "Range: bytes=N-" when `ranges` is set (206, or 416 past the end). */
inline HttpReply serve_bytes(const HttpRequest& req, const std::string& content, bool ranges = true) {
  HttpReply r;
  const std::string range = req.header("range");
  if (ranges && range.rfind("bytes=", 0) == 0) {
    const size_t from = std::stoull(range.substr(6));
    if (from >= content.size()) {
      r.status = 416;
      r.headers.push_back({"Content-Range", "bytes */" + std::to_string(content.size())});
      return r;
    }
    r.status = 206;
    r.headers.push_back({"Content-Range", "bytes " + std::to_string(from) + "-" + std::to_string(content.size() - 1) +
                                              "/" + std::to_string(content.size())});
    r.body = content.substr(from);
    return r;
  }
  r.body = content;
  return r;
}

class LoopbackHttp {
 public:
  using Handler = std::function<HttpReply(const HttpRequest&)>;

  /** Listens on 127.0.0.1:`port` (0: any free port). `ok()` says whether it could. */
  explicit LoopbackHttp(Handler handler, uint16_t port = 0) : handler_(std::move(handler)) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int one = 1;
    ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(port);
    ok_ = ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 && ::listen(fd_, 64) == 0;
    // With port 0 the kernel picks the port at bind, so the real one is read back for port() and
    // url().
    socklen_t len = sizeof addr;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    // Started in the body, when all members are initialised, because serve() uses some that are
    // declared after thread_.
    if (ok_) thread_ = std::thread([this] { serve(); });
  }
  ~LoopbackHttp() { stop(); }
  LoopbackHttp(const LoopbackHttp&) = delete;
  LoopbackHttp& operator=(const LoopbackHttp&) = delete;

  bool ok() const { return ok_; }
  uint16_t port() const { return port_; }
  std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }

  /** Every request so far, in arrival order. */
  std::vector<HttpRequest> requests() {
    std::lock_guard lock(mutex_);
    return seen_;
  }

  void stop() {
    // Only the first call does the work, so the destructor may follow an explicit stop().
    if (stopping_.exchange(true)) return;
    {
      // The flag is set without the mutex. Notifying under it means a worker cannot test the flag,
      // miss this wake-up and then go to sleep.
      std::lock_guard lock(mutex_);
      hang_.notify_all();
    }
    if (thread_.joinable()) thread_.join();
    std::vector<std::thread> workers;
    {
      // The list is swapped out so that the joins run without the mutex, which workers still need
      // to record a request or to return from their wait.
      std::lock_guard lock(mutex_);
      workers.swap(workers_);
    }
    for (auto& w : workers) w.join();
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  void serve() {
    while (!stopping_) {
      pollfd p{fd_, POLLIN, 0};
      // The 50 ms limit lets the loop notice stopping_ even when nobody connects.
      if (::poll(&p, 1, 50) <= 0) continue;
      const int c = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (c < 0) continue;
      std::lock_guard lock(mutex_);
      workers_.emplace_back([this, c] { answer(c); });
    }
  }

  static bool send_all(int c, const char* data, size_t n) {
    while (n) {
      // MSG_NOSIGNAL turns a client that has already gone into a failed send instead of a SIGPIPE
      // that would end the test process. A send may take only part of the data, hence the loop.
      const ssize_t w = ::send(c, data, n, MSG_NOSIGNAL);
      if (w <= 0) return false;
      data += w;
      n -= static_cast<size_t>(w);
    }
    return true;
  }

  void answer(int c) {
    std::string raw;
    char buf[8192];
    size_t head_end;
    // One read may bring half a head or a head with some body, so data gathers until the blank
    // line. A client that closes before that is dropped without being recorded or reaching the
    // handler.
    while ((head_end = raw.find("\r\n\r\n")) == std::string::npos) {
      const ssize_t n = ::read(c, buf, sizeof buf);
      if (n <= 0) {
        ::close(c);
        return;
      }
      raw.append(buf, static_cast<size_t>(n));
    }
    HttpRequest req;
    const std::string head = raw.substr(0, head_end);
    const size_t line_end = head.find("\r\n");
    const std::string first = head.substr(0, line_end);
    const size_t sp1 = first.find(' '), sp2 = first.find(' ', sp1 + 1);
    req.method = first.substr(0, sp1);
    req.path = first.substr(sp1 + 1, sp2 - sp1 - 1);
    size_t pos = line_end == std::string::npos ? head.size() : line_end + 2;
    while (pos < head.size()) {
      size_t end = head.find("\r\n", pos);
      if (end == std::string::npos) end = head.size();
      const std::string line = head.substr(pos, end - pos);
      const size_t colon = line.find(':');
      if (colon != std::string::npos) {
        std::string name = line.substr(0, colon);
        std::transform(name.begin(), name.end(), name.begin(), [](unsigned char ch) { return std::tolower(ch); });
        std::string value = line.substr(colon + 1);
        // For an empty or all-space value the search returns npos, and erase then clears the whole
        // string.
        value.erase(0, value.find_first_not_of(' '));
        req.headers[name] = value;
      }
      pos = end + 2;
    }
    req.body = raw.substr(head_end + 4);
    const size_t want = req.headers.count("content-length") ? std::stoull(req.headers["content-length"]) : 0;
    // Part of the body may have come with the head, so only the rest is awaited. If the client
    // closes early, the shorter body is still recorded and answered.
    while (req.body.size() < want) {
      const ssize_t n = ::read(c, buf, sizeof buf);
      if (n <= 0) break;
      req.body.append(buf, static_cast<size_t>(n));
    }
    {
      std::lock_guard lock(mutex_);
      seen_.push_back(req);
    }
    // Called without the mutex, so a handler may use requests() and will find this request already
    // in it.
    const HttpReply reply = handler_(req);
    if (reply.hang) {
      std::unique_lock lock(mutex_);
      hang_.wait(lock, [this] { return stopping_.load(); });
      ::close(c);
      return;
    }
    std::string out = "HTTP/1.1 " + std::to_string(reply.status) + " " + reason(reply.status) + "\r\n";
    for (const auto& [k, v] : reply.headers) out += k + ": " + v + "\r\n";
    if (reply.send_length) out += "Content-Length: " + std::to_string(reply.body.size()) + "\r\n";
    out += "Connection: close\r\n\r\n";
    const size_t body_bytes = reply.cut_after ? std::min(*reply.cut_after, reply.body.size()) : reply.body.size();
    if (send_all(c, out.data(), out.size())) send_all(c, reply.body.data(), body_bytes);
    ::shutdown(c, SHUT_WR);
    ::close(c);
  }

  Handler handler_;
  int fd_ = -1;
  uint16_t port_ = 0;
  bool ok_ = false;
  std::atomic<bool> stopping_{false};
  std::thread thread_;
  std::mutex mutex_;
  std::condition_variable hang_;
  std::vector<std::thread> workers_;
  std::vector<HttpRequest> seen_;
};

}  // namespace mivo::testing
