/*
 * Tests signature checking, version ordering, address rules, file replacement and the whole update
 * path against real files and a loopback HTTP server. TestKey produces keys and signatures with
 * libsodium, so the verifier is judged on input built apart from it, and where the minisign
 * program is installed the two are checked against each other. The flow tests publish a manifest
 * and a package on the server, build a service that points at them, send it a command and wait for
 * the answer. They then look at the target file and its directory, because a refused update must
 * leave both as they were.
 */
#include "shell/services/updater.h"

#include <glib.h>
#include <gtest/gtest.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <thread>

#include "loopback_http.h"
#include "shell/ipc.h"
#include "shell/services/minisign.h"

namespace mivo::shell {
namespace {

namespace fs = std::filesystem;

std::string b64(const void* data, size_t n) {
  // The encoded length from libsodium counts the terminating NUL, so even zero bytes of input need
  // a buffer of one. The resize below then leaves an empty string in that case.
  std::string out(sodium_base64_encoded_len(n, sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), static_cast<const unsigned char*>(data), n, sodium_base64_VARIANT_ORIGINAL);
  out.resize(out.size() - 1);  // the terminating NUL
  return out;
}
std::string b64(const std::string& s) { return b64(s.data(), s.size()); }

/** A minisign key pair made here with libsodium, signing the way minisign does. */
struct TestKey {
  unsigned char pk[crypto_sign_PUBLICKEYBYTES];
  unsigned char sk[crypto_sign_SECRETKEYBYTES];
  unsigned char id[8];

  TestKey() {
    EXPECT_GE(sodium_init(), 0);
    crypto_sign_keypair(pk, sk);
    randombytes_buf(id, sizeof id);
  }
  std::string key_line() const {
    std::string raw = "Ed";
    raw.append(reinterpret_cast<const char*>(id), 8);
    raw.append(reinterpret_cast<const char*>(pk), 32);
    return b64(raw);
  }
  std::string file() const {
    char hex[17];
    // The id is printed last byte first, as minisign shows it: a little-endian number in hex. Each
    // snprintf writes two digits and a NUL that the next one overwrites; the last write ends at
    // hex[16], which is why the buffer holds 17.
    for (int i = 0; i < 8; ++i) std::snprintf(hex + 2 * i, 3, "%02X", id[7 - i]);
    return std::string("untrusted comment: minisign public key ") + hex + "\n" + key_line() + "\n";
  }
  /** The form the build setting stores: base64 of the key file. */
  std::string setting() const { return b64(file()); }

  // Builds the four-line signature file. With prehash the key signs a 64-byte BLAKE2b digest and
  // the line is marked "ED"; without it the key signs the data itself and the mark is "Ed". Mark
  // and signed bytes have to change together, since the verifier picks its method from the mark.
  std::string sign(const std::string& data, bool prehash = true, const std::string& trusted = "timestamp:1767225600\tfile:mivo") const {
    unsigned char sig[crypto_sign_BYTES];
    if (prehash) {
      unsigned char digest[64];
      crypto_generichash(digest, sizeof digest, reinterpret_cast<const unsigned char*>(data.data()), data.size(), nullptr, 0);
      crypto_sign_detached(sig, nullptr, digest, sizeof digest, sk);
    } else {
      crypto_sign_detached(sig, nullptr, reinterpret_cast<const unsigned char*>(data.data()), data.size(), sk);
    }
    std::string line = prehash ? "ED" : "Ed";
    line.append(reinterpret_cast<const char*>(id), 8);
    line.append(reinterpret_cast<const char*>(sig), sizeof sig);
    // The second signature covers the 64 raw bytes of the first one followed by the trusted
    // comment text, without the "trusted comment: " prefix or a newline. This ties the comment to
    // this one signature, so neither can be exchanged alone.
    std::string global_msg(reinterpret_cast<const char*>(sig), sizeof sig);
    global_msg += trusted;
    unsigned char global[crypto_sign_BYTES];
    crypto_sign_detached(global, nullptr, reinterpret_cast<const unsigned char*>(global_msg.data()), global_msg.size(), sk);
    return "untrusted comment: signature from minisign secret key\n" + b64(line) + "\ntrusted comment: " + trusted + "\n" +
           b64(global, sizeof global) + "\n";
  }
};

// A parse failure is recorded but does not stop the test; the caller then gets a
// default-constructed key, so later checks fail as well instead of reading an empty optional.
MinisignKey parsed(const TestKey& k) {
  std::string error;
  auto key = parse_minisign_public_key(k.setting(), &error);
  EXPECT_TRUE(key) << error;
  return key.value_or(MinisignKey{});
}

// ---- minisign ----

TEST(Minisign, PublicKeyForms) {
  TestKey k;
  // The key file is 39 characters of comment, 16 hex digits, a newline, 56 characters of key and a
  // newline: 113 bytes. Base64 turns that into 38 groups of four, which is 152.
  EXPECT_EQ(k.setting().size(), 152u);  // the length the build setting has
  std::string error;
  // One key in four shapes: base64 of the file, the file as it is, the bare key line, and the
  // setting with blanks around it. All must give the same key bytes and id.
  for (const std::string& form : {k.setting(), k.file(), k.key_line(), "  " + k.setting() + "\n"}) {
    auto key = parse_minisign_public_key(form, &error);
    ASSERT_TRUE(key) << form << " " << error;
    EXPECT_EQ(0, std::memcmp(key->public_key.data(), k.pk, 32));
    EXPECT_EQ(0, std::memcmp(key->key_id.data(), k.id, 8));
  }
  // The fourth entry has the right length, 42 bytes once decoded, but starts with "xx" instead of
  // "Ed", so a check of length alone would let it through.
  for (const std::string& bad : {std::string(), std::string("not base64!"), b64("Ed short"),
                                 std::string("untrusted comment: x\n") + b64(std::string(42, 'x')) + "\n",
                                 std::string("untrusted comment: only one line\n")}) {
    EXPECT_FALSE(parse_minisign_public_key(bad, &error)) << bad;
  }
}

TEST(Minisign, VerificationCases) {
  TestKey k, other;
  const MinisignKey key = parsed(k);
  // The literal is split after \x7f because a hex escape takes in as many hex digits as follow,
  // and the E of ELF is one.
  const std::string data = "\x7f" "ELF the new build";
  const std::string good = k.sign(data);

  std::string tampered_comment = good;
  // The replacement has the same nine characters' length and the file signature stays valid, so
  // nothing but the signature over the comment can reveal the change.
  tampered_comment.replace(tampered_comment.find("file:mivo"), 9, "file:evil");

  // It keeps the other key's secret half and takes our id. The id comparison therefore passes, and
  // the refusal has to come from the signature check itself.
  TestKey same_id = other;  // another key that claims our key id
  std::memcpy(same_id.id, k.id, 8);

  std::string unknown_alg = k.sign(data);
  {
    // Cuts out the second line, from after the first newline up to the next. Its decoded bytes get
    // their algorithm mark changed from "ED" to "Ex" while id and signature stay intact, so the
    // mark is the sole reason to refuse.
    const size_t a = unknown_alg.find('\n') + 1, b = unknown_alg.find('\n', a);
    auto raw = base64_decode(unknown_alg.substr(a, b - a));
    ASSERT_TRUE(raw);
    (*raw)[1] = 'x';
    unknown_alg.replace(a, b - a, b64(*raw));
  }

  struct Case {
    const char* name;
    std::string data;
    std::string signature;
    const char* error;  // nullptr: verifies
  };
  const Case cases[] = {
      {"prehashed", data, good, nullptr},
      {"legacy", data, k.sign(data, false), nullptr},
      {"crlf line ends", data, [&] {
         std::string s = good, out;
         for (char c : s) out += c == '\n' ? std::string("\r\n") : std::string(1, c);
         return out;
       }(), nullptr},
      {"empty file", "", k.sign(""), nullptr},
      {"tampered file", data + "!", good, "签名与文件不符"},
      {"tampered file, legacy", "x" + data, k.sign(data, false), "签名与文件不符"},
      {"other key", data, other.sign(data), "签名用的不是这把密钥"},
      {"other key with our key id", data, same_id.sign(data), "签名与文件不符"},
      {"tampered trusted comment", data, tampered_comment, "可信注释的签名不符"},
      {"unknown algorithm", data, unknown_alg, "不认识的签名算法"},
      {"three lines", data, good.substr(0, good.rfind('\n', good.size() - 2) + 1), "签名文件格式不对"},
      {"no trusted comment prefix", data, [&] {
         std::string s = good;
         s.replace(s.find("trusted comment: "), 17, "comment: ");
         return s;
       }(), "签名文件格式不对"},
      {"signature line not base64", data, "untrusted comment: x\n***\ntrusted comment: y\nzzzz\n", "签名行格式不对"},
  };
  for (const auto& c : cases) {
    std::string error;
    const bool ok = minisign_verify(key, c.data, c.signature, &error);
    // The error text is compared as well as the verdict, so a case that is refused for a different
    // reason than intended still fails.
    EXPECT_EQ(ok, c.error == nullptr) << c.name << ": " << error;
    if (c.error) {
      EXPECT_EQ(error, c.error) << c.name;
    }
  }
}

std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}
void spit(const fs::path& p, const std::string& data) { std::ofstream(p, std::ios::binary) << data; }

class TempDir {
 public:
  TempDir() {
    gchar* d = g_dir_make_tmp("mivo-upd-XXXXXX", nullptr);
    path_ = d;
    g_free(d);
  }
  ~TempDir() { fs::remove_all(path_); }
  const fs::path& path() const { return path_; }
  std::vector<std::string> names() const {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(path_)) out.push_back(e.path().filename());
    // Directory iteration has no defined order, so the names are sorted to make comparison with a
    // fixed list dependable.
    std::sort(out.begin(), out.end());
    return out;
  }

 private:
  fs::path path_;
};

TEST(Minisign, AgreesWithTheMinisignProgram) {
  gchar* minisign = g_find_program_in_path("minisign");
  const bool have_minisign = minisign != nullptr;
  g_free(minisign);
  if (!have_minisign) GTEST_SKIP() << "minisign is not installed";
  TempDir dir;
  const auto p = [&](const char* n) { return (dir.path() / n).string(); };
  const std::string data = "payload\nwith lines\n";
  spit(p("file"), data);
  // Standard input comes from /dev/null so that a prompt cannot hang the test, and output is
  // dropped. The result is the status from system(), where 0 means the command ran and succeeded.
  auto run = [](const std::string& cmd) { return std::system((cmd + " >/dev/null 2>&1 </dev/null").c_str()); };
  // The -W flag creates the secret key without a password, so the signing commands below need no
  // input. The -l flag two commands later asks for the legacy form, in which the file is signed
  // without prehashing.
  ASSERT_EQ(run("minisign -G -W -p " + p("key.pub") + " -s " + p("key.sec")), 0);
  ASSERT_EQ(run("minisign -S -s " + p("key.sec") + " -m " + p("file") + " -x " + p("file.sig") + " -t 'trusted words'"), 0);
  ASSERT_EQ(run("minisign -S -l -s " + p("key.sec") + " -m " + p("file") + " -x " + p("file.legacy")), 0);

  std::string error;
  auto key = parse_minisign_public_key(slurp(p("key.pub")), &error);
  ASSERT_TRUE(key) << error;
  EXPECT_TRUE(minisign_verify(*key, data, slurp(p("file.sig")), &error)) << error;
  EXPECT_TRUE(minisign_verify(*key, data, slurp(p("file.legacy")), &error)) << error;
  EXPECT_FALSE(minisign_verify(*key, data + "x", slurp(p("file.sig")), &error));
  auto from_setting = parse_minisign_public_key(b64(slurp(p("key.pub"))), &error);
  ASSERT_TRUE(from_setting) << error;
  EXPECT_EQ(from_setting->public_key, key->public_key);

  // And the other way round: minisign accepts what our test signer writes.
  TestKey k;
  spit(p("ours.pub"), k.file());
  spit(p("ours.sig"), k.sign(data));
  EXPECT_EQ(run("minisign -V -p " + p("ours.pub") + " -x " + p("ours.sig") + " -m " + p("file")), 0);
  // A signature over different data must be turned down by minisign too; without this the
  // acceptance just above could come from a command that succeeds whatever it is given.
  spit(p("ours.sig"), k.sign(data + "x"));
  EXPECT_NE(run("minisign -V -p " + p("ours.pub") + " -x " + p("ours.sig") + " -m " + p("file")), 0);
}

// ---- versions and addresses ----

TEST(Minisign, TheVersionATrustedCommentVouchesFor) {
  // The version counts when a field, set apart by a tab or a space, begins with "version:". In
  // "file:version:9.9.9" the word sits inside another field, and a bare "version:" has no value,
  // so both give nothing.
  const struct {
    const char* comment;
    std::optional<std::string> version;
  } cases[] = {
      {"timestamp:1767225600\tfile:mivo\tversion:0.3.0", "0.3.0"},
      {"version:1.0.0-beta.2 file:mivo", "1.0.0-beta.2"},
      {"timestamp:1767225600\tfile:mivo", std::nullopt},
      {"file:version:9.9.9", std::nullopt},
      {"version:", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(mivo::shell::signed_version(c.comment), c.version) << c.comment;
}

TEST(UpdaterRules, VersionPrecedence) {
  struct Case {
    const char* a;
    const char* b;
    int order;
  };
  // Numeric parts compare as numbers, so beta.100 is above beta.99 and 0.10.0 above 0.9.9, where
  // text order would say the opposite. A release ranks above its own prereleases, a word above a
  // number in the same place, and a longer prerelease above its prefix. A leading v and build data
  // after + do not count.
  const Case cases[] = {
      {"0.2.0", "0.2.0", 0},
      {"0.3.0", "0.2.0-beta.100", 1},
      {"0.2.0", "0.2.0-beta.100", 1},
      {"0.2.0-beta.101", "0.2.0-beta.100", 1},
      {"0.2.0-beta.100", "0.2.0-beta.99", 1},
      {"0.2.0-beta.2", "0.2.0-beta", 1},
      {"0.2.0-rc.1", "0.2.0-beta.100", 1},
      {"0.2.0-beta", "0.2.0-1", 1},
      {"0.10.0", "0.9.9", 1},
      {"1.0.0", "0.99.99", 1},
      {"v0.3.0", "0.3.0", 0},
      {"0.3.0+build.7", "0.3.0", 0},
      {"10.0.0", "9.0.0", 1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(compare_versions(c.a, c.b), c.order) << c.a << " vs " << c.b;
    // Swapping the arguments must flip the sign exactly, so the result has to be -1, 0 or 1 and
    // not just some negative or positive number.
    EXPECT_EQ(compare_versions(c.b, c.a), -c.order) << c.b << " vs " << c.a;
  }
  for (const char* bad : {"", "1", "1.2", "1.2.3.4", "1.x.3", "1.2.3-", "1.2.3-a..b", "1.2.3-a_b"}) {
    EXPECT_FALSE(compare_versions(bad, "1.0.0")) << bad;
  }
}

TEST(UpdaterRules, AddressesAllowed) {
  for (const char* ok : {"https://updates.example.com/test/latest.json", "http://127.0.0.1:8080/latest.json",
                         "http://localhost/x", "http://[::1]:9/x", "HTTPS://EXAMPLE.COM/"}) {
    EXPECT_TRUE(update_url_allowed(ok)) << ok;
  }
  // Plain http is accepted for loopback hosts alone. The address 127.0.0.1.example.com begins like
  // a loopback one but is an ordinary domain, so the whole host has to be compared, not its start.
  for (const char* no : {"http://example.com/latest.json", "ftp://127.0.0.1/x", "file:///etc/passwd", "",
                         "http://127.0.0.1.example.com/x", "latest.json", "javascript:alert(1)"}) {
    EXPECT_FALSE(update_url_allowed(no)) << no;
  }
}

TEST(UpdaterRules, ReplaceFileAtomically) {
  TempDir dir;
  const fs::path target = dir.path() / "mivo";
  spit(target, "old");
  // An unusual mode is set on purpose: if the new file merely got default permissions, the
  // comparison with 0750 below would show it.
  chmod(target.c_str(), 0750);
  // A false result means success here and a true one reports a failure, as the missing directory
  // further down shows.
  EXPECT_FALSE(replace_file_atomically(target.string(), "new contents"));
  EXPECT_EQ(slurp(target), "new contents");
  struct stat st {};
  ASSERT_EQ(stat(target.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0750u);
  // The listing proves that no temporary file stays beside the target, and the second listing that
  // a failed call neither creates the missing directory nor leaves anything behind.
  EXPECT_EQ(dir.names(), std::vector<std::string>{"mivo"});
  EXPECT_TRUE(replace_file_atomically((dir.path() / "missing" / "mivo").string(), "x"));
  EXPECT_EQ(dir.names(), std::vector<std::string>{"mivo"});
}

// ---- the flow, against a loopback server ----

/** Fixed bodies by path (404 for any other) on the shared loopback test server. */
class LoopbackServer {
 public:
  void set(const std::string& path, std::string body) {
    std::lock_guard lock(mutex_);
    bodies_[path] = std::move(body);
  }
  std::string url(const std::string& path) const { return http_.url(path); }
  int hits(const std::string& path) {
    int n = 0;
    for (const auto& r : http_.requests()) n += r.path == path;
    return n;
  }

 private:
  mivo::testing::HttpReply reply(const mivo::testing::HttpRequest& req) {
    // Guards bodies_ against set(), which a test may call while the server is answering. The body
    // is copied into the reply under the lock, so a later set() cannot alter it.
    std::lock_guard lock(mutex_);
    mivo::testing::HttpReply r;
    auto it = bodies_.find(req.path);
    if (it == bodies_.end()) {
      r.status = 404;
    } else {
      r.body = it->second;
    }
    return r;
  }

  std::mutex mutex_;
  std::map<std::string, std::string> bodies_;
  // Last, so it stops serving before the bodies go.
  mivo::testing::LoopbackHttp http_{[this](const mivo::testing::HttpRequest& req) { return reply(req); }};
};

// What call() collected from one command. A status still at 0 means no answer came, and count
// reveals a command answered more than once. For a value that is not a string, text() gives its
// JSON, so a null answer reads "null".
struct Result {
  int status = 0;
  Json value;
  int count = 0;
  bool ok() const { return status == 200; }
  std::string text() const { return value.is_string() ? value.get<std::string>() : value.dump(); }
};

// Each test gets its own directory, key and server. Members are destroyed in reverse order, so the
// service goes first, while the server and the directory it uses still exist.
class UpdaterFlow : public ::testing::Test {
 protected:
  static constexpr const char* kTrustedFor030 = "timestamp:1767225600\tfile:mivo\tversion:0.3.0";
  std::string signed_as(const std::string& data, const std::string& version, bool prehash = true) const {
    return key_.sign(data, prehash, "timestamp:1767225600\tfile:mivo\tversion:" + version);
  }
  void SetUp() override {
    target_ = dir_.path() / "mivo";
    spit(target_, old_);
    chmod(target_.c_str(), 0755);
    server_.set("/test/package", package_);
    publish("0.3.0", signed_as(package_, "0.3.0"));
  }

  // Replaces the manifest but not the package, which stays whatever was last set under
  // /test/package. Passing a signature, platform or address that does not fit is how the tests
  // build bad manifests.
  void publish(const std::string& version, const std::string& signature, const std::string& platform = "linux-x86_64",
               const std::string& url = "") {
    Json m = {{"version", version},
              {"notes", "修复了一些问题"},
              {"pub_date", "2027-01-01T00:00:00Z"},
              {"platforms", {{platform, {{"url", url.empty() ? server_.url("/test/package") : url}, {"signature", signature}}}}}};
    server_.set("/test/latest.json", m.dump());
  }

  UpdaterService& service(std::string endpoint = "") {
    UpdaterConfig c;
    c.endpoint = endpoint.empty() ? server_.url("/test/latest.json") : endpoint;
    c.pubkey = key_.setting();
    c.current_version = "0.2.0-beta.100";
    c.target = target_.string();
    c.platform = "linux-x86_64";
    // Each call destroys the previous service, so a reference from an earlier call is dangling
    // afterwards. Tests that need state kept between commands, such as a downloaded package, hold
    // on to one reference instead of calling this again.
    service_ = std::make_unique<UpdaterService>(std::move(c));
    return *service_;
  }

  Result call(UpdaterService& s, const std::string& command, Json body = Json::object()) {
    // The lock and the result are shared with the callback, not kept on the stack, because an
    // answer may arrive on another thread or after the wait below has given up.
    auto state = std::make_shared<std::pair<std::mutex, std::condition_variable>>();
    auto result = std::make_shared<Result>();
    auto r = std::make_shared<Responder>([state, result](Answer a) {
      std::lock_guard lock(state->first);
      result->status = a.status;
      result->value = Json::parse(a.body);
      ++result->count;
      state->second.notify_all();
    });
    Request req;
    req.command = "plugin:updater|" + command;
    req.json = std::move(body);
    s.handle(command, req, r);
    // Gives up the test's own reference, so from here the responder lives only as long as the
    // service keeps it.
    r.reset();
    std::unique_lock lock(state->first);
    // The predicate also covers an answer given before the wait began, whose notification would
    // otherwise be missed. After 20 seconds without one the test fails instead of hanging.
    EXPECT_TRUE(state->second.wait_for(lock, std::chrono::seconds(20), [&] { return result->count > 0; }));
    lock.unlock();
    // A short pause with the lock released gives a second, unwanted answer a chance to be counted
    // before the check for exactly one.
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    std::lock_guard again(state->first);
    EXPECT_EQ(result->count, 1);
    return *result;
  }

  void expect_untouched() {
    EXPECT_EQ(slurp(target_), old_);
    EXPECT_EQ(dir_.names(), std::vector<std::string>{"mivo"});
  }

  TempDir dir_;
  fs::path target_;
  const std::string old_ = "\x7f" "ELF old build";
  // The explicit length keeps the bytes after the embedded NUL, which a plain C string would cut
  // off: 14 of text, three escapes and the literal's own terminator make 18. Binary content like
  // this shows that download and install do not stop at a NUL.
  const std::string package_ = std::string("\x7f" "ELF new build\0\1\2", 18);
  TestKey key_;
  LoopbackServer server_;
  std::unique_ptr<UpdaterService> service_;
};

TEST_F(UpdaterFlow, CheckOffersTheNewerVersion) {
  const Result r = call(service(), "check");
  ASSERT_TRUE(r.ok()) << r.text();
  EXPECT_EQ(r.value["version"], "0.3.0");
  EXPECT_EQ(r.value["date"], "2027-01-01T00:00:00Z");
  EXPECT_EQ(r.value["body"], "修复了一些问题");
  // Checking reads the manifest alone; the package is not fetched until a download is asked for.
  EXPECT_EQ(server_.hits("/test/package"), 0);
  expect_untouched();
}

TEST_F(UpdaterFlow, UpToDateAnswersNull) {
  // The same version, an older prerelease and an older release all count as up to date, so a
  // manifest cannot bring about a downgrade.
  for (const char* v : {"0.2.0-beta.100", "0.2.0-beta.99", "0.1.9"}) {
    publish(v, signed_as(package_, v));
    auto& s = service();
    const Result r = call(s, "check");
    ASSERT_TRUE(r.ok()) << v << " " << r.text();
    EXPECT_TRUE(r.value.is_null()) << v;
    EXPECT_EQ(call(s, "download_and_install").text(), "没有可以安装的更新: 已经是最新版本");
  }
  expect_untouched();
}

TEST_F(UpdaterFlow, GoodPackageIsInstalled) {
  auto& s = service();
  const Result r = call(s, "download_and_install", {{"version", "0.3.0"}});
  ASSERT_TRUE(r.ok()) << r.text();
  EXPECT_TRUE(r.value.is_null());
  EXPECT_EQ(slurp(target_), package_);
  struct stat st {};
  ASSERT_EQ(stat(target_.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0755u);
  EXPECT_EQ(dir_.names(), std::vector<std::string>{"mivo"});
}

TEST_F(UpdaterFlow, DownloadThenInstall) {
  auto& s = service();
  EXPECT_EQ(call(s, "install").text(), "没有已下载并验证过的更新");
  ASSERT_TRUE(call(s, "download").ok());
  EXPECT_EQ(slurp(target_), old_);  // downloading writes nothing in place
  ASSERT_TRUE(call(s, "install").ok());
  EXPECT_EQ(slurp(target_), package_);
  // A successful install uses up the held package, so a second one is refused just like an install
  // without a download.
  EXPECT_EQ(call(s, "install").text(), "没有已下载并验证过的更新");
}

TEST_F(UpdaterFlow, SignatureGivenAsBase64OfTheFile) {
  // The signature here is wrapped in base64 once more and made without prehashing, so this also
  // takes the legacy form through the whole flow.
  publish("0.3.0", b64(signed_as(package_, "0.3.0", false)));
  ASSERT_TRUE(call(service(), "download_and_install").ok());
  EXPECT_EQ(slurp(target_), package_);
}

TEST_F(UpdaterFlow, PackagesThatAreNotInstalled) {
  TestKey stranger;
  struct Case {
    const char* name;
    std::string signature;
    std::string served;  // the package body the server hands out
    const char* text;
  };
  // The manifest says 0.3.0 in all of these. A signature for 0.1.0 over the very same bytes is
  // refused because its comment names another version, which stops an old signed build from being
  // passed off as new. The last case has a valid signature and the right version, so it gets as
  // far as the check for an executable.
  const Case cases[] = {
      {"signature of other bytes", signed_as("something else", "0.3.0"), package_, "更新包签名无效: 签名与文件不符"},
      // The signature vouches for a version, and only that version is installed under the manifest's.
      {"signed without a version", key_.sign(package_), package_, "更新包签名无效: 可信注释里没有写版本"},
      {"an older signed build offered as newer", signed_as(package_, "0.1.0"), package_,
       "更新包签名无效: 签名给的是 0.1.0 版, 清单写的是 0.3.0 版"},
      {"signed for another version", signed_as(package_, "0.3.1"), package_, "更新包签名无效: 签名给的是 0.3.1 版, 清单写的是 0.3.0 版"},
      {"package swapped on the server", signed_as(package_, "0.3.0"), package_ + "evil", "更新包签名无效: 签名与文件不符"},
      {"signed by another key", stranger.sign(package_, true, kTrustedFor030), package_, "更新包签名无效: 签名用的不是这把密钥"},
      {"garbage signature", "@@@", package_, "更新包签名无效: 签名既不是签名文件也不是它的 base64"},
      {"signed, but not an executable", signed_as("#!/bin/sh\nrm -rf ~\n", "0.3.0"), "#!/bin/sh\nrm -rf ~\n", "更新包不是 Linux 可执行文件"},
  };
  for (const auto& c : cases) {
    publish("0.3.0", c.signature);
    server_.set("/test/package", c.served);
    const Result r = call(service(), "download_and_install");
    EXPECT_FALSE(r.ok()) << c.name;
    EXPECT_EQ(r.text(), c.text) << c.name;
    expect_untouched();
  }
}

TEST_F(UpdaterFlow, ManifestProblems) {
  struct Case {
    const char* name;
    std::string manifest;  // empty: not served
    const char* prefix;
  };
  const Case cases[] = {
      {"missing", "", "检查更新失败: "},
      {"not json", "<html>", "检查更新失败: 更新清单不是 JSON 对象"},
      {"no version", R"({"platforms":{}})", "检查更新失败: 更新清单没有版本号"},
      {"bad version", R"({"version":"new"})", "检查更新失败: 看不懂的版本号 new"},
      {"other platform only", "", "检查更新失败: 更新清单里没有 linux-x86_64 的安装包"},
  };
  for (const auto& c : cases) {
    if (std::string(c.name) == "missing") {
      server_.set("/test/latest.json", "");
      // Nothing is set under this path, so the server answers 404. The table gives just the common
      // prefix for this case, leaving the rest of the message open.
      auto& s = service(server_.url("/test/nothing.json"));
      EXPECT_EQ(call(s, "check").text().rfind(c.prefix, 0), 0u) << c.name;
      continue;
    }
    if (std::string(c.name) == "other platform only") {
      publish("0.3.0", signed_as(package_, "0.3.0"), "windows-x86_64");
    } else {
      server_.set("/test/latest.json", c.manifest);
    }
    const Result r = call(service(), "check");
    EXPECT_FALSE(r.ok()) << c.name;
    // With a start position of 0, rfind can match at the very beginning only, which makes this a
    // test for the prefix.
    EXPECT_EQ(r.text().rfind(c.prefix, 0), 0u) << c.name << ": " << r.text();
  }
  expect_untouched();
}

TEST_F(UpdaterFlow, AddressesAndVersionsThatAreRefused) {
  EXPECT_EQ(call(service("http://example.com/latest.json"), "check").text(), "检查更新失败: 更新地址必须是 https");
  publish("0.3.0", signed_as(package_, "0.3.0"), "linux-x86_64", "http://example.com/mivo");
  // The manifest comes from an allowed loopback address, so the refusal here concerns the package
  // address inside it, which is judged separately.
  EXPECT_EQ(call(service(), "download").text(), "下载更新失败: 安装包地址必须是 https");
  publish("0.3.0", signed_as(package_, "0.3.0"));
  // The caller names the version it expects. If the manifest offers 0.3.0 when 0.2.5 was asked
  // for, the command stops instead of installing something else.
  EXPECT_EQ(call(service(), "download_and_install", {{"version", "0.2.5"}}).text(),
            "没有可以安装的更新: 现在的新版本是 0.3.0, 不是 0.2.5");
  EXPECT_EQ(server_.hits("/test/package"), 0);
  expect_untouched();
}

TEST_F(UpdaterFlow, BadPublicKeyRefusesEverything) {
  UpdaterConfig c;
  c.endpoint = server_.url("/test/latest.json");
  c.pubkey = "";
  c.current_version = "0.2.0";
  c.target = target_.string();
  c.platform = "linux-x86_64";
  UpdaterService s(c);
  EXPECT_EQ(call(s, "check").text().rfind("更新公钥无效: ", 0), 0u);
  EXPECT_EQ(call(s, "download_and_install").text().rfind("更新公钥无效: ", 0), 0u);
  // The key is judged before any request goes out, so not even the manifest is fetched.
  EXPECT_EQ(server_.hits("/test/latest.json"), 0);
  expect_untouched();
}

TEST_F(UpdaterFlow, NoEndpointMeansNoUpdateChannel) {
  UpdaterConfig c;
  c.pubkey = key_.setting();
  c.current_version = "0.2.0";
  c.target = target_.string();
  UpdaterService s(c);
  for (const char* command : {"check", "download", "install", "download_and_install"}) {
    EXPECT_EQ(call(s, command).text(), kNoUpdateChannel) << command;
  }
  // An unknown command gets its own message even when no endpoint is set, so it is not mistaken
  // for a missing update channel.
  EXPECT_EQ(call(s, "nonsense").text(), "plugin:updater|nonsense 在这个版本里还不可用");
  expect_untouched();
}

// Just the "linux-" prefix is checked, since the rest depends on the machine running the test.
TEST(UpdaterPlatform, KeyNamesThisMachine) { EXPECT_EQ(updater_platform_key().rfind("linux-", 0), 0u); }

}  // namespace
}  // namespace mivo::shell
