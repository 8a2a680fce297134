#pragma once
// The page's SQLite database. One worker thread owns the one connection, so statements from every
// window run in the order they arrived, and a transaction issued as separate statements
// (BEGIN IMMEDIATE … COMMIT/ROLLBACK) stays on the connection that began it.
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "shell/shell.h"

struct sqlite3;

namespace mivo::shell {

/** The only database name the pages may load; it always means mivo.db in the data folder. */
inline constexpr const char* kSqlDbName = "sqlite:mivo.db";

class SqlService {
 public:
  /** `db_path` is the file the one allowed name stands for; nothing from a request changes it. */
  explicit SqlService(std::string db_path);
  ~SqlService();
  SqlService(const SqlService&) = delete;
  SqlService& operator=(const SqlService&) = delete;

  /**
   * load / execute / select / close, and the key-value pair kv_get / kv_set; answers later, from the
   * worker thread. The key-value pair carries a stored document as raw text both ways (kv_set takes
   * it as the raw body, the key in the "x-key" header, percent-encoded; kv_get answers it as plain
   * text, or null when the key is absent): a document of several megabytes is neither escaped
   * into a JSON request nor parsed out of a JSON answer on its way.
   */
  void handle(const std::string& command, Request& request, const ResponderPtr& responder);

  const std::string& db_path() const { return path_; }

 private:
  using Job = std::function<void()>;
  void post(Job job);
  void loop();
  // These run on the worker thread only.
  void load(const ResponderPtr& r);
  void run_statement(const std::string& query, const Json& values, bool rows, const ResponderPtr& r);
  void kv_get(const std::string& key, const ResponderPtr& r);
  void kv_set(const std::string& key, const std::string& text, const ResponderPtr& r);
  void close_db();

  std::string path_;
  sqlite3* db_ = nullptr;  // touched by the worker thread only
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<Job> jobs_;
  bool stopping_ = false;
  std::thread worker_;
};

/** Where the database lives: g_get_user_data_dir() + "/" + identifier + "/mivo.db". */
std::string sql_db_path(const std::string& identifier);

/** The "sql" service, opening mivo.db in the data folder of the application's identifier. */
Service sql_service();

}  // namespace mivo::shell
