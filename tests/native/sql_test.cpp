/*
 * Drives SqlService through its request interface, on a database in a fresh temporary folder for
 * each fixture test. The fixture's helpers build a Request, pass handle() a Responder that files
 * its answer in a numbered slot, and block until the outstanding answers are in. Most tests start
 * with load_kv(), because statements are refused until the database is loaded. Where an answer
 * alone proves too little, tests look at the files on disk or open a second SQLite connection.
 * Answers may come from another thread, so the slots are locked, and the service has to go before
 * the collector it answers to.
 */
#include "shell/services/sql.h"

#include <glib.h>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "shell/ipc.h"

namespace mivo::shell {
namespace {

namespace fs = std::filesystem;

/** Collects answers from whichever thread sends them; counts every delivery of every responder. */
class Answers {
 public:
  // Reserves the next slot and returns a responder bound to it. The expected count rises before
  // the responder exists, so wait_all() can't finish without it. The callback keeps the index by
  // value, because the caller's slot variable may be gone when the answer comes.
  ResponderPtr responder(size_t* slot) {
    std::lock_guard lock(mutex_);
    *slot = expected_++;
    answers_.resize(expected_);
    counts_.resize(expected_);
    const size_t i = *slot;
    return std::make_shared<Responder>([this, i](Answer a) {
      std::lock_guard lock(mutex_);
      answers_[i] = std::move(a);
      // A second delivery would overwrite the answer unnoticed; the count per slot is what reveals
      // it.
      ++counts_[i];
      ++delivered_;
      cv_.notify_all();
    });
  }
  // Waits for every responder handed out so far, not for one in particular, and returns false
  // after 10 seconds. The total does not tell whose answers came, so tests check count() for each
  // slot too.
  bool wait_all() {
    std::unique_lock lock(mutex_);
    return cv_.wait_for(lock, std::chrono::seconds(10), [this] { return delivered_ >= expected_; });
  }
  // Returns a copy made under the lock. An index that was never reserved throws.
  Answer at(size_t i) {
    std::lock_guard lock(mutex_);
    return answers_.at(i);
  }
  int count(size_t i) {
    std::lock_guard lock(mutex_);
    return counts_.at(i);
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  std::vector<Answer> answers_;
  std::vector<int> counts_;
  size_t expected_ = 0;
  size_t delivered_ = 0;
};

class Sql : public ::testing::Test {
 protected:
  void SetUp() override {
    gchar* dir = g_dir_make_tmp("mivo-sql-XXXXXX", nullptr);
    ASSERT_NE(dir, nullptr);
    dir_ = dir;
    g_free(dir);
    // The "data" folder is not created here, so a first load has to make it. Tests can put files
    // beside it in dir_, outside the database's own folder.
    path_ = (fs::path(dir_) / "data" / "mivo.db").string();
    service_ = std::make_unique<SqlService>(path_);
  }
  void TearDown() override {
    // The service is destroyed before its folder is removed, so it is not working on files that
    // are being deleted.
    service_.reset();
    fs::remove_all(dir_);
  }

  /** Sends one request and waits for its answer. */
  Answer call(const std::string& command, Json body) {
    size_t slot = 0;
    auto r = answers_.responder(&slot);
    Request req;
    req.command = "plugin:sql|" + command;
    req.json = std::move(body);
    // The service gets the bare command here and the prefixed one in the request. The refusal
    // expected for an unknown command quotes the prefixed form.
    service_->handle(command, req, r);
    // Drops the test's own reference, so nothing on this side keeps the responder alive during the
    // wait.
    r.reset();
    EXPECT_TRUE(answers_.wait_all());
    EXPECT_EQ(answers_.count(slot), 1);
    return answers_.at(slot);
  }
  /** Sends a raw-bodied request with these headers and waits for its answer. */
  Answer call_raw(const std::string& command, std::string bytes, std::map<std::string, std::string> headers) {
    size_t slot = 0;
    auto r = answers_.responder(&slot);
    Request req;
    req.command = "plugin:sql|" + command;
    req.raw = true;
    // The value travels as bytes and the key as a header; the request's JSON stays unset.
    req.bytes = std::move(bytes);
    req.headers = std::move(headers);
    service_->handle(command, req, r);
    r.reset();
    EXPECT_TRUE(answers_.wait_all());
    EXPECT_EQ(answers_.count(slot), 1);
    return answers_.at(slot);
  }
  // A wrong status is a non-fatal failure that prints the body, and the body is parsed all the
  // same.
  Json ok(const std::string& command, Json body) {
    Answer a = call(command, std::move(body));
    EXPECT_EQ(a.status, 200) << a.body;
    return Json::parse(a.body);
  }
  // Errors have a JSON string as their body, so this returns the message without its quotes. A
  // body of another JSON type would throw.
  std::string rejected(const std::string& command, Json body) {
    Answer a = call(command, std::move(body));
    EXPECT_NE(a.status, 200) << a.body;
    return Json::parse(a.body).get<std::string>();
  }
  Json exec(const std::string& query, Json values = Json::array()) {
    return ok("execute", {{"db", kSqlDbName}, {"query", query}, {"values", values}});
  }
  Json select(const std::string& query, Json values = Json::array()) {
    return ok("select", {{"db", kSqlDbName}, {"query", query}, {"values", values}});
  }
  // A load answers with the database name itself. IF NOT EXISTS lets a test call this again after
  // a close without losing rows.
  void load_kv() {
    EXPECT_EQ(ok("load", {{"db", kSqlDbName}}), kSqlDbName);
    exec("CREATE TABLE IF NOT EXISTS kv (key TEXT PRIMARY KEY, value TEXT NOT NULL)");
  }

  std::string dir_;
  std::string path_;
  Answers answers_;
  std::unique_ptr<SqlService> service_;
};

TEST_F(Sql, KeyValueRoundTripAsTheStoreLayerSendsIt) {
  load_kv();
  // $2 stands in two places but is one parameter, so two values are enough.
  const std::string upsert = "INSERT INTO kv (key, value) VALUES ($1, $2) ON CONFLICT(key) DO UPDATE SET value = $2";
  EXPECT_EQ(exec(upsert, {"prefs", "{\"a\":1}"}), Json::array({1, 1}));
  EXPECT_EQ(exec(upsert, {"prefs", "{\"a\":2}"})[0], 1);
  exec(upsert, {"events", "[]"});
  // Braces around a single string make a one-element JSON array, which is the form that values
  // needs.
  EXPECT_EQ(select("SELECT value FROM kv WHERE key = $1", {"prefs"}), Json::array({{{"value", "{\"a\":2}"}}}));
  EXPECT_EQ(select("SELECT value FROM kv WHERE key = $1", {"missing"}), Json::array());
  EXPECT_EQ(select("SELECT key FROM kv ORDER BY key"), Json::parse(R"([{"key":"events"},{"key":"prefs"}])"));
  EXPECT_TRUE(fs::exists(path_));
}

TEST_F(Sql, KeyValuePairCarriesTheStoredTextRawBothWays) {
  load_kv();
  // About 3 MiB: 3,145,728 spaces plus 7 bytes of JSON around them. The multi-byte character sits
  // at the very end, where a cut would show.
  const std::string big = "[" + std::string(3 * 1024 * 1024, ' ') + "\"尾\"]";
  // The header holds the key percent-encoded, since it may contain characters that a header can't
  // carry as they are. In the second case %3A is the colon, %20 the space, and the six bytes
  // between are two UTF-8 characters.
  const struct {
    std::string key;
    std::string header;
    std::string text;
  } cases[] = {
      {"todos", "todos", R"([{"id":"t1","title":"买 \"牛奶\"\n\\ 再说"}])"},
      {"sync:checkpoint:用户 1", "sync%3Acheckpoint%3A%E7%94%A8%E6%88%B7%201", R"({"snap":{}})"},
      {"events", "events", big},
      {"nothing", "nothing", "null"},
  };
  for (const auto& c : cases) {
    Answer set = call_raw("kv_set", c.text, {{"x-key", c.header}});
    EXPECT_EQ(set.status, 200) << c.key << ": " << set.body;
    // The row holds the text itself, not the text quoted once more.
    EXPECT_EQ(select("SELECT value FROM kv WHERE key = $1", {c.key}), Json::array({{{"value", c.text}}})) << c.key;
    Answer got = call("kv_get", {{"db", kSqlDbName}, {"key", c.key}});
    EXPECT_EQ(got.status, 200) << c.key;
    EXPECT_EQ(got.content_type, "text/plain; charset=utf-8") << c.key;
    EXPECT_EQ(got.body, c.text) << c.key;
  }
  // A second write replaces the first; an absent key answers null.
  EXPECT_EQ(call_raw("kv_set", "[2]", {{"x-key", "todos"}}).status, 200);
  EXPECT_EQ(call("kv_get", {{"db", kSqlDbName}, {"key", "todos"}}).body, "[2]");
  EXPECT_EQ(select("SELECT count(*) AS n FROM kv WHERE key = 'todos'"), Json::parse(R"([{"n":1}])"));
  // A stored text "null" and an absent key have the same body. Only the content type separates
  // them: text/plain for stored text, application/json for no row.
  Answer absent = call("kv_get", {{"db", kSqlDbName}, {"key", "never"}});
  EXPECT_EQ(absent.content_type, "application/json");
  EXPECT_EQ(absent.body, "null");
}

TEST_F(Sql, KeyValuePairRefusesWhatItCannotStore) {
  EXPECT_EQ(call_raw("kv_set", "[1]", {{"x-key", "todos"}}).status, 400);  // not loaded yet
  load_kv();
  // A missing key header and an empty one get the same message. The bytes 0xff and 0xfe never
  // occur in UTF-8, so the third value can't be stored as text.
  const struct {
    std::string bytes;
    std::map<std::string, std::string> headers;
    std::string why;
  } raw_cases[] = {
      {"[1]", {}, "缺少 x-key 请求头"},
      {"[1]", {{"x-key", ""}}, "缺少 x-key 请求头"},
      {"[\"\xff\xfe\"]", {{"x-key", "todos"}}, "kv_set 的值不是 UTF-8 文本"},
  };
  for (const auto& c : raw_cases) {
    Answer a = call_raw("kv_set", c.bytes, c.headers);
    EXPECT_EQ(a.status, 400);
    EXPECT_EQ(Json::parse(a.body), c.why);
  }
  EXPECT_EQ(rejected("kv_set", {{"db", kSqlDbName}, {"key", "todos"}, {"value", "[1]"}}), "kv_set 的值要按原始文本传,不许包在 JSON 里");
  EXPECT_EQ(rejected("kv_get", {{"db", kSqlDbName}}), "缺少键 key");
  EXPECT_EQ(rejected("kv_get", {{"db", "sqlite:other.db"}, {"key", "todos"}}), "只能打开数据库 sqlite:mivo.db");
  // Counting rows shows that no refused write left anything behind.
  EXPECT_EQ(select("SELECT count(*) AS n FROM kv"), Json::parse(R"([{"n":0}])"));
}

TEST_F(Sql, DatabaseAndItsSideFilesAreOwnerOnly) {
  // One database left by an older version readable by everyone, one made afresh.
  fs::create_directories(fs::path(path_).parent_path());
  { std::FILE* f = std::fopen((path_ + "-wal").c_str(), "w"); std::fclose(f); }
  ::chmod((path_ + "-wal").c_str(), 0644);
  // The log file already exists with mode 0644 when the service first opens the database. Finding
  // 0600 below therefore shows that existing files are tightened too, not just new ones.
  load_kv();
  exec("INSERT INTO kv (key, value) VALUES ('a', '1')");
  for (const char* suffix : {"", "-wal", "-shm"}) {
    struct stat st{};
    ASSERT_EQ(::stat((path_ + suffix).c_str(), &st), 0) << suffix;
    // The mask drops the file-type bits and leaves the permissions.
    EXPECT_EQ(st.st_mode & 0777, 0600u) << "mivo.db" << suffix;
  }
}

TEST_F(Sql, JsonValuesKeepTheirTypesBothWays) {
  load_kv();
  // Columns without a declared type don't convert what is stored, so typeof() shows the type that
  // was really bound.
  exec("CREATE TABLE t (a, b, c, d, e, f, g)");
  exec("INSERT INTO t VALUES (?, ?, ?, ?, ?, ?, ?)", Json::parse(R"([null, 42, -1.5, "文本", true, false, {"x":[1]}])"));
  // This is 2^53 + 1, the first whole number a double can't hold. Passing through one would turn
  // it into 9007199254740992.
  exec("INSERT INTO t (a) VALUES (?1)", Json::array({9007199254740993LL}));
  const Json rows = select("SELECT a, b, c, d, e, f, g, typeof(e) AS te FROM t ORDER BY rowid");
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_TRUE(rows[0]["a"].is_null());
  EXPECT_EQ(rows[0]["b"], 42);
  EXPECT_TRUE(rows[0]["b"].is_number_integer());
  EXPECT_DOUBLE_EQ(rows[0]["c"].get<double>(), -1.5);
  EXPECT_EQ(rows[0]["d"], "文本");
  // SQLite has no boolean type: true is stored as the integer 1 and false as 0, and they come back
  // as numbers.
  EXPECT_EQ(rows[0]["e"], 1);
  EXPECT_EQ(rows[0]["te"], "integer");
  EXPECT_EQ(rows[0]["f"], 0);
  // An object is bound as its compact JSON text and comes back as a string, not as an object.
  EXPECT_EQ(rows[0]["g"], "{\"x\":[1]}");
  EXPECT_EQ(rows[1]["a"].get<long long>(), 9007199254740993LL);
  // A blob is answered as an array of byte values, so 00 ff becomes [0, 255].
  EXPECT_EQ(select("SELECT x'00ff' AS b")[0]["b"], Json::array({0, 255}));
}

TEST_F(Sql, InjectionAttemptStaysData) {
  load_kv();
  const std::string evil = "x'); DROP TABLE kv; --";
  exec("INSERT INTO kv (key, value) VALUES ($1, $2)", {evil, "v"});
  // The whole string comes back as the key, so its quote and semicolon were never read as SQL.
  EXPECT_EQ(select("SELECT key FROM kv WHERE key = $1", {evil}), Json::array({{{"key", evil}}}));
  EXPECT_EQ(select("SELECT count(*) AS n FROM sqlite_master WHERE name = 'kv'")[0]["n"], 1);
}

TEST_F(Sql, SecondStatementInOneQueryIsRefused) {
  load_kv();
  EXPECT_EQ(rejected("execute", {{"db", kSqlDbName}, {"query", "SELECT 1; DROP TABLE kv"}, {"values", Json::array()}}),
            "执行 SQL 失败: 一次只能执行一条语句");
  // The refusal has to cover the entire query: the DROP after the semicolon must not have run.
  EXPECT_EQ(select("SELECT count(*) AS n FROM sqlite_master WHERE name = 'kv'")[0]["n"], 1);
  // A trailing semicolon or comment is not a second statement.
  EXPECT_EQ(select("SELECT 1 AS one; -- done")[0]["one"], 1);
}

// One request and the exact message it must be refused with.
struct RefusalCase {
  const char* command;
  const char* body;
  const char* text;
};

TEST_F(Sql, RequestsThatAreRefused) {
  load_kv();
  // The database name must match exactly, so a path or a bare file name fails as well. A body that
  // is an array is refused like one without db. The largest number, 2^64 - 1, is above SQLite's
  // signed 64-bit limit of 2^63 - 1 and is refused rather than wrapped.
  const RefusalCase cases[] = {
      {"load", R"({"db":"sqlite:other.db"})", "只能打开数据库 sqlite:mivo.db"},
      {"load", R"({"db":"sqlite:../../etc/passwd"})", "只能打开数据库 sqlite:mivo.db"},
      {"load", R"({"db":"sqlite:/tmp/mivo.db"})", "只能打开数据库 sqlite:mivo.db"},
      {"load", R"({"db":"mivo.db"})", "只能打开数据库 sqlite:mivo.db"},
      {"load", R"({})", "缺少数据库名 db"},
      {"load", R"([])", "缺少数据库名 db"},
      {"execute", R"({"db":"sqlite:x.db","query":"SELECT 1"})", "只能打开数据库 sqlite:mivo.db"},
      {"select", R"({"db":"sqlite:mivo.db"})", "缺少 SQL 语句 query"},
      {"select", R"({"db":"sqlite:mivo.db","query":"SELECT ?","values":{"a":1}})", "SQL 参数 values 要是数组"},
      {"select", R"({"db":"sqlite:mivo.db","query":"SELECT $1, $2","values":[1]})", "执行 SQL 失败: 参数 $2 没有给值"},
      {"select", R"({"db":"sqlite:mivo.db","query":"SELECT :name","values":[1]})", "执行 SQL 失败: 不支持的参数写法 :name"},
      {"select", R"({"db":"sqlite:mivo.db","query":"   "})", "执行 SQL 失败: 语句是空的"},
      {"select", R"({"db":"sqlite:mivo.db","query":"SELECT ?","values":[18446744073709551615]})",
       "执行 SQL 失败: SQL 参数超出整数范围"},
      {"drop", R"({"db":"sqlite:mivo.db"})", "plugin:sql|drop 在这个版本里还不可用"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(rejected(c.command, Json::parse(c.body)), c.text) << c.command << " " << c.body;
  }
  // Only the prefix is compared, because the rest is SQLite's own wording. A result of 0 from
  // rfind(text, 0) means "starts with".
  EXPECT_EQ(rejected("select", {{"db", kSqlDbName}, {"query", "SELEC nonsense"}}).rfind("执行 SQL 失败: ", 0), 0u);
  // Only the pinned file exists in the data folder.
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(fs::path(path_).parent_path())) names.push_back(e.path().filename());
  // A prefix test, since the -wal and -shm side files belong to the database too.
  for (const auto& n : names) EXPECT_EQ(n.rfind("mivo.db", 0), 0u) << n;
}

TEST_F(Sql, NoOtherFileCanBeOpenedOrWrittenThroughSql) {
  load_kv();
  // Both targets lie in the temporary folder, where a write could succeed, so their absence below
  // comes from the refusal and not from a missing folder.
  const fs::path outside = fs::path(dir_) / "outside.db";
  const fs::path copy = fs::path(dir_) / "copy.db";
  EXPECT_EQ(rejected("execute", {{"db", kSqlDbName}, {"query", "ATTACH DATABASE $1 AS other"}, {"values", {outside.string()}}})
                .rfind("执行 SQL 失败: ", 0),
            0u);
  EXPECT_EQ(rejected("execute", {{"db", kSqlDbName}, {"query", "VACUUM INTO $1"}, {"values", {copy.string()}}})
                .rfind("执行 SQL 失败: ", 0),
            0u);
  EXPECT_FALSE(fs::exists(outside));
  EXPECT_FALSE(fs::exists(copy));
  // The pinned file itself still works.
  EXPECT_EQ(select("SELECT count(*) AS n FROM kv")[0]["n"], 0);
}

TEST_F(Sql, StatementsBeforeLoadAreRefused) {
  EXPECT_EQ(rejected("select", {{"db", kSqlDbName}, {"query", "SELECT 1"}}), "数据库还没有加载: sqlite:mivo.db");
  // Neither creating the service nor a refused statement makes the file; that is left to load.
  EXPECT_FALSE(fs::exists(path_));
}

TEST_F(Sql, JournalIsWal) {
  load_kv();
  EXPECT_EQ(select("PRAGMA journal_mode")[0]["journal_mode"], "wal");
  EXPECT_TRUE(fs::exists(path_ + "-wal"));
}

/** Whether any file of the folder (the database and its side files) holds the bytes. */
bool folder_holds(const std::string& dir, const std::string& bytes) {
  // Recursive, because the database lies one level down in "data". A file that can't be read is
  // skipped.
  for (const auto& entry : fs::recursive_directory_iterator(dir)) {
    if (!entry.is_regular_file()) continue;
    gchar* data = nullptr;
    gsize size = 0;
    if (!g_file_get_contents(entry.path().c_str(), &data, &size, nullptr)) continue;
    // The view is given its size, so zero bytes in a database page don't end the search early.
    const bool found = std::string_view(data, size).find(bytes) != std::string_view::npos;
    g_free(data);
    if (found) return true;
  }
  return false;
}

// Clearing all data runs these statements: afterwards the cleared values must be nowhere in the
// folder, neither in the write-ahead log nor in the pages the rows freed.
TEST_F(Sql, ClearingLeavesNothingOfTheRowsInAnyFile) {
  load_kv();
  // With secure_delete on, SQLite overwrites deleted content with zeros instead of only marking
  // its space as free.
  EXPECT_EQ(select("PRAGMA secure_delete")[0]["secure_delete"], 1);
  const std::string marker = "交周报-标记-7Q3";
  const std::string upsert = "INSERT INTO kv (key, value) VALUES ($1, $2) ON CONFLICT(key) DO UPDATE SET value = $2";
  // Small rows, rows that overflow a page, and one value written many times over.
  for (int i = 0; i < 40; ++i) exec(upsert, {"k" + std::to_string(i), "[\"" + marker + std::string(i * 300, 'x') + "\"]"});
  // Every rewrite can leave an earlier version of the row in the log, so deleting the current row
  // alone would not remove them all.
  for (int i = 0; i < 20; ++i) exec(upsert, {"todos", "[\"" + marker + std::to_string(i) + "\"]"});
  // Proves that the search finds the marker while the rows exist. Without this, the check after
  // clearing could pass for the wrong reason.
  ASSERT_TRUE(folder_holds(dir_, marker));
  exec("BEGIN IMMEDIATE");
  exec("DELETE FROM kv");
  exec("COMMIT");
  // Must come after the COMMIT: it copies the log into the database and cuts the log to zero
  // length. A busy value of 0 says that it was not blocked.
  EXPECT_EQ(select("PRAGMA wal_checkpoint(TRUNCATE)")[0]["busy"], 0);
  EXPECT_FALSE(folder_holds(dir_, marker));
  // and the store keeps working afterwards
  exec(upsert, {"prefs", "{}"});
  EXPECT_EQ(select("SELECT key FROM kv"), Json::parse(R"([{"key":"prefs"}])"));
}

TEST_F(Sql, TransactionsAsStatementsCommitAndRollBack) {
  load_kv();
  exec("BEGIN IMMEDIATE");
  exec("INSERT INTO kv (key, value) VALUES ($1, $2)", {"a", "1"});
  exec("COMMIT");
  exec("BEGIN IMMEDIATE");
  exec("DELETE FROM kv");
  exec("INSERT INTO kv (key, value) VALUES ($1, $2)", {"b", "2"});
  // A failing statement inside the transaction, as clearing all data would meet it.
  EXPECT_EQ(rejected("execute", {{"db", kSqlDbName}, {"query", "INSERT INTO kv (key, value) VALUES ($1, NULL)"},
                                 {"values", {"c"}}})
                .rfind("执行 SQL 失败: NOT NULL", 0),
            0u);
  // The failed insert did not end the transaction, so ROLLBACK still has one to undo. It brings
  // back "a" and drops "b".
  exec("ROLLBACK");
  EXPECT_EQ(select("SELECT key, value FROM kv ORDER BY key"), Json::parse(R"([{"key":"a","value":"1"}])"));

  // What another connection sees is only what was committed.
  sqlite3* other = nullptr;
  // Opened directly with SQLite while the service still has its own connection, so the count comes
  // from the file and not from the service.
  ASSERT_EQ(sqlite3_open_v2(path_.c_str(), &other, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
  sqlite3_stmt* st = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(other, "SELECT count(*) FROM kv", -1, &st, nullptr), SQLITE_OK);
  ASSERT_EQ(sqlite3_step(st), SQLITE_ROW);
  EXPECT_EQ(sqlite3_column_int(st, 0), 1);
  sqlite3_finalize(st);
  sqlite3_close(other);
}

TEST_F(Sql, ConcurrentLoadsShareOneConnection) {
  std::vector<std::thread> threads;
  // Sized up front, so the addresses given to the threads stay valid and each thread writes its
  // own element.
  std::vector<size_t> slots(8);
  for (size_t t = 0; t < slots.size(); ++t) {
    threads.emplace_back([this, t, &slots] {
      auto r = answers_.responder(&slots[t]);
      Request req;
      req.json = {{"db", kSqlDbName}};
      service_->handle("load", req, r);
    });
  }
  // Joining comes first: once all threads are done, all eight responders are registered, and
  // wait_all() can't return after only some of them.
  for (auto& t : threads) t.join();
  ASSERT_TRUE(answers_.wait_all());
  for (size_t s : slots) {
    EXPECT_EQ(answers_.count(s), 1);
    EXPECT_EQ(Json::parse(answers_.at(s).body), kSqlDbName);
  }
  // A temporary table lives in one connection only: seeing it after another load proves the reuse.
  exec("CREATE TEMP TABLE only_here (x)");
  EXPECT_EQ(ok("load", {{"db", kSqlDbName}}), kSqlDbName);
  // The query would fail if the second load had opened a new connection; a count of 0 means the
  // empty table is still there.
  EXPECT_EQ(select("SELECT count(*) AS n FROM only_here")[0]["n"], 0);
}

TEST_F(Sql, CloseThenReload) {
  load_kv();
  exec("INSERT INTO kv (key, value) VALUES ($1, $2)", {"k", "v"});
  EXPECT_EQ(ok("close", {{"db", kSqlDbName}}), true);
  // After a close the service answers as it did before the first load, with the same message.
  EXPECT_EQ(rejected("select", {{"db", kSqlDbName}, {"query", "SELECT 1"}}), "数据库还没有加载: sqlite:mivo.db");
  load_kv();
  EXPECT_EQ(select("SELECT value FROM kv")[0]["value"], "v");
}

TEST_F(Sql, ManyRequestsInFlightAreEachAnsweredOnceInOrder) {
  load_kv();
  exec("CREATE TABLE seq (n INTEGER)");
  std::vector<size_t> slots;
  for (int i = 0; i < 200; ++i) {
    size_t slot = 0;
    auto r = answers_.responder(&slot);
    // The number is copied out at once, since slot is a new local in each round.
    slots.push_back(slot);
    Request req;
    // Every tenth request names a table that doesn't exist: 9, 19, up to 199. These 20 failures
    // must not stop or reorder the requests queued behind them.
    if (i % 10 == 9) {
      req.json = {{"db", kSqlDbName}, {"query", "INSERT INTO nowhere VALUES (1)"}};
    } else {
      req.json = {{"db", kSqlDbName}, {"query", "INSERT INTO seq VALUES (?)"}, {"values", {i}}};
    }
    service_->handle("execute", req, r);
  }
  ASSERT_TRUE(answers_.wait_all());
  for (size_t i = 0; i < slots.size(); ++i) {
    EXPECT_EQ(answers_.count(slots[i]), 1);
    EXPECT_EQ(answers_.at(slots[i]).status == 200, i % 10 != 9) << i;
  }
  const Json rows = select("SELECT n FROM seq ORDER BY rowid");
  // 200 requests less 20 failures leave 180 rows. Number 199 is a failing one, so the last row
  // holds 198.
  ASSERT_EQ(rows.size(), 180u);
  EXPECT_EQ(rows[0]["n"], 0);
  EXPECT_EQ(rows[179]["n"], 198);
}

TEST_F(Sql, QueuedRequestsAreAnsweredWhenTheServiceStops) {
  load_kv();
  std::vector<size_t> slots(50);
  for (auto& s : slots) {
    auto r = answers_.responder(&s);
    Request req;
    req.json = {{"db", kSqlDbName}, {"query", "SELECT 1 AS x"}};
    service_->handle("select", req, r);
  }
  // Destroys the service while requests may still be queued. Each must still get its real result,
  // status 200, and not an error or silence.
  service_.reset();
  ASSERT_TRUE(answers_.wait_all());
  for (size_t s : slots) {
    EXPECT_EQ(answers_.count(s), 1);
    EXPECT_EQ(answers_.at(s).status, 200);
  }
}

TEST(SqlPath, PinnedUnderTheDataFolder) {
  const std::string p = sql_db_path("app.mivo.desktop");
  // The expected path is built from GLib's user data folder, so the test follows the environment
  // it runs in.
  EXPECT_EQ(p, std::string(g_get_user_data_dir()) + "/app.mivo.desktop/mivo.db");
}

}  // namespace
}  // namespace mivo::shell
