/*
 * Runs the page's SQL and key-value commands against one SQLite file. `handle` checks the
 * arguments on the calling thread and posts a job; a single worker thread runs the jobs in order
 * and answers through the responder each has captured. The connection is used on that worker alone
 * and needs no lock, while the mutex guards the queue and the stop flag. "load" has to come first:
 * statements and key-value jobs are rejected as long as there is no connection, and after "close"
 * another "load" opens it again.
 */
#include "shell/services/sql.h"

#include <fcntl.h>
#include <glib.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <limits>

#include "shell/folders.h"
#include "shell/ipc.h"

namespace mivo::shell {
namespace {

// How long SQLite retries on a lock held by another connection before it reports busy. The single
// worker waits too, so later jobs queue up meanwhile.
constexpr int kBusyTimeoutMs = 5000;

struct Statement {
  sqlite3_stmt* stmt = nullptr;
  // Finalizing null does nothing, so a Statement whose prepare failed needs no special case.
  ~Statement() { sqlite3_finalize(stmt); }
};

// The message belongs to the latest call on the connection; read it before making another.
std::string error_of(sqlite3* db) { return db ? sqlite3_errmsg(db) : "没有连接"; }

/** Which value a parameter takes: "?" counts along, "?N" and "$N" name the Nth value. 0 when unusable. */
size_t value_number(sqlite3_stmt* stmt, int index, std::string* name_out) {
  const char* name = sqlite3_bind_parameter_name(stmt, index);
  // A plain "?" has no name, and SQLite numbers it one above the highest index so far: in "?3, ?"
  // the second takes value 4.
  if (!name) return static_cast<size_t>(index);
  *name_out = name;
  std::string_view digits(name + 1);
  // "$2" gives 2 and "?12" gives 12, while ":a", "@1", "$x" and "$0" all end as 0. At most six
  // digits keep the number below 1000000, so it cannot overflow.
  if ((name[0] != '$' && name[0] != '?') || digits.empty() || digits.size() > 6) return 0;
  size_t n = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return 0;
    n = n * 10 + static_cast<size_t>(c - '0');
  }
  return n;
}

/** Binds one JSON value; text and numbers keep their type, booleans are 0/1, lists and objects their JSON text. */
bool bind_value(sqlite3_stmt* stmt, int index, const Json& v, std::string* error) {
  int rc = SQLITE_OK;
  switch (v.type()) {
    case Json::value_t::null:
    case Json::value_t::discarded:
      rc = sqlite3_bind_null(stmt, index);
      break;
    case Json::value_t::boolean:
      rc = sqlite3_bind_int(stmt, index, v.get<bool>() ? 1 : 0);
      break;
    case Json::value_t::number_integer:
      rc = sqlite3_bind_int64(stmt, index, v.get<std::int64_t>());
      break;
    case Json::value_t::number_unsigned: {
      const auto u = v.get<std::uint64_t>();
      // SQLite integers are signed: 9223372036854775807 still fits, and one more would turn
      // negative in the cast.
      if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
        *error = "SQL 参数超出整数范围";
        return false;
      }
      rc = sqlite3_bind_int64(stmt, index, static_cast<std::int64_t>(u));
      break;
    }
    case Json::value_t::number_float:
      rc = sqlite3_bind_double(stmt, index, v.get<double>());
      break;
    case Json::value_t::string: {
      const auto& s = v.get_ref<const std::string&>();
      rc = sqlite3_bind_text64(stmt, index, s.data(), s.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
      break;
    }
    default: {
      // Invalid UTF-8 inside the value is replaced; the default handler would throw.
      const std::string text = v.dump(-1, ' ', false, Json::error_handler_t::replace);
      // SQLITE_TRANSIENT makes SQLite copy the text, which is needed here because `text` is gone
      // before the statement is stepped.
      rc = sqlite3_bind_text64(stmt, index, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
      break;
    }
  }
  if (rc != SQLITE_OK) {
    *error = std::string("绑定 SQL 参数失败: ") + sqlite3_errstr(rc);
    return false;
  }
  return true;
}

Json column_value(sqlite3_stmt* stmt, int i) {
  switch (sqlite3_column_type(stmt, i)) {
    case SQLITE_INTEGER:
      return sqlite3_column_int64(stmt, i);
    case SQLITE_FLOAT:
      return sqlite3_column_double(stmt, i);
    case SQLITE_TEXT: {
      const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt, i));
      // The length comes from SQLite, so text containing zero bytes is kept whole. It is asked for
      // after the text pointer, since fetching the text may convert the value.
      return std::string(p ? p : "", static_cast<size_t>(sqlite3_column_bytes(stmt, i)));
    }
    case SQLITE_BLOB: {
      // JSON has no bytes; a blob comes back as its list of byte values.
      const auto* p = static_cast<const unsigned char*>(sqlite3_column_blob(stmt, i));
      const int n = sqlite3_column_bytes(stmt, i);
      Json bytes = Json::array();
      // The bytes 0x01 0xFF become [1, 255]; an empty blob gives an empty list without touching
      // the pointer.
      for (int k = 0; k < n; ++k) bytes.push_back(p[k]);
      return bytes;
    }
    default:
      return nullptr;
  }
}

/** Checks the db argument; the one allowed name is the only way to the file. */
bool check_db(const Json& body, const ResponderPtr& r) {
  // On false the request has already been rejected, and the caller just returns.
  auto it = body.is_object() ? body.find("db") : body.end();
  if (!body.is_object() || it == body.end() || !it->is_string()) {
    r->reject("缺少数据库名 db");
    return false;
  }
  if (it->get_ref<const std::string&>() != kSqlDbName) {
    r->reject(std::string("只能打开数据库 ") + kSqlDbName);
    return false;
  }
  return true;
}

}  // namespace

// The thread may enter loop() at once, so every member that loop() uses must be declared ahead of
// worker_.
SqlService::SqlService(std::string db_path) : path_(std::move(db_path)), worker_([this] { loop(); }) {}

SqlService::~SqlService() {
  {
    std::lock_guard lock(mutex_);
    // Set under the lock; otherwise the worker could test the condition, miss the wake-up and
    // sleep on while join() waits. The destructor blocks until the queued jobs are done.
    stopping_ = true;
  }
  wake_.notify_all();
  worker_.join();
}

void SqlService::post(Job job) {
  {
    std::lock_guard lock(mutex_);
    jobs_.push_back(std::move(job));
  }
  wake_.notify_one();
}

void SqlService::loop() {
  for (;;) {
    Job job;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
      // Work already accepted is still done on the way out, so every request gets its real answer.
      if (jobs_.empty()) break;
      job = std::move(jobs_.front());
      jobs_.pop_front();
    }
    // Runs without the lock, so a slow query does not hold up threads that post.
    job();
  }
  // Closed on the thread that used it, after the last job.
  close_db();
}

void SqlService::handle(const std::string& command, Request& request, const ResponderPtr& r) {
  const Json& body = request.json;
  if (command != "load" && command != "execute" && command != "select" && command != "close" && command != "kv_get" &&
      command != "kv_set") {
    r->reject("plugin:sql|" + command + " 在这个版本里还不可用");
    return;
  }
  if (command == "kv_set") {
    // This command sends its value as the raw body and its key in a header. It has no "db"
    // argument and is therefore handled before check_db.
    if (!request.raw) {
      r->reject("kv_set 的值要按原始文本传,不许包在 JSON 里");
      return;
    }
    const std::string* encoded = request.header("x-key");
    // The key is percent-encoded: "a%2Fb" stands for "a/b". A missing header, a malformed escape
    // and an empty key all end in the same refusal below.
    gchar* decoded = encoded ? g_uri_unescape_string(encoded->c_str(), nullptr) : nullptr;
    std::string key = decoded ? decoded : "";
    g_free(decoded);
    if (key.empty()) {
      r->reject("缺少 x-key 请求头");
      return;
    }
    if (!g_utf8_validate(request.bytes.data(), static_cast<gssize>(request.bytes.size()), nullptr)) {
      r->reject("kv_set 的值不是 UTF-8 文本");
      return;
    }
    // The text is moved out of the request, which must not be read for it afterwards. Capturing
    // `this` works because the destructor waits for every queued job.
    post([this, r, key = std::move(key), text = std::move(request.bytes)] { kv_set(key, text, r); });
    return;
  }
  if (request.raw) {
    r->reject("数据库命令要用 JSON 传参");
    return;
  }
  if (!check_db(body, r)) return;
  if (command == "load") {
    post([this, r] { load(r); });
    return;
  }
  if (command == "close") {
    // Queued like the others, so statements sent earlier finish first. The answer is true even if
    // nothing was open.
    post([this, r] {
      close_db();
      r->json(true);
    });
    return;
  }
  if (command == "kv_get") {
    auto k = body.find("key");
    if (k == body.end() || !k->is_string() || k->get_ref<const std::string&>().empty()) {
      r->reject("缺少键 key");
      return;
    }
    post([this, r, key = k->get<std::string>()] { kv_get(key, r); });
    return;
  }
  auto q = body.find("query");
  if (q == body.end() || !q->is_string()) {
    r->reject("缺少 SQL 语句 query");
    return;
  }
  Json values = body.value("values", Json::array());
  // An explicit null counts as no values, just like a missing entry.
  if (values.is_null()) values = Json::array();
  if (!values.is_array()) {
    r->reject("SQL 参数 values 要是数组");
    return;
  }
  const bool rows = command == "select";
  post([this, r, query = q->get<std::string>(), values = std::move(values), rows] {
    // An exception escaping the worker thread would end the whole process, so it becomes a
    // rejection.
    try {
      run_statement(query, values, rows, r);
    } catch (const std::exception& e) {
      r->reject(std::string("执行 SQL 失败: ") + e.what());
    }
  });
}

void SqlService::load(const ResponderPtr& r) {
  // Loading again is harmless: the open connection is kept and the same name returned.
  if (db_) {
    r->json(kSqlDbName);
    return;
  }
  gchar* dir = g_path_get_dirname(path_.c_str());
  const int made = g_mkdir_with_parents(dir, 0700);
  // Saved at once, because g_free may change errno.
  const int mkdir_errno = errno;
  g_free(dir);
  if (made != 0) {
    r->reject(std::string("打开数据库失败: ") + g_strerror(mkdir_errno));
    return;
  }
  // The database is the user's private record: created owner-only (SQLite gives its log and shared-memory
  // files the database file's mode), and files an older version left readable by others are tightened.
  const int fd = ::open(path_.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC, 0600);
  // The descriptor was needed just to create the file with its mode before SQLite could. A failed
  // open is not reported here; sqlite3_open_v2 below meets the same path and gives the error.
  if (fd >= 0) ::close(fd);
  for (const char* suffix : {"", "-wal", "-shm", "-journal"}) {
    // A file that cannot be tightened is logged and does not stop the load.
    if (auto error = make_private_file(path_ + suffix)) g_warning("[sql] %s", error->c_str());
  }
  sqlite3* db = nullptr;
  const int rc = sqlite3_open_v2(path_.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
  if (rc != SQLITE_OK) {
    // A failed open usually still returns a handle, which carries the message and has to be
    // closed. It is null when there was no memory for it.
    const std::string why = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
    sqlite3_close(db);
    r->reject("打开数据库失败: " + why);
    return;
  }
  // Set before the journal switch, which may itself have to wait for a lock.
  sqlite3_busy_timeout(db, kBusyTimeoutMs);
  // The statements come from the page: ATTACH (and VACUUM INTO, which attaches its target) would
  // reach any file by path, past the one allowed name.
  sqlite3_limit(db, SQLITE_LIMIT_ATTACHED, 0);
  // WAL keeps readers of other processes (a backup, a second copy at hand-over) from blocking our writes.
  Statement wal;
  std::string mode;
  if (sqlite3_prepare_v2(db, "PRAGMA journal_mode=WAL", -1, &wal.stmt, nullptr) == SQLITE_OK &&
      sqlite3_step(wal.stmt) == SQLITE_ROW) {
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(wal.stmt, 0));
    mode = text ? text : "";
  }
  if (mode != "wal") {
    const std::string why = mode.empty() ? error_of(db) : "日志模式是 " + mode;
    // sqlite3_close refuses while a statement is open, so it is finalized first; the null keeps
    // the destructor from doing so twice.
    sqlite3_finalize(wal.stmt);
    wal.stmt = nullptr;
    sqlite3_close(db);
    r->reject("打开数据库失败: 无法切换到 WAL: " + why);
    return;
  }
  // Deleted rows must not stay readable in the file's freed pages: clearing all data promises that
  // nothing of it is left. Debian's SQLite has this on by default; a build that differs must not
  // quietly keep the cleared data.
  Statement wipe;
  if (sqlite3_prepare_v2(db, "PRAGMA secure_delete=ON", -1, &wipe.stmt, nullptr) != SQLITE_OK ||
      sqlite3_step(wipe.stmt) != SQLITE_ROW || sqlite3_column_int(wipe.stmt, 0) != 1) {
    // The message is copied before the cleanup below invalidates it.
    const std::string why = error_of(db);
    sqlite3_finalize(wipe.stmt);
    wipe.stmt = nullptr;
    sqlite3_close(db);
    r->reject("打开数据库失败: 无法打开 secure_delete: " + why);
    return;
  }
  // Assigned last, so no job meets a connection on which one of these settings failed.
  db_ = db;
  r->json(kSqlDbName);
}

void SqlService::run_statement(const std::string& query, const Json& values, bool rows, const ResponderPtr& r) {
  if (!db_) {
    r->reject(std::string("数据库还没有加载: ") + kSqlDbName);
    return;
  }
  Statement st;
  const char* tail = nullptr;
  if (sqlite3_prepare_v2(db_, query.c_str(), static_cast<int>(query.size()), &st.stmt, &tail) != SQLITE_OK) {
    r->reject("执行 SQL 失败: " + error_of(db_));
    return;
  }
  // Success without a statement means the text was blank or just a comment.
  if (!st.stmt) {
    r->reject("执行 SQL 失败: 语句是空的");
    return;
  }
  // One request is one statement: anything after it would otherwise be silently dropped.
  if (tail && *tail) {
    Statement rest;
    const char* end = query.c_str() + query.size();
    // The rest is compiled but not run. "SELECT 1; -- note" leaves no second statement and passes;
    // "SELECT 1; DELETE FROM kv" is refused, as is a rest that does not compile.
    if (sqlite3_prepare_v2(db_, tail, static_cast<int>(end - tail), &rest.stmt, nullptr) != SQLITE_OK || rest.stmt) {
      r->reject("执行 SQL 失败: 一次只能执行一条语句");
      return;
    }
  }
  const int count = sqlite3_bind_parameter_count(st.stmt);
  for (int i = 1; i <= count; ++i) {
    std::string name;
    // The value goes by the name, not the position: in "$2, $1" index 1 is called "$2" and takes
    // the second value. The count is the highest index, so a lone "?3" also visits 1 and 2 and
    // needs three values.
    const size_t n = value_number(st.stmt, i, &name);
    if (n == 0) {
      r->reject("执行 SQL 失败: 不支持的参数写法 " + name);
      return;
    }
    // Surplus values are ignored; too few are an error, where SQLite itself would bind NULL.
    if (n > values.size()) {
      r->reject("执行 SQL 失败: 参数 " + (name.empty() ? "?" + std::to_string(i) : name) + " 没有给值");
      return;
    }
    std::string error;
    if (!bind_value(st.stmt, i, values[n - 1], &error)) {
      r->reject("执行 SQL 失败: " + error);
      return;
    }
  }
  Json out = Json::array();
  for (;;) {
    const int rc = sqlite3_step(st.stmt);
    if (rc == SQLITE_DONE) break;
    if (rc != SQLITE_ROW) {
      r->reject("执行 SQL 失败: " + error_of(db_));
      return;
    }
    // "execute" drops the rows but keeps stepping, because the statement is complete only at
    // SQLITE_DONE.
    if (!rows) continue;
    Json row = Json::object();
    const int columns = sqlite3_column_count(st.stmt);
    for (int c = 0; c < columns; ++c) {
      const char* name = sqlite3_column_name(st.stmt, c);
      // Columns are keyed by name, so with "SELECT 1 AS a, 2 AS a" the later one wins and the row
      // is {"a": 2}.
      row[name ? name : ""] = column_value(st.stmt, c);
    }
    out.push_back(std::move(row));
  }
  if (rows) {
    r->json(out);
  } else {
    // Inserting one row with rowid 7 gives [1, 7]. Both numbers belong to the connection: after a
    // statement such as CREATE TABLE they still describe earlier changes.
    r->json(Json::array({sqlite3_changes64(db_), sqlite3_last_insert_rowid(db_)}));
  }
}

void SqlService::kv_get(const std::string& key, const ResponderPtr& r) {
  if (!db_) {
    r->reject(std::string("数据库还没有加载: ") + kSqlDbName);
    return;
  }
  Statement st;
  // load() does not create the kv table; until something does, the prepare fails and the request
  // is rejected.
  if (sqlite3_prepare_v2(db_, "SELECT value FROM kv WHERE key = ?1", -1, &st.stmt, nullptr) != SQLITE_OK ||
      sqlite3_bind_text64(st.stmt, 1, key.data(), key.size(), SQLITE_TRANSIENT, SQLITE_UTF8) != SQLITE_OK) {
    r->reject("读取失败: " + error_of(db_));
    return;
  }
  const int rc = sqlite3_step(st.stmt);
  // A missing key answers null, which the page can tell from a stored empty text.
  if (rc == SQLITE_DONE) {
    r->null();
    return;
  }
  if (rc != SQLITE_ROW) {
    r->reject("读取失败: " + error_of(db_));
    return;
  }
  const auto* p = static_cast<const char*>(sqlite3_column_blob(st.stmt, 0));
  // A zero-length value may come back as a null pointer, hence the fallback to "".
  r->text(std::string(p ? p : "", static_cast<size_t>(sqlite3_column_bytes(st.stmt, 0))));
}

void SqlService::kv_set(const std::string& key, const std::string& text, const ResponderPtr& r) {
  if (!db_) {
    r->reject(std::string("数据库还没有加载: ") + kSqlDbName);
    return;
  }
  Statement st;
  // ON CONFLICT(key) needs a unique or primary key on that column, or the prepare fails. The value
  // is used twice but bound once.
  const char* upsert = "INSERT INTO kv (key, value) VALUES (?1, ?2) ON CONFLICT(key) DO UPDATE SET value = ?2";
  // The checks stop at the first failure, so error_of reports the step that went wrong. The value
  // is bound without a copy, as `text` outlives the statement.
  if (sqlite3_prepare_v2(db_, upsert, -1, &st.stmt, nullptr) != SQLITE_OK ||
      sqlite3_bind_text64(st.stmt, 1, key.data(), key.size(), SQLITE_TRANSIENT, SQLITE_UTF8) != SQLITE_OK ||
      sqlite3_bind_text64(st.stmt, 2, text.data(), text.size(), SQLITE_STATIC, SQLITE_UTF8) != SQLITE_OK ||
      sqlite3_step(st.stmt) != SQLITE_DONE) {
    r->reject("写入失败: " + error_of(db_));
    return;
  }
  r->null();
}

void SqlService::close_db() {
  if (!db_) return;
  // close_v2 rolls back a transaction left open and defers the close until every statement is gone.
  sqlite3_close_v2(db_);
  // Makes later jobs answer "not loaded" and lets load() open the file anew.
  db_ = nullptr;
}

std::string sql_db_path(const std::string& identifier) {
  gchar* path = g_build_filename(g_get_user_data_dir(), identifier.c_str(), "mivo.db", nullptr);
  std::string out(path);
  g_free(path);
  return out;
}

Service sql_service() {
  auto holder = std::make_shared<std::unique_ptr<SqlService>>();
  Service s{"sql"};
  // Building the service starts its worker thread; the file itself is not opened before the page
  // sends "load".
  s.init = [holder](App& app) { *holder = std::make_unique<SqlService>(sql_db_path(app.context().identity.identifier)); };
  s.handle = [holder](App&, const std::string& command, Request& request, const ResponderPtr& r) {
    if (!*holder) {
      r->reject("数据库服务没有启动");
      return;
    }
    (*holder)->handle(command, request, r);
  };
  return s;
}

}  // namespace mivo::shell
