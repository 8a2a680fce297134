#pragma once
// The page's SQLite database. One worker thread owns the one connection, so statements from every
// window run in the order they arrived, and a transaction issued as separate statements
// (BEGIN IMMEDIATE … COMMIT/ROLLBACK) stays on the connection that began it.
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "shell/shell.h"

struct sqlite3;

namespace mivo::shell {

/** The only database name the pages may load; it always means mivo.db in the data folder. */
inline constexpr const char* kSqlDbName = "sqlite:mivo.db";

/** kv_splice's refusal when the key no longer holds the value its base names: write it whole. */
inline constexpr const char* kKvSpliceStale = "kv_splice 的底稿已经变了";

/** One byte range of a stored value and what replaces it: `length` bytes of the request's body. */
struct KvSplice {
  size_t at;
  size_t cut;
  size_t length;
};

/** Reads "at:cut:length,…" (ranges in order, none overlapping); nullopt when it is not that. */
std::optional<std::vector<KvSplice>> parse_kv_splices(const std::string& text);

/** The value with the ranges replaced, or nullopt when a range falls outside it or the body's size differs. */
std::optional<std::string> apply_kv_splices(const std::string& value, const std::vector<KvSplice>& splices, const std::string& inserts);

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
   * into a JSON request nor parsed out of a JSON answer on its way. kv_set answers a number naming
   * the value it wrote; kv_splice changes byte ranges of the value such a number names ("x-base"),
   * so a page that changed one record of a large document sends that record, not the document.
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
  void kv_splice(const std::string& key, uint64_t base, const std::vector<KvSplice>& splices, const std::string& inserts,
                 const ResponderPtr& r);
  /** Stores the value and answers the number that now names it. */
  void kv_write(const std::string& key, const std::string& text, const ResponderPtr& r);
  void close_db();

  std::string path_;
  sqlite3* db_ = nullptr;  // touched by the worker thread only
  // What each key holds as this service last wrote it (worker thread only). Any other statement that
  // may change rows forgets it all, so a splice never lands on a value it was not computed against.
  struct Written {
    uint64_t version;
    size_t size;
  };
  std::map<std::string, Written> written_;
  uint64_t last_version_ = 0;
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
