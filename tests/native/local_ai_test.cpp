#include <curl/curl.h>
#include <glib.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sodium.h>
#include <sys/stat.h>
#include <zip.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <sstream>
#include <thread>

#include "app/commands.h"
#include "local_ai/download.h"
#include "local_ai/runtime.h"
#include "local_ai/server.h"
#include "local_ai/unpack.h"
#include "loopback_http.h"
#include "shell/ipc.h"

namespace mivo {
namespace {

namespace fs = std::filesystem;
using shell::Json;
using testing::HttpReply;
using testing::HttpRequest;
using testing::LoopbackHttp;
using testing::serve_bytes;

std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}
// Replaces the whole file, since an ofstream opened without app truncates; one test uses this to
// cut an installed model short.
void spit(const fs::path& p, const std::string& data) { std::ofstream(p, std::ios::binary) << data; }

std::string sha256_hex(const std::string& data) {
  unsigned char d[crypto_hash_sha256_BYTES];
  crypto_hash_sha256(d, reinterpret_cast<const unsigned char*>(data.data()), data.size());
  // Two hex digits per byte plus the terminating zero: a 32-byte digest needs 65 characters.
  char hex[2 * sizeof d + 1];
  sodium_bin2hex(hex, sizeof hex, d, sizeof d);
  return hex;
}

/** Bytes that differ at every position, so a misplaced range shows. */
std::string pattern(size_t n, unsigned seed = 7) {
  std::string s(n, '\0');
  // 131 is odd, so i * 131 runs through all 256 byte values before it repeats; i / 251 then shifts
  // the next round, so the bytes at i and i + 256 differ by 1 or 2. With seed 7 the first three
  // bytes are 119, 250 and 125.
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 131 + seed * 17 + i / 251) & 0xff);
  return s;
}

// Owns a fresh temporary folder and removes it with everything in it at the end of its scope. A
// copy would make two destructors remove the same folder, so keep it a local or a member.
class TempDir {
 public:
  TempDir() {
    gchar* d = g_dir_make_tmp("mivo-localai-XXXXXX", nullptr);
    path_ = d;
    g_free(d);
  }
  ~TempDir() {
    // The error_code overload keeps a failed removal from throwing out of a destructor, which
    // would end the test program.
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  const fs::path& path() const { return path_; }
  fs::path operator/(const std::string& name) const { return path_ / name; }

 private:
  fs::path path_;
};

// Lists one folder, sorted because directory order is unspecified. A missing folder gives an empty
// list: with the error_code overload the iterator starts at its end instead of throwing.
std::vector<std::string> names_in(const fs::path& dir) {
  std::vector<std::string> out;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(dir, ec)) out.push_back(e.path().filename());
  std::sort(out.begin(), out.end());
  return out;
}

// Collects the progress calls of one download or install. The sink holds a pointer to this object,
// so a Progress must outlive the call it is given to. The mutex lets the sink run on another
// thread; tests that read events directly do so after the call has returned.
struct Progress {
  std::mutex m;
  std::vector<std::pair<std::string, int>> events;
  LocalAiProgressSink sink() {
    return [this](const std::string& stage, int percent) {
      std::lock_guard lock(m);
      events.emplace_back(stage, percent);
    };
  }
  std::vector<int> percents(const std::string& stage) {
    std::lock_guard lock(m);
    std::vector<int> out;
    for (const auto& [s, p] : events) {
      if (s == stage) out.push_back(p);
    }
    return out;
  }
};

// ---- archives made here ----

struct ZipEntry {
  std::string name;
  // For a Link this is the target path, since a zip stores a symbolic link as a file whose content
  // is its target.
  std::string data;
  enum Kind { File, Dir, Link } kind = File;
};

// Builds an archive with libzip. The sources point into the entries' own strings and are read at
// zip_close, so the entries must live until then. A failed ASSERT leaves this helper only, not the
// test that called it.
void make_zip(const fs::path& path, const std::vector<ZipEntry>& entries) {
  int err = 0;
  zip_t* z = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
  ASSERT_TRUE(z) << err;
  for (const auto& e : entries) {
    if (e.kind == ZipEntry::Dir) {
      ASSERT_GE(zip_dir_add(z, e.name.c_str(), ZIP_FL_ENC_UTF_8), 0);
      continue;
    }
    zip_source_t* src = zip_source_buffer(z, e.data.data(), e.data.size(), 0);
    const zip_int64_t i = zip_file_add(z, e.name.c_str(), src, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE);
    ASSERT_GE(i, 0) << zip_strerror(z);
    // Stored without compression, so an entry's bytes appear unchanged in the archive and a test
    // can find and damage them.
    zip_set_file_compression(z, static_cast<zip_uint64_t>(i), ZIP_CM_STORE, 0);
    if (e.kind == ZipEntry::Link) {
      // The Unix mode sits in the upper 16 bits of the external attributes; S_IFLNK there is what
      // marks the entry as a link.
      zip_file_set_external_attributes(z, static_cast<zip_uint64_t>(i), 0, ZIP_OPSYS_UNIX, (S_IFLNK | 0777u) << 16);
    }
  }
  ASSERT_EQ(zip_close(z), 0);
}

/** An archive of the shape the runtime release has: the program and its libraries under a folder. */
std::string runtime_archive(const fs::path& where, const std::string& program = "#!/bin/sh\nexit 0\n") {
  const fs::path p = where / "release.zip";
  make_zip(p, {{"build/", "", ZipEntry::Dir},
               {"build/bin/llama-server", program},
               {"build/bin/libggml.so", "ggml"},
               {"build/bin/libllama.so.1", "llama"}});
  return slurp(p);
}

// ---- what is unpacked ----

TEST(LocalAiUnpack, EntryNames) {
  struct Case {
    const char* name;
    bool kept;
  };
  // Case matters, and after .so only a dotted number may follow: libllama.so.1 is kept,
  // libggml.so.x and "libggml.so." are not. The rpc libraries are refused although the form of
  // their names is right.
  const Case cases[] = {
      {"llama-server", true},      {"libggml.so", true},          {"libllama.so.1", true},
      {"libggml-base.so.0.9.4", true}, {"libggml-rpc.so", false}, {"librpc.so.1", false},
      {"LIBGGML.SO", false},       {"libggml.So", false},         {"README.txt", false},
      {"llama-server.exe", false}, {"Llama-server", false},       {"llama-cli", false},
      {"libggml.so.x", false},     {"libggml.so.", false},        {".so", false},
      {"libggml.sox", false},      {"ggml.dll", false},
  };
  for (const auto& c : cases) EXPECT_EQ(runtime_entry_kept(c.name), c.kept) << c.name;
}

TEST(LocalAiUnpack, FlatKeepsTheServerAndItsLibraries) {
  TempDir dir;
  const fs::path zip = dir / "runtime.zip";
  // Folders are dropped on unpacking, so ../../escape/libevil.so becomes a plain libevil.so inside
  // runtime, and the two entries ending in libggml.so.0 meet at one name. The link whose target is
  // not in the archive must not appear at all.
  make_zip(zip, {{"llama-b1/", "", ZipEntry::Dir},
                 {"llama-b1/bin/", "", ZipEntry::Dir},
                 {"llama-b1/bin/llama-server", "#!/bin/sh\necho server\n"},
                 {"llama-b1/lib/libggml.so.0", "old ggml"},
                 {"llama-b1/bin/libggml.so.0", "new ggml"},  // same flat name: the later one wins
                 {"llama-b1/lib/libggml.so", "libggml.so.0", ZipEntry::Link},
                 {"llama-b1/lib/libggml-rpc.so", "rpc"},
                 {"llama-b1/lib/LIBBIG.SO", "capitals"},
                 {"llama-b1/README.md", "readme"},
                 {"llama-b1/lib/libdangling.so", "../../etc/libnothere.so.9", ZipEntry::Link},
                 {"../../escape/libevil.so", "flat, never outside"}});
  const fs::path runtime = dir / "runtime";
  ASSERT_EQ(extract_runtime_zip(zip, runtime), std::nullopt);
  EXPECT_EQ(names_in(runtime),
            (std::vector<std::string>{"libevil.so", "libggml.so", "libggml.so.0", "llama-server"}));
  EXPECT_EQ(slurp(runtime / "libggml.so.0"), "new ggml");
  EXPECT_TRUE(fs::is_symlink(runtime / "libggml.so"));
  EXPECT_EQ(fs::read_symlink(runtime / "libggml.so"), "libggml.so.0");
  // Reads through the link, which proves that its target resolves inside the flat folder.
  EXPECT_EQ(slurp(runtime / "libggml.so"), "new ggml");
  struct stat st {};
  ASSERT_EQ(stat((runtime / "llama-server").c_str(), &st), 0);
  // make_zip sets no mode for this entry, so the execute right has to come from the unpacking.
  EXPECT_EQ(st.st_mode & 0777, 0755u);
  EXPECT_FALSE(fs::exists(dir / "escape"));
  EXPECT_FALSE(fs::exists(dir / "runtime.partial"));
}

TEST(LocalAiUnpack, FailuresLeaveNoRuntimeBehind) {
  TempDir dir;
  const std::string big(5000, 'b');
  struct Case {
    const char* name;
    std::function<void(const fs::path&)> make;
    // The first number limits a single file, the second the sum. In one case 5000 bytes exceed
    // 1000; in the other two files of 5000 each stay under 1 MiB but together exceed 8000.
    UnpackLimits limits;
    std::string error_prefix;
  };
  const Case cases[] = {
      {"no server program", [](const fs::path& p) { make_zip(p, {{"bin/libggml.so", "ggml"}, {"bin/llama-cli", "x"}}); },
       {}, "运行时包里没有 llama-server"},
      {"server only as a link", [](const fs::path& p) {
         make_zip(p, {{"libggml.so", "ggml"}, {"llama-server", "libggml.so", ZipEntry::Link}});
       }, {}, "运行时包里没有 llama-server"},
      {"not an archive", [](const fs::path& p) { spit(p, "<html>rate limited</html>"); }, {}, "打开包失败: "},
      {"missing file", [](const fs::path&) {}, {}, "打开包失败: "},
      {"one file over the limit", [&](const fs::path& p) { make_zip(p, {{"llama-server", big}}); },
       {1000, 1u << 30}, "解包失败: 解开的文件超过了上限"},
      {"all files over the limit", [&](const fs::path& p) {
         make_zip(p, {{"llama-server", big}, {"libggml.so", big}});
       }, {1u << 20, 8000}, "解包失败: 解开的文件超过了上限"},
      {"damaged entry", [&](const fs::path& p) {
         make_zip(p, {{"libggml.so", "ggml"}, {"llama-server", "SERVER-PROGRAM-BYTES"}});
         std::string bytes = slurp(p);
         const size_t at = bytes.find("SERVER-PROGRAM-BYTES");
         // Flips one bit, which turns the V of SERVER into v. The length stays the same, so it is
         // the entry's checksum that shows the damage.
         bytes[at + 3] ^= 0x20;
         spit(p, bytes);
       }, {}, "解包失败: "},
  };
  for (const auto& c : cases) {
    const fs::path zip = dir / "runtime.zip";
    const fs::path runtime = dir / "runtime";
    std::error_code ec;
    // The cases share one path, so the archive of the case before must go; otherwise the
    // missing-file case would find one.
    fs::remove(zip, ec);
    c.make(zip);
    const auto error = extract_runtime_zip(zip, runtime, c.limits);
    ASSERT_TRUE(error) << c.name;
    // rfind with start 0 can match at the beginning only, so this asks whether the text starts
    // with the prefix.
    EXPECT_EQ(error->rfind(c.error_prefix, 0), 0u) << c.name << ": " << *error;
    EXPECT_FALSE(fs::exists(runtime)) << c.name;
    EXPECT_FALSE(fs::exists(dir / "runtime.partial")) << c.name;
  }
}

// ---- resumable downloads against a loopback server ----

TEST(LocalAiDownload, Answers) {
  const std::string content = pattern(40000);
  const size_t half = 12345;
  struct Case {
    const char* name;
    size_t on_disk;  // bytes of `content` already in the file (0: no file)
    std::function<HttpReply(const HttpRequest&)> serve;
    std::optional<std::string> error;  // exact text, or a prefix ending in ": "
    std::string after;                 // the file afterwards
    const char* range;                 // the Range header the first request must carry ("" none)
    bool progress;                     // percents were sent
  };
  // The handlers capture content and half by reference, which works because both outlive the loop
  // below. A partial file is expected to survive an HTTP error or a cut connection, but not a 206
  // whose range cannot be relied on to fit.
  std::vector<Case> cases = {
      {"200", 0, [&](const HttpRequest& r) { return serve_bytes(r, content); }, std::nullopt, content, "", true},
      {"206 with Content-Range", half, [&](const HttpRequest& r) { return serve_bytes(r, content); }, std::nullopt,
       content, "bytes=12345-", true},
      {"range ignored: 200 restarts the file", half,
       [&](const HttpRequest& r) { return serve_bytes(r, content, false); }, std::nullopt, content, "bytes=12345-", true},
      {"206 from another offset is refused", half,
       [&](const HttpRequest&) {
         // Claims to begin at 0 although byte 12345 was asked for. Appending this body would put
         // the first part into the file twice, so the download is refused and the partial file is
         // dropped as well.
         HttpReply r;
         r.status = 206;
         r.headers.push_back({"Content-Range", "bytes 0-39999/40000"});
         r.body = content;
         return r;
       },
       "下载失败: 服务器给的续传范围和请求的不符", "", "bytes=12345-", false},
      {"206 without Content-Range is refused", half,
       [&](const HttpRequest& r) {
         HttpReply reply = serve_bytes(r, content);
         reply.headers.clear();
         return reply;
       },
       "下载失败: 服务器给的续传范围和请求的不符", "", "bytes=12345-", false},
      {"complete file: 416, then the whole file again", content.size(),
       [&](const HttpRequest& r) { return serve_bytes(r, content); }, std::nullopt, content, "bytes=40000-", true},
      {"no length", 0,
       [&](const HttpRequest& r) {
         // Without a length there is no total to take a percentage of, so no progress is expected
         // although the download succeeds.
         HttpReply reply = serve_bytes(r, content);
         reply.send_length = false;
         return reply;
       },
       std::nullopt, content, "", false},
      {"cut mid-body", 0,
       [&](const HttpRequest& r) {
         HttpReply reply = serve_bytes(r, content);
         // The body ends after 12345 of the 40000 bytes. The end is reported as an error, yet the
         // bytes that came stay on disk for a later resume.
         reply.cut_after = half;
         return reply;
       },
       "下载中断: ", content.substr(0, half), "", true},
      {"404 keeps what is there", half,
       [&](const HttpRequest&) {
         HttpReply r;
         r.status = 404;
         r.body = "not here";
         return r;
       },
       "下载失败: HTTP 404", content.substr(0, half), "bytes=12345-", false},
      {"500", 0,
       [&](const HttpRequest&) {
         HttpReply r;
         r.status = 500;
         return r;
       },
       "下载失败: HTTP 500", "", "", false},
  };
  // The redirect must name its own server's port, which is known only once that server runs. The
  // handler reads self when a request arrives, and the loop sets it before each download.
  LoopbackHttp* self = nullptr;
  cases.push_back({"redirect", 0,
                   [&](const HttpRequest& r) {
                     if (r.path == "/file") return serve_bytes(r, content);
                     HttpReply reply;
                     reply.status = 302;
                     reply.headers.push_back({"Location", self->url("/file")});
                     return reply;
                   },
                   std::nullopt, content, "", true});

  for (const auto& c : cases) {
    TempDir dir;
    const fs::path file = dir / "model.part";
    if (c.on_disk) spit(file, content.substr(0, c.on_disk));
    LoopbackHttp server(c.serve);
    self = &server;
    Progress progress;
    const auto error = download_resumable(server.url("/get"), file, "model", progress.sink());
    if (!c.error) {
      EXPECT_EQ(error, std::nullopt) << c.name << ": " << error.value_or("");
    } else if (c.error->ends_with(": ")) {
      ASSERT_TRUE(error) << c.name;
      EXPECT_EQ(error->rfind(*c.error, 0), 0u) << c.name << ": " << *error;
    } else {
      EXPECT_EQ(error, c.error) << c.name;
    }
    if (c.after.empty()) {
      // An absent file and an empty one are equally good here, since a later download starts at 0
      // from either.
      EXPECT_FALSE(fs::exists(file) && fs::file_size(file) > 0) << c.name;
    } else {
      EXPECT_TRUE(slurp(file) == c.after) << c.name << ": " << slurp(file).size() << " bytes";
    }
    const auto requests = server.requests();
    ASSERT_FALSE(requests.empty()) << c.name;
    // Only the first request is compared, because some cases make a second one: after a 416 the
    // whole file is asked for again, and a redirect is followed.
    EXPECT_EQ(requests.front().header("range"), c.range) << c.name;
    const auto percents = progress.percents("model");
    EXPECT_EQ(!percents.empty(), c.progress) << c.name;
    for (size_t i = 0; i < percents.size(); ++i) {
      EXPECT_GE(percents[i], 0) << c.name;
      EXPECT_LE(percents[i], 100) << c.name;
      if (i) {
        EXPECT_GT(percents[i], percents[i - 1]) << c.name << ": each percent once, rising";
      }
    }
    // The cut download also sends percents but ends early, so 100 is required of successful cases
    // only.
    if (c.progress && !c.error) {
      EXPECT_EQ(percents.back(), 100) << c.name;
    }
  }
}

TEST(LocalAiDownload, ResumedProgressStartsFromTheShareOnDisk) {
  const std::string content = pattern(100000);
  TempDir dir;
  const fs::path file = dir / "model.part";
  LoopbackHttp cut([&](const HttpRequest& r) {
    HttpReply reply = serve_bytes(r, content);
    // Stops after 30000 of 100000 bytes, so the second download must ask for bytes=30000- and
    // begin its progress at 30 percent or more, not at 0.
    reply.cut_after = 30000;
    return reply;
  });
  Progress first;
  ASSERT_TRUE(download_resumable(cut.url("/m"), file, "model", first.sink()));
  EXPECT_EQ(fs::file_size(file), 30000u);

  LoopbackHttp whole([&](const HttpRequest& r) { return serve_bytes(r, content); });
  Progress second;
  ASSERT_EQ(download_resumable(whole.url("/m"), file, "model", second.sink()), std::nullopt);
  EXPECT_EQ(slurp(file), content);
  ASSERT_EQ(whole.requests().size(), 1u);
  EXPECT_EQ(whole.requests()[0].header("range"), "bytes=30000-");
  const auto p = second.percents("model");
  ASSERT_FALSE(p.empty());
  EXPECT_GE(p.front(), 30);
  EXPECT_EQ(p.back(), 100);
}

TEST(LocalAiDownload, RefusesAddressesOutsideHttpsAndLoopback) {
  TempDir dir;
  for (const char* url : {"http://example.org/model.gguf", "ftp://127.0.0.1/x", "file:///etc/passwd", ""}) {
    EXPECT_EQ(download_resumable(url, dir / "x", "model", {}), "下载失败: 下载地址必须是 https") << url;
  }
  EXPECT_TRUE(local_ai_url_allowed("https://example.org/a.zip"));
  EXPECT_TRUE(local_ai_url_allowed("http://127.0.0.1:9/a.zip"));
  EXPECT_FALSE(fs::exists(dir / "x"));
}

// ---- the install flow ----

class LocalAiInstall : public ::testing::Test {
 protected:
  // Serves the archive and the model from one server. The handler runs while the test thread is
  // busy in the install, so it picks its bytes under m_. An empty served_archive_ means that the
  // real archive is sent.
  void SetUp() override {
    archive_ = runtime_archive(dir_.path());
    model_ = pattern(50000, 3);
    server_ = std::make_unique<LoopbackHttp>([this](const HttpRequest& r) {
      std::lock_guard lock(m_);
      if (r.path == "/runtime.zip") return serve_bytes(r, served_archive_.empty() ? archive_ : served_archive_);
      if (r.path == "/model.gguf") return serve_bytes(r, model_);
      HttpReply none;
      none.status = 404;
      return none;
    });
  }

  // The digests and the size are taken from archive_ and model_ at the time of the call. A test
  // that wants another valid archive changes archive_ first; serve_archive changes only what is
  // sent, so the digest no longer matches.
  LocalAiSettings settings() {
    LocalAiSettings s;
    s.dir_override = (dir_ / "local-ai").string();
    s.runtime_url = server_->url("/runtime.zip");
    s.runtime_sha256 = sha256_hex(archive_);
    s.model_url = server_->url("/model.gguf");
    s.model_sha256 = sha256_hex(model_);
    s.model_size = model_.size();
    return s;
  }
  fs::path local() const { return dir_ / "local-ai"; }
  // Counts requests, not finished downloads, so a retry or a resume adds one.
  int hits(const std::string& path) {
    int n = 0;
    for (const auto& r : server_->requests()) n += r.path == path;
    return n;
  }
  void serve_archive(std::string bytes) {
    std::lock_guard lock(m_);
    served_archive_ = std::move(bytes);
  }

  TempDir dir_;
  std::string archive_, model_, served_archive_;
  std::mutex m_;
  // Declared last and so destroyed first, while the mutex and the strings its handler reads still
  // exist.
  std::unique_ptr<LoopbackHttp> server_;
};

TEST_F(LocalAiInstall, FetchesVerifiesAndPutsBothInPlace) {
  LocalAiState state(settings());
  Progress progress;
  ASSERT_EQ(local_ai_install(state, progress.sink()), std::nullopt);
  // The list is exact, so neither runtime.zip nor model.part may be left over.
  EXPECT_EQ(names_in(local()), (std::vector<std::string>{"model.gguf", "runtime"}));
  EXPECT_EQ(names_in(local() / "runtime"), (std::vector<std::string>{"libggml.so", "libllama.so.1", "llama-server"}));
  EXPECT_EQ(slurp(local() / "model.gguf"), model_);
  EXPECT_EQ(progress.percents("runtime").back(), 100);
  EXPECT_EQ(progress.percents("model").back(), 100);
  ASSERT_FALSE(progress.events.empty());
  EXPECT_EQ(progress.events.back(), (std::pair<std::string, int>{"done", 100}));
  EXPECT_EQ(progress.events.front().first, "runtime") << "the runtime comes first";

  std::string error;
  // Compared as whole text, so the order of the fields counts too. The port is the default one,
  // since settings() sets none.
  EXPECT_EQ(local_ai_status_json(state, &error),
            "{\"runtime_ready\":true,\"model_ready\":true,\"running\":false,\"base_url\":\"http://127.0.0.1:18081\","
            "\"downloadable\":true}");

  // Everything in place: nothing is fetched and only "done" is sent.
  Progress again;
  ASSERT_EQ(local_ai_install(state, again.sink()), std::nullopt);
  EXPECT_EQ(again.events, (std::vector<std::pair<std::string, int>>{{"done", 100}}));
  EXPECT_EQ(hits("/runtime.zip"), 1);
  EXPECT_EQ(hits("/model.gguf"), 1);
}

TEST_F(LocalAiInstall, StatusOnAFreshMachine) {
  LocalAiState state(settings());
  std::string error;
  EXPECT_EQ(local_ai_status_json(state, &error),
            "{\"runtime_ready\":false,\"model_ready\":false,\"running\":false,\"base_url\":\"http://127.0.0.1:18081\","
            "\"downloadable\":true}");
  EXPECT_TRUE(fs::is_directory(local())) << "the folder is made when needed";
}

// What the install would refuse for want of a setting, the status already says, so the page offers
// no download that must fail.
TEST(LocalAiDownloadable, NeedsEverySettingOfWhatIsMissing) {
  LocalAiSettings full;
  full.runtime_url = "https://example.invalid/runtime.zip";
  full.runtime_sha256 = "ab";
  full.model_url = "https://example.invalid/model.gguf";
  full.model_sha256 = "cd";
  full.model_size = 10;
  struct Case {
    const char* what;
    void (*strip)(LocalAiSettings&);
    bool runtime_ready, model_ready, downloadable;
  };
  // The settings of a part matter only while that part is missing. Without a runtime address the
  // answer is no, but with the runtime in place the same settings are enough, as only the model
  // remains to be fetched. With both parts in place even empty settings give yes.
  const Case cases[] = {
      {"every setting", [](LocalAiSettings&) {}, false, false, true},
      {"a build without addresses", [](LocalAiSettings& s) { s = LocalAiSettings{}; }, false, false, false},
      {"no runtime address", [](LocalAiSettings& s) { s.runtime_url.clear(); }, false, false, false},
      {"no runtime digest", [](LocalAiSettings& s) { s.runtime_sha256.clear(); }, false, false, false},
      {"no model address", [](LocalAiSettings& s) { s.model_url.clear(); }, false, false, false},
      {"no model digest", [](LocalAiSettings& s) { s.model_sha256.clear(); }, false, false, false},
      {"no model size", [](LocalAiSettings& s) { s.model_size = 0; }, false, false, false},
      {"no runtime address, runtime in place", [](LocalAiSettings& s) { s.runtime_url.clear(); }, true, false, true},
      {"no model address, model in place", [](LocalAiSettings& s) { s.model_url.clear(); }, false, true, true},
      {"nothing missing", [](LocalAiSettings& s) { s = LocalAiSettings{}; }, true, true, true},
  };
  for (const Case& c : cases) {
    LocalAiSettings s = full;
    c.strip(s);
    EXPECT_EQ(local_ai_downloadable(s, c.runtime_ready, c.model_ready), c.downloadable) << c.what;
  }
}

TEST_F(LocalAiInstall, MissingSettingsFetchNothing) {
  struct Case {
    const char* name;
    std::function<void(LocalAiSettings&)> change;
    const char* error;
  };
  const Case cases[] = {
      {"no runtime address", [](LocalAiSettings& s) { s.runtime_url.clear(); }, "这个版本没有配置离线引擎的下载地址"},
      {"no runtime digest", [](LocalAiSettings& s) { s.runtime_sha256.clear(); }, "这个版本没有配置离线引擎的校验值,不能安装"},
      {"no model address", [](LocalAiSettings& s) { s.model_url.clear(); }, "这个版本没有配置模型的下载地址"},
      {"no model digest", [](LocalAiSettings& s) { s.model_sha256.clear(); }, "这个版本没有配置模型的校验值,不能安装"},
      {"no model size", [](LocalAiSettings& s) { s.model_size = 0; }, "这个版本没有配置模型的大小,不能安装"},
  };
  for (const auto& c : cases) {
    LocalAiSettings s = settings();
    // Each case gets its own folder, so a runtime installed by one is not found by the next. That
    // makes the count below work out: two cases stop at the runtime's settings, and three fetch
    // the runtime first and stop at the model's.
    s.dir_override = (dir_ / c.name).string();
    c.change(s);
    LocalAiState state(s);
    EXPECT_EQ(local_ai_install(state, {}), c.error) << c.name;
    EXPECT_FALSE(fs::exists(fs::path(s.dir_override) / "model.gguf")) << c.name;
  }
  EXPECT_EQ(hits("/runtime.zip"), 3) << "only the cases that get as far as the model fetch the runtime";
  EXPECT_EQ(hits("/model.gguf"), 0);
}

TEST_F(LocalAiInstall, ABadArchiveIsDroppedAndTheNextInstallRecovers) {
  LocalAiState state(settings());
  // The first half is genuine and the rest is filler up to the same total length, so the size
  // gives nothing away and the digest has to.
  serve_archive(archive_.substr(0, archive_.size() / 2) + std::string(archive_.size() - archive_.size() / 2, 'x'));
  const auto error = local_ai_install(state, {});
  ASSERT_TRUE(error);
  EXPECT_EQ(error->rfind("离线引擎包校验失败: ", 0), 0u) << *error;
  EXPECT_FALSE(fs::exists(local() / "runtime.zip")) << "not resumed next time";
  EXPECT_FALSE(fs::exists(local() / "runtime"));

  // Empty means the real archive again. Since the bad file is gone, this download starts at 0;
  // resuming after the bad bytes would fail the digest once more.
  serve_archive("");
  ASSERT_EQ(local_ai_install(state, {}), std::nullopt);
  EXPECT_TRUE(fs::exists(local() / "runtime" / "llama-server"));
}

TEST_F(LocalAiInstall, AResumedBadArchiveIsFetchedAgainAtOnce) {
  LocalAiState state(settings());
  fs::create_directories(local());
  spit(local() / "runtime.zip", std::string(100, 'z'));  // an earlier, different download
  ASSERT_EQ(local_ai_install(state, {}), std::nullopt);
  // The first request resumes after the 100 stale bytes, the joined file fails the digest, and the
  // second request fetches the archive from the start. An archive that was bad although fetched
  // from 0 ends in an error instead, as in the test above.
  EXPECT_EQ(hits("/runtime.zip"), 2);
  EXPECT_TRUE(fs::exists(local() / "runtime" / "llama-server"));
}

TEST_F(LocalAiInstall, ACompleteArchiveLeftBehindIsNotAskedForPastItsEnd) {
  LocalAiState state(settings());
  fs::create_directories(local());
  // All the bytes are there already, so nothing is left to resume. The install must still end with
  // the runtime in place and the archive removed.
  spit(local() / "runtime.zip", archive_);
  ASSERT_EQ(local_ai_install(state, {}), std::nullopt);
  EXPECT_TRUE(fs::exists(local() / "runtime" / "llama-server"));
  EXPECT_FALSE(fs::exists(local() / "runtime.zip"));
}

TEST_F(LocalAiInstall, AnArchiveThatDoesNotUnpackIsDropped) {
  const fs::path no_server = dir_ / "no-server.zip";
  make_zip(no_server, {{"bin/libggml.so", "ggml"}});
  // Set before settings() is called, so the digest matches and the failure comes from the
  // unpacking, not from the check.
  archive_ = slurp(no_server);
  LocalAiState state(settings());
  EXPECT_EQ(local_ai_install(state, {}), "运行时包里没有 llama-server");
  EXPECT_FALSE(fs::exists(local() / "runtime.zip"));
  EXPECT_FALSE(fs::exists(local() / "runtime"));
  std::string error;
  // Position 1 is right after the opening brace, as runtime_ready is the first field.
  EXPECT_EQ(local_ai_status_json(state, &error)->find("\"runtime_ready\":false"), 1u);
}

TEST_F(LocalAiInstall, TheModelIsCheckedBeforeItIsPutInPlace) {
  {
    LocalAiSettings s = settings();
    // The whole model arrives but cannot match this digest. Both names must be gone afterwards: a
    // model.part kept here would make the next attempt resume a file that is complete and wrong.
    s.model_sha256 = sha256_hex("something else");
    LocalAiState state(s);
    const auto error = local_ai_install(state, {});
    ASSERT_TRUE(error);
    EXPECT_EQ(error->rfind("模型校验失败: ", 0), 0u) << *error;
    EXPECT_FALSE(fs::exists(local() / "model.gguf"));
    EXPECT_FALSE(fs::exists(local() / "model.part"));
    EXPECT_TRUE(fs::exists(local() / "runtime" / "llama-server")) << "what was done stays done";
  }
  {
    // A server that ends the body early without saying so: kept for the next attempt to resume.
    LoopbackHttp short_body([&](const HttpRequest& r) {
      HttpReply reply = serve_bytes(r, model_);
      // With no length sent, the client takes the end of the connection for the end of the body.
      // It is the comparison with model_size, 20000 against 50000, that shows bytes are missing,
      // and this outcome keeps the part where a failed digest removes it.
      reply.send_length = false;
      reply.cut_after = 20000;
      return reply;
    });
    LocalAiSettings s = settings();
    s.model_url = short_body.url("/model.gguf");
    LocalAiState state(s);
    EXPECT_EQ(local_ai_install(state, {}), "模型没下载完整: 大小不对(重试可续传)");
    EXPECT_EQ(fs::file_size(local() / "model.part"), 20000u);
    EXPECT_FALSE(fs::exists(local() / "model.gguf"));
  }
  LocalAiState state(settings());
  ASSERT_EQ(local_ai_install(state, {}), std::nullopt);
  EXPECT_EQ(slurp(local() / "model.gguf"), model_);
  ASSERT_GE(server_->requests().size(), 1u);
  // The runtime is in place since the first block, so the last request is the model's. It resumes
  // behind the 20000 bytes that the other server left in the same folder.
  EXPECT_EQ(server_->requests().back().header("range"), "bytes=20000-");
}

TEST_F(LocalAiInstall, AModelOfAnotherSizeIsNotReadyAndIsFetchedAnew) {
  LocalAiState state(settings());
  ASSERT_EQ(local_ai_install(state, {}), std::nullopt);
  // What a power cut before the data reached the disk leaves: the name in place, the bytes short.
  spit(local() / "model.gguf", model_.substr(0, 1000));
  std::string error;
  // Readiness goes by the size: 1000 bytes are not the 50000 that the settings name. For the same
  // reason the start refuses and the next install fetches the model again.
  EXPECT_NE(local_ai_status_json(state, &error)->find("\"model_ready\":false"), std::string::npos);
  LocalAiEndpoint endpoint;
  EXPECT_EQ(local_ai_start(state, &endpoint), "离线组件尚未下载");
  ASSERT_EQ(local_ai_install(state, {}), std::nullopt);
  EXPECT_EQ(slurp(local() / "model.gguf"), model_);
  EXPECT_EQ(hits("/model.gguf"), 2);
  EXPECT_NE(local_ai_status_json(state, &error)->find("\"model_ready\":true"), std::string::npos);
}

TEST_F(LocalAiInstall, AnAnnouncedBodyLargerThanTheModelIsRefusedBeforeWriting) {
  // A mirror that ignores the range and announces more than the model's size: nothing is written,
  // and the part already on disk is neither cut nor grown.
  LoopbackHttp too_big([&](const HttpRequest&) {
    HttpReply reply;
    // 50000 + 4096 = 54096 bytes, all announced because send_length is left on. The refusal rests
    // on the announcement alone, so the 20000 bytes on disk can still be resumed later.
    reply.body = model_ + std::string(4096, 'x');
    return reply;
  });
  LocalAiSettings s = settings();
  s.model_url = too_big.url("/model.gguf");
  LocalAiState state(s);
  fs::create_directories(local());
  spit(local() / "model.part", model_.substr(0, 20000));
  EXPECT_EQ(local_ai_install(state, {}), "下载失败: 文件比预期的大");
  EXPECT_EQ(slurp(local() / "model.part"), model_.substr(0, 20000));
  EXPECT_FALSE(fs::exists(local() / "model.gguf"));
}

TEST_F(LocalAiInstall, ASecondInstallJoinsTheRunningOne) {
  // The model is served slowly enough for the second call to arrive while the first still downloads.
  LoopbackHttp slow([&](const HttpRequest& r) {
    // Holds back the model's answer, so the first install is still running when the loop below has
    // seen its request and the second one is called.
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    return serve_bytes(r, model_);
  });
  LocalAiSettings s = settings();
  s.model_url = slow.url("/model.gguf");
  LocalAiState state(s);
  Progress first;
  // Starts out as an error text, so a thread that never stored a result cannot pass for a success.
  std::optional<std::string> first_result = "not finished";
  // No ASSERT may stand between here and the join: its early return would destroy a joinable
  // std::thread, which ends the whole test program.
  std::thread a([&] { first_result = local_ai_install(state, first.sink()); });
  while (slow.requests().empty()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  Progress second;
  // Returns when the running install ends and with the same result, so both calls succeed although
  // the model was requested once.
  const auto second_result = local_ai_install(state, second.sink());
  a.join();
  EXPECT_EQ(first_result, std::nullopt);
  EXPECT_EQ(second_result, std::nullopt);
  EXPECT_EQ(slow.requests().size(), 1u) << "one download, not two writing the same file";
  EXPECT_EQ(hits("/runtime.zip"), 1);
  EXPECT_EQ(slurp(local() / "model.gguf"), model_);
  EXPECT_FALSE(fs::exists(local() / "model.part"));
  // Once it has ended, an install runs on its own again (and finds everything in place).
  Progress third;
  ASSERT_EQ(local_ai_install(state, third.sink()), std::nullopt);
  EXPECT_EQ(third.events, (std::vector<std::pair<std::string, int>>{{"done", 100}}));
}

// ---- starting the server (the stand-in program plays llama-server) ----

uint16_t free_port() {
  // Borrows the port that a throwaway server was given. The probe is destroyed on return, which
  // gives the port up for the program under test.
  LoopbackHttp probe([](const HttpRequest&) { return HttpReply{}; });
  const uint16_t port = probe.port();
  return port;
}

std::vector<Json> read_log(const fs::path& p) {
  std::vector<Json> out;
  std::ifstream in(p);
  std::string line;
  while (std::getline(in, line)) out.push_back(Json::parse(line));
  return out;
}

int count_events(const std::vector<Json>& log, const std::string& event) {
  int n = 0;
  for (const auto& j : log) n += j["event"] == event;
  return n;
}

class LocalAiStart : public ::testing::Test {
 protected:
  LocalAiSettings prepare(Json script) {
    const fs::path local = dir_ / "local-ai";
    fs::create_directories(local / "runtime");
    // One test prepares several times in the same folder; without overwrite_existing the second
    // copy would throw.
    fs::copy_file(MIVO_FAKE_LLAMA_SERVER, local / "runtime" / "llama-server", fs::copy_options::overwrite_existing);
    script["log"] = log_path().string();
    spit(local / "model.gguf", script.dump());
    LocalAiSettings s;
    s.dir_override = local.string();
    s.port = free_port();
    s.health_rounds = 40;
    s.health_interval_ms = 50;
    s.health_timeout_ms = 300;
    return s;
  }
  fs::path log_path() const { return dir_ / "standin.log"; }
  std::vector<Json> log() const { return read_log(log_path()); }

  // Returns the body and puts the HTTP status into *status. An empty key sends no Authorization
  // header at all, which is a different case from a wrong key. curl does not copy the header list,
  // so it is freed only after the transfer and the handle are done.
  static std::string get(const std::string& url, const std::string& key, long* status) {
    std::string body;
    CURL* c = curl_easy_init();
    curl_slist* h = key.empty() ? nullptr : curl_slist_append(nullptr, ("Authorization: Bearer " + key).c_str());
    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    if (h) curl_easy_setopt(c, CURLOPT_HTTPHEADER, h);
    curl_easy_setopt(c, CURLOPT_TIMEOUT, 10L);
    // The plus turns the lambda into a plain function pointer, which the variadic curl_easy_setopt
    // needs. Returning anything but s * n would make curl abort the transfer.
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, +[](char* d, size_t s, size_t n, void* u) {
      static_cast<std::string*>(u)->append(d, s * n);
      return s * n;
    });
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &body);
    curl_easy_perform(c);
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, status);
    curl_easy_cleanup(c);
    curl_slist_free_all(h);
    return body;
  }

  bool running(LocalAiState& state) {
    std::string error;
    return local_ai_status_json(state, &error)->find("\"running\":true") != std::string::npos;
  }

  TempDir dir_;
};

TEST_F(LocalAiStart, HealthyAfterAFewPollsThenAnsweredAtOnce) {
  LocalAiState state(prepare({{"healthy_after", 3}}));
  const std::string base = "http://127.0.0.1:" + std::to_string(state.settings.port);
  LocalAiEndpoint first;
  ASSERT_EQ(local_ai_start(state, &first), std::nullopt);
  EXPECT_EQ(first.base_url, base);
  EXPECT_EQ(first.api_key.size(), 64u);
  EXPECT_TRUE(running(state));

  auto entries = log();
  ASSERT_EQ(count_events(entries, "start"), 1);
  // Refers into entries, so it may be used only until entries is assigned again further down; the
  // pid is therefore read through entries.front().
  const Json& start = entries.front();
  const std::string local = (dir_ / "local-ai").string();
  // Compared as a whole array, so the order counts too. The arguments carry the path of the key
  // file and not the key, because a command line can be read by other processes.
  EXPECT_EQ(start["args"], Json::array({"-m", local + "/model.gguf", "--port", std::to_string(state.settings.port),
                                        "--host", "127.0.0.1", "-c", "16384", "-np", "1", "--jinja", "--no-webui",
                                        "--api-key-file", local + "/server.key"}));
  EXPECT_EQ(start["cwd"], local + "/runtime");
  // Only the beginning is fixed, so paths that were in LD_LIBRARY_PATH before may follow the
  // runtime folder.
  EXPECT_EQ(start["ld_library_path"].get<std::string>().rfind(local + "/runtime", 0), 0u);
  EXPECT_EQ(start["stdout_is_tty"], false);
  struct stat st {};
  ASSERT_EQ(stat((local + "/server.key").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u) << "the key is readable by this user only";
  int health = 0;
  for (const auto& e : entries) {
    if (e["event"] == "request" && e["path"] == "/health") {
      ++health;
      // Our own process is sent the key with each poll, whereas a foreign program on the port must
      // see no Authorization header, as a later test checks.
      EXPECT_EQ(e["authorization"], "Bearer " + first.api_key);
    }
  }
  EXPECT_EQ(health, 4) << "three 503s, then the 200";

  // The server holds the key: without it nothing under /v1 answers.
  long status = 0;
  get(base + "/v1/models", "", &status);
  EXPECT_EQ(status, 401);
  get(base + "/v1/models", "wrong", &status);
  EXPECT_EQ(status, 401);
  get(base + "/v1/models", first.api_key, &status);
  EXPECT_EQ(status, 200);

  LocalAiEndpoint second;
  ASSERT_EQ(local_ai_start(state, &second), std::nullopt);
  EXPECT_EQ(second.base_url, first.base_url);
  // An equal key shows that the running server answered the second start: a new process gets a new
  // key, as the third start shows.
  EXPECT_EQ(second.api_key, first.api_key);
  entries = log();
  EXPECT_EQ(count_events(entries, "start"), 1) << "no second process";

  const pid_t pid = entries.front()["pid"].get<pid_t>();
  ASSERT_EQ(local_ai_stop(state), std::nullopt);
  EXPECT_FALSE(running(state));
  // Signal 0 delivers nothing and only asks whether the process exists. A child that has ended but
  // was not waited for still counts as existing, so a leftover zombie would fail this check.
  EXPECT_NE(::kill(pid, 0), 0) << "ended and reaped";
  EXPECT_FALSE(fs::exists(local + "/server.key"));
  ASSERT_EQ(local_ai_stop(state), std::nullopt) << "stop with nothing running";

  // A new start after a stop is a new server with a new key.
  LocalAiEndpoint third;
  ASSERT_EQ(local_ai_start(state, &third), std::nullopt);
  EXPECT_NE(third.api_key, first.api_key);
  // Unlike a stop, a close is final: the start after it is refused, so no new server can appear
  // while the application is ending.
  local_ai_close(state);
  EXPECT_FALSE(running(state));
  EXPECT_EQ(local_ai_start(state, &third), "启动离线引擎失败: 应用正在退出");
}

TEST_F(LocalAiStart, AStopLetsTheServerWindDownAQuitDoesNotWaitForIt) {
  // A server that takes two seconds to end after SIGTERM, as a real one finishing a generation.
  auto events_of = [&] {
    std::vector<std::string> events;
    for (const auto& e : log()) events.push_back(e["event"]);
    return events;
  };
  LocalAiSettings settings = prepare({{"term_delay_ms", 2000}});
  // The wind-down of 2000 ms lies between the two limits. The 20000 ms of a stop let the server
  // log its own exit and the 100 ms of a quit do not, so the number of exit lines tells which
  // limit was applied.
  settings.stop_grace_ms = 20'000;
  settings.quit_grace_ms = 100;
  LocalAiState state(settings);
  LocalAiEndpoint endpoint;
  ASSERT_EQ(local_ai_start(state, &endpoint), std::nullopt);
  ASSERT_EQ(local_ai_stop(state), std::nullopt);
  auto events = events_of();
  EXPECT_EQ(std::count(events.begin(), events.end(), "exit"), 1) << "the stop waited for the server's own end";

  ASSERT_EQ(local_ai_start(state, &endpoint), std::nullopt);
  pid_t pid = 0;
  for (const auto& e : log()) {
    // The log holds both starts and each one overwrites pid, so what remains is the server running
    // now.
    if (e["event"] == "start") pid = e["pid"].get<pid_t>();
  }
  ASSERT_GT(pid, 0);
  const auto t0 = std::chrono::steady_clock::now();
  local_ai_close(state);
  const auto waited = std::chrono::steady_clock::now() - t0;
  EXPECT_FALSE(running(state));
  events = events_of();
  EXPECT_EQ(std::count(events.begin(), events.end(), "term"), 2);
  EXPECT_EQ(std::count(events.begin(), events.end(), "exit"), 1) << "the quit ended it before its wind-down was over";
  // Ten seconds is far above the 100 ms limit, which leaves room for a loaded machine, and still
  // rules out a wait of the full 20 seconds.
  EXPECT_LT(waited, std::chrono::milliseconds(settings.stop_grace_ms / 2)) << "the quit did not wait out the stop's grace";
  EXPECT_NE(::kill(pid, 0), 0) << "ended and reaped";
  EXPECT_FALSE(fs::exists(dir_ / "local-ai" / "server.key"));
}

TEST_F(LocalAiStart, ConcurrentStartsShareOneServer) {
  LocalAiState state(prepare({{"healthy_after", 2}}));
  // launch::async forces a thread for each start; under the default policy both could be deferred
  // and run one after the other in get().
  auto one = std::async(std::launch::async, [&] {
    LocalAiEndpoint e;
    // make_pair takes e by reference and copies it in its own body, after local_ai_start has
    // filled it, so the order in which the arguments are evaluated does not matter.
    return std::make_pair(local_ai_start(state, &e), e);
  });
  auto two = std::async(std::launch::async, [&] {
    LocalAiEndpoint e;
    return std::make_pair(local_ai_start(state, &e), e);
  });
  const auto a = one.get(), b = two.get();
  ASSERT_EQ(a.first, std::nullopt);
  ASSERT_EQ(b.first, std::nullopt);
  EXPECT_EQ(a.second.api_key, b.second.api_key);
  EXPECT_EQ(count_events(log(), "start"), 1);
  local_ai_stop(state);
}

TEST_F(LocalAiStart, ServersThatNeverBecomeHealthy) {
  struct Case {
    const char* name;
    Json script;
    std::string error;
    bool still_running;
  };
  // A timeout leaves the process running, so a later start can go on waiting for it. A process
  // that ended by itself is reported with its exit code, and nothing is left to stop.
  const Case cases[] = {
      {"never healthy", {{"health", "never"}}, "离线引擎启动超时", true},
      {"hangs on /health", {{"health", "hang"}}, "离线引擎启动超时", true},
      {"exits", {{"exit_code", 3}}, "启动离线引擎失败: 进程已退出(退出码 3)", false},
  };
  for (const auto& c : cases) {
    LocalAiSettings s = prepare(c.script);
    // Few rounds keep the give-up cases short; a server that exits is seen as soon as it has, however
    // long a loaded machine takes to start it, so that case may wait far longer.
    s.health_rounds = c.still_running ? 6 : 400;
    LocalAiState state(s);
    LocalAiEndpoint e;
    EXPECT_EQ(local_ai_start(state, &e), c.error) << c.name;
    EXPECT_EQ(running(state), c.still_running) << c.name;
    if (c.still_running) {
      // Not answered at once later: the server never passed a health check.
      EXPECT_EQ(local_ai_start(state, &e), c.error) << c.name;
      EXPECT_EQ(count_events(log(), "start"), 1) << c.name << ": the running one is waited for, not replaced";
    }
    local_ai_stop(state);
    EXPECT_FALSE(running(state)) << c.name;
    // The cases share one folder and so one log; without this the count of starts would include
    // those of earlier cases.
    fs::remove(log_path());
  }
}

TEST_F(LocalAiStart, AnotherProgramOnThePortIsNotTrusted) {
  // Our process stays alive but never opens the port, while the impostor answers each request with
  // a healthy body. A health check alone would take that for our server, so the start must also
  // find out who holds the port.
  LocalAiSettings s = prepare({{"listen", false}});
  LoopbackHttp impostor([](const HttpRequest&) {
    HttpReply r;
    r.body = R"({"status":"ok"})";
    return r;
  });
  // Replaces the free port chosen by prepare, so that our server is told to use the one already
  // taken.
  s.port = impostor.port();
  LocalAiState state(s);
  LocalAiEndpoint e;
  EXPECT_EQ(local_ai_start(state, &e), "启动离线引擎失败: 端口 " + std::to_string(s.port) + " 被别的程序占用");
  EXPECT_FALSE(running(state)) << "our own process was ended";
  // The fresh key never went to the other program.
  for (const HttpRequest& r : impostor.requests()) EXPECT_EQ(r.header("authorization"), "") << r.path;
}

TEST_F(LocalAiStart, WithoutTheFilesNothingStarts) {
  LocalAiSettings s;
  s.dir_override = (dir_ / "empty").string();
  LocalAiState state(s);
  LocalAiEndpoint e;
  EXPECT_EQ(local_ai_start(state, &e), "离线组件尚未下载");
  fs::create_directories(dir_ / "empty" / "runtime");
  spit(dir_ / "empty" / "runtime" / "llama-server", "not a program");
  EXPECT_EQ(local_ai_start(state, &e), "离线组件尚未下载") << "the model is missing";
  spit(dir_ / "empty" / "model.gguf", "{}");
  // Both files exist now, so the check for them passes and the failure comes from launching: spit
  // gives the file no execute right, and its text is no program.
  const auto error = local_ai_start(state, &e);
  ASSERT_TRUE(error);
  EXPECT_EQ(error->rfind("启动离线引擎失败: ", 0), 0u) << *error;
  EXPECT_FALSE(running(state));
}

// ---- through the dispatcher ----

class StateApp : public shell::App {
 public:
  // Stores the state under its type, which is how the commands find it. The remaining overrides
  // are stubs that let the commands run without a window.
  explicit StateApp(std::shared_ptr<LocalAiState> s) { states_[typeid(LocalAiState)] = std::move(s); }
  const shell::Context& context() const override { return ctx; }
  shell::Window* window(const std::string&) override { return nullptr; }
  std::vector<std::string> window_labels() const override { return {"main"}; }
  void emit(const std::string&, const Json&) override {}
  void exit(int) override {}
  shell::Context ctx;
};

// Runs one command through the dispatcher and waits for its answer, which may come from another
// thread. The promise is captured by reference and takes a single value, so a second answer would
// make set_value throw. The dispatcher must also accept the name, which the EXPECT_TRUE checks.
shell::Answer invoke(shell::App& app, const std::string& name) {
  std::promise<shell::Answer> got;
  auto future = got.get_future();
  {
    auto r = std::make_shared<shell::Responder>([&got](shell::Answer a) { got.set_value(std::move(a)); });
    shell::Request req;
    req.command = name;
    req.json = Json::object();
    EXPECT_TRUE(invoke_handler(app, req, r));
  }
  EXPECT_EQ(future.wait_for(std::chrono::seconds(30)), std::future_status::ready) << name;
  return future.get();
}

TEST_F(LocalAiStart, CommandsAnswerInTheirForms) {
  auto state = std::make_shared<LocalAiState>(prepare({}));
  StateApp app(state);
  const std::string base = "http://127.0.0.1:" + std::to_string(state->settings.port);
  shell::Answer status = invoke(app, "local_ai_status");
  EXPECT_EQ(status.status, 200);
  EXPECT_EQ(status.body, "{\"runtime_ready\":true,\"model_ready\":true,\"running\":false,\"base_url\":\"" + base +
                             "\",\"downloadable\":true}");
  const shell::Answer start = invoke(app, "local_ai_start");
  ASSERT_EQ(start.status, 200) << start.body;
  const Json endpoint = Json::parse(start.body);
  EXPECT_EQ(endpoint["base_url"], base);
  EXPECT_EQ(endpoint["api_key"].get<std::string>().size(), 64u);
  EXPECT_NE(invoke(app, "local_ai_status").body.find("\"running\":true"), std::string::npos);
  const shell::Answer stop = invoke(app, "local_ai_stop");
  // A command with nothing to return answers with JSON null. A failed one answers with status 400
  // and its text as a JSON string, as the end of this test shows.
  EXPECT_EQ(stop.body, "null");
  EXPECT_NE(invoke(app, "local_ai_status").body.find("\"running\":false"), std::string::npos);

  // A file with a similar name must not count as the model. With model.gguf itself gone the start
  // is refused, although it succeeded a moment ago.
  spit(dir_ / "local-ai" / "model.gguf.moved", "");
  fs::remove(dir_ / "local-ai" / "model.gguf");
  const shell::Answer refused = invoke(app, "local_ai_start");
  EXPECT_EQ(refused.status, 400);
  EXPECT_EQ(Json::parse(refused.body), "离线组件尚未下载");
}

}  // namespace
}  // namespace mivo
