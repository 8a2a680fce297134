/*
 * Tests the parts of the shell around the page: embedded files, panic output, compiled-in
 * settings, navigation rules, downloads, desktop registration, the reload limit and the start
 * order. Most tests call one function and compare its result with a table or with files in a
 * temporary folder. Those that abort, exit or need fresh XDG folders run as threadsafe death
 * tests, where the binary is started again and repeats the test up to the death statement. Such a
 * child reports through its exit code and standard error, and root_shared_with_reexecution gives
 * parent and child the same folder.
 */
#include <glib.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "app/context.h"
#include "shell/assets.h"
#include "shell/image.h"
#include "shell/downloads.h"
#include "shell/navigation.h"
#include "shell/panic.h"
#include "shell/services/downloads.h"

namespace fs = std::filesystem;
using namespace mivo;

TEST(EmbeddedAssets, EveryBuiltFileRoundTripsByteExact) {
  size_t seen = 0;
  for (const auto& entry : fs::recursive_directory_iterator(MIVO_DIST_DIR)) {
    if (!entry.is_regular_file()) continue;
    const std::string path = "/" + fs::relative(entry.path(), MIVO_DIST_DIR).generic_string();
    std::ifstream in(entry.path(), std::ios::binary);
    std::stringstream raw;
    // An empty file inserts nothing and sets the stream's fail flag, but raw.str() is still the
    // empty string to compare with.
    raw << in.rdbuf();
    const shell::Asset* asset = shell::find_asset(path);
    ASSERT_NE(asset, nullptr) << path;
    const auto bytes = shell::asset_bytes(*asset);
    ASSERT_TRUE(bytes.has_value()) << path;
    EXPECT_EQ(*bytes, raw.str()) << path;
    // The stored form may be larger than the file, as compression can do to tiny or already packed
    // data, but by fewer than 64 bytes.
    EXPECT_LT(asset->size, asset->raw_size + 64) << path;
    ++seen;
  }
  // The loop proves that each built file is embedded. Equal totals add the other direction: an
  // embedded entry without a built file would make the right side larger.
  EXPECT_EQ(seen, shell::embedded_assets().size());
}

TEST(EmbeddedAssets, LookupRules) {
  // The root is an alias: it finds the entry whose own path is /index.html.
  ASSERT_NE(shell::find_asset("/"), nullptr);
  EXPECT_STREQ(shell::find_asset("/")->path, "/index.html");
  EXPECT_STREQ(shell::find_asset("/index.html")->mime, "text/html");
  EXPECT_EQ(shell::find_asset("/nope.js"), nullptr);
  EXPECT_EQ(shell::find_asset("index.html"), nullptr);  // paths are absolute
  // Paths are matched as written, so dot segments are not resolved even when the result would
  // exist.
  EXPECT_EQ(shell::find_asset("/assets/../index.html"), nullptr);
}

// Broken data comes back as an empty optional, so callers have to test the result before using it,
// as the round-trip test does.
TEST(EmbeddedAssets, CorruptStreamIsRefused) {
  const unsigned char junk[] = {0xff, 0xff, 0xff, 0xff};
  const shell::Asset bad{"/x", "text/plain", junk, sizeof junk, 10};
  EXPECT_FALSE(shell::asset_bytes(bad).has_value());
}

TEST(PanicDeathTest, WritesExactlyOneLineThenAborts) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The pattern is anchored at both ends, so any further output on standard error, before or after
  // the message, fails the test.
  EXPECT_DEATH(shell::panic("boom"), "^\\[mivo panic\\] panicked at tests/native/shell_test\\.cpp:[0-9]+:[0-9]+:\nboom\n$");
}

// An exception that leaves a thread's function ends in std::terminate, not in the join. By then
// the place of the throw is unknown, so the line carries a placeholder with zeros for it.
TEST(PanicDeathTest, UncaughtExceptionOnAnotherThreadIsOnePanicLine) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        shell::install_panic_hook();
        std::thread([] { throw std::runtime_error("from a thread"); }).join();
      },
      "^\\[mivo panic\\] panicked at <unknown>:0:0:\nfrom a thread\n$");
}

TEST(Panic, LineFormat) {
  const auto where = std::source_location::current();
  const std::string line = shell::panic_line("unable to create thread with 8MiB stack: x", where);
  EXPECT_TRUE(line.starts_with("[mivo panic] panicked at tests/native/shell_test.cpp:"));
  EXPECT_TRUE(line.ends_with(":\nunable to create thread with 8MiB stack: x\n"));
  // One line break follows the location and one ends the message, so a reader of the log can count
  // on two per panic when the message itself has none.
  EXPECT_EQ(std::count(line.begin(), line.end(), '\n'), 2);
}

TEST(AppContext, Identity) {
  const auto ctx = build_app_context();
  EXPECT_EQ(ctx.identity.product_name, "Mivo");
  EXPECT_EQ(ctx.identity.version, "0.2.0-beta.100");
  EXPECT_EQ(ctx.identity.identifier, "app.mivo.desktop");
  EXPECT_EQ(ctx.default_icon_rgba.size(), 1024u);
  EXPECT_EQ(ctx.service_settings["deep-link"]["desktop"]["schemes"], shell::Json::array({"mivo"}));
  EXPECT_TRUE(ctx.service_settings["updater"].contains("pubkey"));
}

TEST(AppContext, WindowSettings) {
  const auto ctx = build_app_context();
  // An assertion that stops the test, because both entries are used by index below. The order is
  // part of the check: main first, mini second.
  ASSERT_EQ(ctx.windows.size(), 2u);
  const auto& main = ctx.windows[0];
  const auto& mini = ctx.windows[1];
  EXPECT_EQ(main.label, "main");
  EXPECT_EQ(main.url, "index.html");
  EXPECT_EQ(main.title, "Mivo");
  EXPECT_EQ(std::pair(main.width, main.height), std::pair(1500, 760));
  EXPECT_EQ(main.min_size, std::optional(std::pair(1000, 640)));
  // Joined with "and" under EXPECT_TRUE, so one flag that is off fails the line. The next line
  // joins with "or" under EXPECT_FALSE, so one that is on fails it. The mini window is checked on
  // the same nine flags with the opposite values.
  EXPECT_TRUE(main.center && main.resizable && main.visible && main.decorations && main.shadow);
  EXPECT_FALSE(main.transparent || main.always_on_top || main.skip_taskbar || main.drag_drop_enabled);

  EXPECT_EQ(mini.label, "mini");
  EXPECT_EQ(mini.url, "/#/mini");
  EXPECT_EQ(mini.title, "Mivo 迷你条");
  EXPECT_EQ(std::pair(mini.width, mini.height), std::pair(656, 400));
  EXPECT_FALSE(mini.min_size.has_value());
  EXPECT_FALSE(mini.center || mini.resizable || mini.visible || mini.decorations || mini.shadow);
  EXPECT_TRUE(mini.transparent && mini.always_on_top && mini.skip_taskbar && mini.drag_drop_enabled);
}

TEST(AppContext, ContentSecurityPolicy) {
  // Compared as a whole, so a change to the policy has to be repeated here. Scripts have no rule
  // of their own and fall under default-src 'self', which leaves inline scripts blocked while
  // inline styles are allowed. Plain http connections are open to the local machine only, on any
  // port.
  EXPECT_STREQ(kContentSecurityPolicy,
               "default-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' data:; "
               "connect-src 'self' ipc: https: http://localhost:* http://127.0.0.1:*");
}

TEST(AppContext, PermissionTable) {
  // The exact total, 138, catches a command that was added without a thought for this table, which
  // the name checks below could not. Whoever allows a new command has to raise the sum as well.
  const auto allowed = build_app_context().allowed_commands;
  // The 131 of the shell's services, the three of the secret store that holds the account tokens, the
  // see-through mini window's drawn area (it neither moves nor resizes a window), the save of an
  // export's file into the download folder, and the stored documents read and written as raw text.
  EXPECT_EQ(allowed.size(), 131u + 3u + 1u + 1u + 2u);
  EXPECT_TRUE(allowed.contains("plugin:window|set_drawn_area"));
  EXPECT_TRUE(allowed.contains("plugin:sql|kv_get") && allowed.contains("plugin:sql|kv_set"));
  EXPECT_TRUE(allowed.contains("plugin:downloads|save"));
  for (const char* secret : {"plugin:secrets|get_all", "plugin:secrets|set", "plugin:secrets|delete"}) {
    EXPECT_TRUE(allowed.contains(secret)) << secret;
  }
  for (const char* yes : {"plugin:sql|load", "plugin:window|hide", "plugin:opener|open_url", "plugin:process|restart",
                          "plugin:updater|download_and_install", "plugin:notification|notify"}) {
    EXPECT_TRUE(allowed.contains(yes)) << yes;
  }
  // Names that must stay out, several of them close to allowed ones: hide is allowed on a window
  // but close is not, and open_url is but open_path is not.
  for (const char* no : {"plugin:process|exit", "plugin:mivo-notify|sync_reminders", "plugin:deep-link|get_current",
                         "plugin:single-instance|anything", "plugin:window|close", "plugin:opener|open_path",
                         "plugin:window|set_size"}) {
    EXPECT_FALSE(allowed.contains(no)) << no;
  }
}

// One row of the table below, filled by position: address, kind, button, the four modifier keys,
// the expected decision, and last the optional link_clicked.
struct NavCase {
  const char* uri;
  shell::NavigationKind kind;
  unsigned button;
  bool ctrl, shift, alt, meta;
  shell::NavigationDecision expected;
  bool link_clicked = true;  // false: a script asked for the navigation, no user gesture
};

class Navigation : public ::testing::TestWithParam<NavCase> {};

TEST_P(Navigation, Decides) {
  const auto& c = GetParam();
  // The order differs from NavCase at the end: the request has no expected decision, so
  // link_clicked follows meta directly.
  shell::NavigationRequest r{c.uri, c.kind, c.button, c.ctrl, c.shift, c.alt, c.meta, c.link_clicked};
  EXPECT_EQ(shell::decide_navigation(r), c.expected) << c.uri;
}

using K = shell::NavigationKind;
using D = shell::NavigationDecision;
INSTANTIATE_TEST_SUITE_P(
    Rules, Navigation,
    ::testing::Values(
        NavCase{"app://localhost/index.html", K::Other, 0, false, false, false, false, D::Allow},
        NavCase{"app://localhost/#/mini", K::Link, 1, false, false, false, false, D::Allow},
        NavCase{"app://localhost.evil.com/", K::Other, 0, false, false, false, false, D::Refuse},
        NavCase{"https://example.com/", K::NewWindow, 1, false, false, false, false, D::OpenExternally},
        NavCase{"https://example.com/", K::Link, 1, true, false, false, false, D::OpenExternally},
        NavCase{"HTTP://example.com/", K::Link, 1, false, true, false, false, D::OpenExternally},
        NavCase{"mailto:a@b.c", K::Link, 1, true, false, false, false, D::OpenExternally},
        NavCase{"tel:10086", K::NewWindow, 1, false, false, false, false, D::OpenExternally},
        NavCase{"https://example.com/", K::Link, 1, true, false, true, false, D::Refuse},   // Alt never opens
        NavCase{"https://example.com/", K::Link, 1, false, true, false, true, D::Refuse},   // nor Meta
        NavCase{"https://example.com/", K::Link, 2, true, false, false, false, D::Refuse},  // primary button only
        NavCase{"https://example.com/", K::Link, 1, false, false, false, false, D::Refuse},  // stays on our origin
        NavCase{"file:///etc/passwd", K::NewWindow, 1, false, false, false, false, D::Refuse},
        NavCase{"javascript:alert(1)", K::Link, 1, true, false, false, false, D::Refuse},
        NavCase{"http:nohost", K::NewWindow, 1, false, false, false, false, D::Refuse},
        // A link meant for a new window: the primary button only, never with Alt or Meta.
        NavCase{"https://example.com/", K::NewWindow, 2, false, false, false, false, D::Refuse},
        NavCase{"https://example.com/", K::NewWindow, 3, false, false, false, false, D::Refuse},
        NavCase{"https://example.com/", K::NewWindow, 1, false, false, true, false, D::Refuse},
        NavCase{"https://example.com/", K::NewWindow, 1, false, false, false, true, D::Refuse},
        NavCase{"https://example.com/", K::NewWindow, 1, true, false, false, false, D::OpenExternally},
        // Activated from the keyboard (no button) it opens; a script's own window.open does not.
        NavCase{"https://example.com/", K::NewWindow, 0, false, false, false, false, D::OpenExternally},
        NavCase{"https://example.com/", K::NewWindow, 0, false, false, false, false, D::Refuse, false},
        NavCase{"https://example.com/", K::Link, 0, true, false, false, false, D::Refuse, false},
        // The opener's own check: no raw blanks or control characters, at most 32 KiB.
        NavCase{"https://example.com/a b", K::NewWindow, 1, false, false, false, false, D::Refuse},
        NavCase{"https://example.com/\x01", K::NewWindow, 1, false, false, false, false, D::Refuse},
        NavCase{"mailto:a@b.c\n", K::Link, 1, true, false, false, false, D::Refuse},
        // A file our page offers is saved, never shown in place of the page; others' blobs are refused.
        NavCase{"blob:app://localhost/6f1c2a", K::Link, 1, false, false, false, false, D::Download},
        NavCase{"blob:app://localhost/6f1c2a", K::Other, 0, false, false, false, false, D::Download, false},
        NavCase{"blob:app://localhost/6f1c2a", K::NewWindow, 0, false, false, false, false, D::Refuse, false},
        NavCase{"blob:https://example.com/6f1c2a", K::Link, 1, false, false, false, false, D::Refuse},
        NavCase{"blob:app://localhost.evil/6f", K::Link, 1, false, false, false, false, D::Refuse}));

// Tests the choice of a name alone. The check for existing files is passed in, so the folder in
// dir need not exist and nothing is written.
TEST(Downloads, SavedUnderTheGivenNameNeverOverAnExistingFile) {
  const std::filesystem::path dir = "/home/u/下载";
  std::set<std::string> taken;
  // Captures the set by reference, so refilling it for each case changes what the function finds
  // taken.
  auto exists = [&](const std::filesystem::path& p) { return taken.contains(p.filename().string()); };
  struct Case {
    const char* suggested;
    std::vector<std::string> taken;
    const char* saved;
  };
  // Cleaning comes before the search for a free name: .bashrc first becomes bashrc, that is taken,
  // and the result is "bashrc (1)". The number goes before the extension and counts up, so with
  // a.zip and "a (1).zip" taken the answer is "a (2).zip". A backslash separates folders like a
  // slash, control characters are dropped, and a name with nothing left becomes download.
  for (const auto& c : std::vector<Case>{
           {"mivo-export-2026-03-10.json", {}, "mivo-export-2026-03-10.json"},
           {"mivo-export-2026-03-10.json", {"mivo-export-2026-03-10.json"}, "mivo-export-2026-03-10 (1).json"},
           {"a.zip", {"a.zip", "a (1).zip"}, "a (2).zip"},
           // Never a dot-file: the download folder may be the home folder, where the session runs those.
           {"../../.bashrc", {}, "bashrc"},
           {".bashrc", {"bashrc"}, "bashrc (1)"},
           {"...xprofile.sh", {}, "xprofile.sh"},
           {"...", {}, "download"},
           {"dir\\evil\x01.txt", {}, "evil.txt"},
           {"..", {}, "download"},
           {"", {"download"}, "download (1)"},
       }) {
    taken = {c.taken.begin(), c.taken.end()};
    EXPECT_EQ(shell::unique_download_path(dir, c.suggested, exists), dir / c.saved) << c.suggested;
  }
}

// The export's files are written by the shell one request at a time: each lands whole, next to (never
// over) a file of the same name, and a folder that cannot be made is a failure, not a silent loss.
TEST(Downloads, SavesEachFileWholeBesideTheOnesThere) {
  gchar* tmp = g_dir_make_tmp("mivo-save-XXXXXX", nullptr);
  ASSERT_NE(tmp, nullptr);
  const std::filesystem::path root = tmp;
  g_free(tmp);
  const std::filesystem::path dir = root / "下载";
  auto slurp = [](const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  // The length is given because the data holds a zero byte: built from the bare literal, the
  // string would end after four bytes.
  const std::string zip("PK\x03\x04\0\xff", 6);
  auto first = shell::save_download(dir, "mivo-export-2026-03-10.json", "{\"app\":\"mivo\"}");
  auto second = shell::save_download(dir, "mivo-export-2026-03-10.json", "{}");
  auto third = shell::save_download(dir, "mivo-attachments-2026-03-10.zip", zip);
  // The result holds either the path written or a text with the reason, so the kind is checked
  // before std::get, which throws on the wrong one.
  ASSERT_TRUE(std::holds_alternative<std::filesystem::path>(first));
  ASSERT_TRUE(std::holds_alternative<std::filesystem::path>(second));
  ASSERT_TRUE(std::holds_alternative<std::filesystem::path>(third));
  EXPECT_EQ(std::get<std::filesystem::path>(second), dir / "mivo-export-2026-03-10 (1).json");
  EXPECT_EQ(slurp(dir / "mivo-export-2026-03-10.json"), "{\"app\":\"mivo\"}");
  EXPECT_EQ(slurp(dir / "mivo-export-2026-03-10 (1).json"), "{}");
  EXPECT_EQ(slurp(std::get<std::filesystem::path>(third)), zip);
  // Listing the folder shows what the returned paths cannot, such as a temporary file that was not
  // cleared away.
  std::set<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir)) names.insert(e.path().filename().string());
  EXPECT_EQ(names, (std::set<std::string>{"mivo-export-2026-03-10.json", "mivo-export-2026-03-10 (1).json",
                                          "mivo-attachments-2026-03-10.zip"}))
      << "nothing written on the way stays behind";
  // Read and write for the owner, read for the others. A file that kept the private 0600 mode
  // usual for temporary files would fail here.
  EXPECT_EQ(std::filesystem::status(dir / "mivo-export-2026-03-10.json").permissions() & std::filesystem::perms::all,
            std::filesystem::perms(0644));

  // A regular file stands where a parent folder is needed, so creating the folder fails whatever
  // rights the test runs with. The unnamed stream closes the file at the end of the statement.
  std::ofstream(root / "file") << "x";
  auto blocked = shell::save_download(root / "file" / "下载", "a.json", "{}");
  ASSERT_TRUE(std::holds_alternative<std::string>(blocked));
  EXPECT_TRUE(std::get<std::string>(blocked).starts_with("建下载目录失败: "));
  std::filesystem::remove_all(root);
}

TEST(Navigation, LongAddressesNeverReachTheSystemHandler) {
  const std::string at_limit = "https://example.com/" + std::string(32 * 1024 - 20, 'a');
  const std::string beyond = at_limit + "a";
  EXPECT_TRUE(shell::opener_accepts(at_limit));
  EXPECT_FALSE(shell::opener_accepts(beyond));
  // The decision has to agree with opener_accepts on both sides of the limit. Apart from its
  // length, this is a request that opens.
  shell::NavigationRequest r{beyond, K::NewWindow, 1, false, false, false, false, true};
  EXPECT_EQ(shell::decide_navigation(r), D::Refuse);
  r.uri = at_limit;
  EXPECT_EQ(shell::decide_navigation(r), D::OpenExternally);
}

#include "shell/xdg.deeplink.h"

// The path passes through three layers of quoting: key file escapes, the quotes of the Exec line,
// and doubled percent signs. The test undoes them in that order with GLib's own readers and a
// small loop, so the writer is not checked against its own idea of the rules.
TEST(DeepLink, DesktopEntryNamesTheSchemeAndQuotesTheExecutable) {
  // The desktop's own reader must give the path back as one word, whatever it holds.
  for (const std::string path : {"/opt/my apps/mi\"vo%", "/opt/a\\b/mivo", "/opt/$HOME/`x`/mivo", "/opt/\\\"/mivo"}) {
    const std::string entry = shell::desktop_entry_text("Mivo", path, {"mivo"}, "app.mivo.desktop");
    GKeyFile* kf = g_key_file_new();
    ASSERT_TRUE(g_key_file_load_from_data(kf, entry.data(), entry.size(), G_KEY_FILE_NONE, nullptr)) << entry;
    // Undoes the key file layer, in which a backslash is written twice.
    gchar* exec = g_key_file_get_string(kf, "Desktop Entry", "Exec", nullptr);
    gint argc = 0;
    gchar** argv = nullptr;
    ASSERT_TRUE(exec && g_shell_parse_argv(exec, &argc, &argv, nullptr)) << entry;
    // Exactly the program and the %u placeholder. A path with a blank that was not quoted would
    // come back as more words.
    ASSERT_EQ(argc, 2) << entry;
    std::string word = argv[0];
    // Turns each pair of percent signs into one. Moving on past the kept sign matters: four signs
    // become two, not one.
    for (size_t at = 0; (at = word.find("%%", at)) != std::string::npos; ++at) word.erase(at, 1);
    EXPECT_EQ(word, path) << entry;
    EXPECT_STREQ(argv[1], "%u");
    g_strfreev(argv);
    g_free(exec);
    g_key_file_free(kf);
  }
  const std::string text = shell::desktop_entry_text("Mivo", "/opt/my apps/mi\"vo%", {"mivo"}, "app.mivo.desktop");
  EXPECT_NE(text.find("\nIcon=app.mivo.desktop\n"), std::string::npos) << text;
  EXPECT_NE(text.find("MimeType=x-scheme-handler/mivo;\n"), std::string::npos);
  // A quote in the path is stored as two backslashes and a quote. The key file reader leaves one
  // backslash, and the command parser then takes it away.
  EXPECT_NE(text.find("Exec=\"/opt/my apps/mi\\\\\"vo%%\" %u\n"), std::string::npos) << text;
  EXPECT_TRUE(text.starts_with("[Desktop Entry]\nType=Application\nName=Mivo\n"));
}

// Reads the installed files back and decodes them, so an icon of the wrong size under the right
// folder name is caught.
TEST(DeepLink, IconsInstallIntoTheHicolorTheme) {
  gchar* dir = g_dir_make_tmp("mivo-icons-XXXXXX", nullptr);
  ASSERT_NE(dir, nullptr);
  EXPECT_TRUE(shell::install_icons(dir, "app.mivo.desktop"));
  for (const auto& [size, px] : std::vector<std::pair<std::string, int>>{{"16x16", 16}, {"32x32", 32}, {"128x128", 128}, {"256x256", 256}}) {
    const std::string file = std::string(dir) + "/icons/hicolor/" + size + "/apps/app.mivo.desktop.png";
    gchar* bytes = nullptr;
    gsize length = 0;
    ASSERT_TRUE(g_file_get_contents(file.c_str(), &bytes, &length, nullptr)) << file;
    // The length is passed along because PNG data contains zero bytes. The view only borrows the
    // buffer, so decoding has to come before the g_free.
    const auto image = shell::decode_png(std::string_view(bytes, length));
    g_free(bytes);
    ASSERT_TRUE(image.has_value()) << file;
    EXPECT_EQ(image->width, px);
    EXPECT_EQ(image->height, px);
  }
  // A folder that cannot be made leaves the start alone and says so.
  EXPECT_FALSE(shell::install_icons("/proc/mivo-nowhere", "app.mivo.desktop"));
  fs::remove_all(dir);
  g_free(dir);
}

#include <gio/gio.h>

/**
 * A fresh folder for a test that re-executes itself (threadsafe death tests): the first run makes it
 * and names it in `var`, the re-executed one finds it there. Empty when it cannot be made.
 */
std::string root_shared_with_reexecution(const char* var) {
  // The variable is how a run knows which one it is. The parent finds it unset and sets it, and
  // the child inherits it and keeps the parent's folder.
  if (!g_getenv(var)) {
    gchar* root = g_dir_make_tmp("mivo-reexec-XXXXXX", nullptr);
    if (!root) return "";
    g_setenv(var, root, TRUE);
    g_free(root);
  }
  // Set on both ways to this line, so the pointer is never null here.
  return g_getenv(var);
}

/** Just enough of a running program for a service's start: the compiled-in configuration. */
struct StartApp : shell::App {
  // Public, so that the tests can read the identifier they expect from the same configuration that
  // the service gets.
  shell::Context ctx = build_app_context();
  const shell::Context& context() const override { return ctx; }
  shell::Window* window(const std::string&) override { return nullptr; }
  std::vector<std::string> window_labels() const override { return {}; }
  void emit(const std::string&, const shell::Json&) override {}
  void exit(int) override {}
};

TEST(DeepLink, StartMakesTheEntryTheSchemesDefaultHandler) {
  // GLib reads the XDG folders once per process: the start runs in a fresh one, on fresh folders.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  constexpr const char* kRootVar = "MIVO_SCHEME_TEST_ROOT";
  const std::string home = root_shared_with_reexecution(kRootVar);
  ASSERT_FALSE(home.empty());
  // The XDG variables are set inside the statement, so they change in the child only and before
  // GLib first reads them there. The expected id is the identifier plus .desktop, and since the
  // identifier itself ends in that word, it appears twice: app.mivo.desktop.desktop.
  EXPECT_EXIT(
      {
        g_setenv("XDG_DATA_HOME", (home + "/data").c_str(), TRUE);
        g_setenv("XDG_CONFIG_HOME", (home + "/config").c_str(), TRUE);
        StartApp app;
        shell::deep_link_service().init(app);
        GAppInfo* handler = g_app_info_get_default_for_uri_scheme("mivo");
        const std::string id = handler && g_app_info_get_id(handler) ? g_app_info_get_id(handler) : "(none)";
        std::fprintf(stderr, "handler=%s\n", id.c_str());
        std::exit(id == app.ctx.identity.identifier + ".desktop" ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "handler=app\\.mivo\\.desktop\\.desktop");
  // The parent reads what the child wrote into the shared folder, which shows that the default is
  // on disk and not just known to the child.
  std::ifstream list(home + "/config/mimeapps.list");
  std::stringstream text;
  text << list.rdbuf();
  EXPECT_NE(text.str().find("x-scheme-handler/mivo=app.mivo.desktop.desktop"), std::string::npos) << text.str();
  // Unset, or another run of this test in the same process would take itself for the child and use
  // the folder removed below.
  g_unsetenv(kRootVar);
  fs::remove_all(home);
}

TEST(DeepLink, LaterStartsRewriteNothingButMendWhatChanged) {
  // Every start registers again; files that already say the same are not replaced (each replacement
  // is a disk flush before the first window), and ones that changed are put right.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  constexpr const char* kRootVar = "MIVO_SCHEME_AGAIN_ROOT";
  const std::string home = root_shared_with_reexecution(kRootVar);
  ASSERT_FALSE(home.empty());
  // A lambda holds the body because the preprocessor splits macro arguments at commas that only
  // braces enclose, as in {entry, list}.
  auto three_starts = [&] {
    g_setenv("XDG_DATA_HOME", (home + "/data").c_str(), TRUE);
    g_setenv("XDG_CONFIG_HOME", (home + "/config").c_str(), TRUE);
    StartApp app;
    const std::string id = app.ctx.identity.identifier;
    const std::string entry = home + "/data/applications/" + id + ".desktop";
    const std::string list = home + "/config/mimeapps.list";
    std::vector<std::string> files = {entry, list};
    for (const char* size : {"16x16", "32x32", "128x128", "256x256"}) {
      files.push_back(home + "/data/icons/hicolor/" + size + "/apps/" + id + ".png");
    }
    // A file that is written anew and renamed into place has another inode number than the one it
    // replaces, while an untouched file keeps its own. Zero stands for a file that is missing.
    auto inodes = [&] {
      std::vector<ino_t> out;
      for (const auto& f : files) {
        struct stat st {};
        out.push_back(::stat(f.c_str(), &st) == 0 ? st.st_ino : 0);
      }
      return out;
    };
    auto slurp = [](const std::string& f) {
      std::ifstream in(f);
      std::stringstream text;
      text << in.rdbuf();
      return text.str();
    };
    shell::deep_link_service().init(app);
    const std::vector<ino_t> first = inodes();
    // What the first start wrote is the measure for the mended entry later, so the test needs no
    // copy of the expected text.
    const std::string entry_text = slurp(entry);
    shell::deep_link_service().init(app);
    const std::vector<ino_t> second = inodes();
    int replaced = 0;
    // Counts over the six files: the entry, the list of defaults and four icons.
    for (size_t i = 0; i < files.size(); ++i) replaced += second[i] != first[i];
    // An older entry and another program named the default: both are put back.
    std::ofstream(entry) << "[Desktop Entry]\nType=Application\nName=Mivo\nExec=/old/place/mivo %u\n";
    std::ofstream(list) << "[Default Applications]\nx-scheme-handler/mivo=other.desktop;\n";
    shell::deep_link_service().init(app);
    const bool entry_mended = slurp(entry) == entry_text;
    const bool default_mended = slurp(list).find("x-scheme-handler/mivo=" + id + ".desktop") != std::string::npos;
    // No zero among the first numbers means that the first start made all the files. Without this,
    // files missing both times would pass as not replaced.
    const bool all_written = std::count(first.begin(), first.end(), ino_t{0}) == 0;
    // Failed expectations inside a death test's child do not reach the parent, so the results go
    // out as one line for it to match. The exit code is 0 in any case and says only that the
    // starts came to an end.
    std::fprintf(stderr, "written=%d replaced=%d entry_mended=%d default_mended=%d\n", all_written, replaced,
                 entry_mended, default_mended);
    std::exit(0);
  };
  EXPECT_EXIT(three_starts(), ::testing::ExitedWithCode(0), "written=1 replaced=0 entry_mended=1 default_mended=1");
  g_unsetenv(kRootVar);
  fs::remove_all(home);
}

#include "shell/reload_budget.h"

// The steps share one budget and run in order, so each result depends on the allowed ones before
// it. Times are in milliseconds.
TEST(PageReloads, AtMostThreeInAnyFiveMinutes) {
  shell::ReloadBudget budget;
  constexpr int64_t kMin = 60'000;
  struct Step {
    int64_t at;
    bool allowed;
  };
  // A reload stops counting once it is exactly five minutes old. At 300000 the one from 0 is gone,
  // leaving those from minutes 1 and 2, so a third fits. One millisecond later the three are 1, 2
  // and 5, and the next is refused until minute 6. Had the refusals at 3 minutes and just before 5
  // been counted, the step at 5 minutes would fail. The last four share one time: three pass and
  // the fourth does not.
  const Step steps[] = {
      {0, true}, {1 * kMin, true}, {2 * kMin, true},
      {3 * kMin, false},        // a fourth within five minutes of the first
      {5 * kMin - 1, false},
      {5 * kMin, true},         // the first has aged out
      {5 * kMin + 1, false},    // the second has not (and refusals are not counted)
      {6 * kMin, true},
      {60 * kMin, true}, {60 * kMin, true}, {60 * kMin, true}, {60 * kMin, false},
  };
  for (const Step& s : steps) EXPECT_EQ(budget.allow(s.at), s.allowed) << "at " << s.at;
}

#include "shell/shell.h"

/** Runs the real shell once, ended from its setup step; exits 0 when no window existed by then. */
[[noreturn]] void run_shell_reporting_setup_order(const std::string& home) {
  // Set before anything from the shell runs, because GLib reads these folders once per process.
  g_setenv("XDG_DATA_HOME", (home + "/data").c_str(), TRUE);
  g_setenv("XDG_CACHE_HOME", (home + "/cache").c_str(), TRUE);
  g_setenv("XDG_CONFIG_HOME", (home + "/config").c_str(), TRUE);
  shell::Context context = build_app_context();
  // Worked out here because the context is moved into run below and cannot be relied on
  // afterwards.
  const std::string storage = home + "/data/" + context.identity.identifier + "/webview";
  shell::Builder builder;
  // Runs within builder.run, and its captures by reference hold because run returns before this
  // function ends.
  builder.setup([&](shell::App& app) -> std::optional<std::string> {
    const bool windows = !app.window_labels().empty();
    std::fprintf(stderr, "windows=%d storage=%d\n", windows ? 1 : 0, fs::exists(storage) ? 1 : 0);
    // 7 is passed only when this step ran and saw no window. A run that returns 0 or an error
    // without reaching the step is therefore not taken for a success, since the last line turns
    // only 7 into exit code 0.
    app.exit(windows ? 3 : 7);
    return std::nullopt;
  });
  shell::RunOptions options;
  options.automation = true;
  char arg0[] = "mivo";
  // Follows the form of main's arguments: one entry, then the null pointer that ends the list.
  char* argv[] = {arg0, nullptr};
  std::string error;
  const int code = builder.run(std::move(context), options, 1, argv, &error);
  std::exit(code == 7 ? 0 : 1);
}

TEST(StartOrder, TheSetupStepRunsBeforeAnyWindowOrItsStorage) {
  // The setup step moves an older data folder in first; a window's page (its web storage, the
  // database) must not start under that folder before. Runs the real shell in a fresh process.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  constexpr const char* kRootVar = "MIVO_START_ORDER_TEST_ROOT";
  const std::string home = root_shared_with_reexecution(kRootVar);
  ASSERT_FALSE(home.empty());
  // The two findings are checked on different ways: windows through the exit code and the printed
  // line, the storage folder through the line alone.
  EXPECT_EXIT(run_shell_reporting_setup_order(home), ::testing::ExitedWithCode(0), "windows=0 storage=0");
  g_unsetenv(kRootVar);
  fs::remove_all(home);
}
