/*
 * Takes one request from the page, recognises its command by name, reads the arguments and answers
 * through the responder. Apart from attachment_write, which carries raw bytes, a command needs a
 * JSON object as its body. Branches with arguments read them all through one ArgReader first and
 * act inside done(), which rejects with the first reading error instead. The work itself lies with
 * the tray port, the notification functions, the local AI handler and the attachment files.
 */
#include "app/commands.h"

#include <array>
#include <fstream>
#include <sstream>

#include "app/args.h"
#include "app/attachments.h"
#include "app/local_ai.h"
#include "app/notify.h"

namespace mivo {

std::atomic<uint8_t> active_hotkey{0};
bool mini_center_mode = false;
std::atomic<uint64_t> focus_generation{0};

TrayPort& tray_port() {
  static TrayPort port;
  return port;
}

namespace {

// Grouped by length: a name is compared byte for byte only with the names of its own length.
constexpr std::array<std::string_view, 18> kNames{
    "set_mini_pos",                                                                     // 12
    "set_tray_care",        "local_ai_stop",                                            // 13
    "set_tray_today",       "local_ai_start",                                           // 14
    "local_ai_status",      "attachment_read",   "attachment_list", "attachment_open",  // 15
    "local_ai_install",     "attachment_write",  "attachment_clear",                    // 16
    "get_active_hotkey",    "attachment_delete", "process_memory_mb",                   // 17
    "cancel_focus_toast",                                                               // 18
    "schedule_focus_toast",                                                             // 20
    "notify_reminder_native",                                                           // 22
};

// The identifier matters only on the call that creates the attachment files; later calls get the
// same object.
AttachmentFiles& files(shell::App& app) { return attachment_files(app.context().identity.identifier); }

// A command's outcome as its one answer: null for nothing, the value as JSON, or the failure text.
template <class T>
void answer(const shell::ResponderPtr& r, const Outcome<T>& outcome) {
  if (auto* error = std::get_if<Failure>(&outcome)) {
    r->reject(error->text);
  } else if constexpr (std::is_same_v<T, Nothing>) {
    r->null();
  } else {
    r->json(std::get<T>(outcome));
  }
}

// Tab and 0x20 to 0x7e pass. The unsigned char matters: a byte such as 0xC3 would be negative as a
// signed char. Empty text passes here and is refused later by the attachment id rule.
bool visible_ascii(const std::string& s) {
  for (unsigned char c : s) {
    if (c != '\t' && (c < 0x20 || c > 0x7e)) return false;
  }
  return true;
}

}  // namespace

bool is_app_command(std::string_view name) {
  // The bounds are the shortest and longest lengths in kNames; a new name outside 12 to 22 bytes
  // is not recognised until they are widened.
  if (name.size() < 12 || name.size() > 22) return false;
  for (std::string_view n : kNames) {
    if (n.size() == name.size() && n == name) return true;
  }
  return false;
}

// Finds the resident set size in the kernel's status text, which gives it in kB, and rounds down:
// 204800 gives 200, 1023 gives 0. Without such a line, or if the file cannot be opened, the result
// is 0.
uint64_t process_memory_mb() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmRSS:", 0) == 0) {
      std::istringstream in(line.substr(6));
      uint64_t kb = 0;
      in >> kb;
      return kb / 1024;
    }
  }
  return 0;
}

// Returns false only for a name that is not in kNames, leaving the responder untouched. True means
// the request was taken on, also when it was rejected or its answer comes later.
bool invoke_handler(shell::App& app, shell::Request& req, const shell::ResponderPtr& r) {
  const std::string& name = req.command;
  if (!is_app_command(name)) return false;

  // Has to come before the JSON check below, which rejects raw bodies.
  if (name == "attachment_write") {
    // The id travels in a header and the file as raw bytes; both are checked before anything else.
    const std::string* id = req.header("x-id");
    if (!id || !visible_ascii(*id)) {
      r->reject("缺少 x-id 请求头");
      return true;
    }
    if (!req.raw) {
      r->reject("附件要按原始字节传,不许走 JSON");
      return true;
    }
    answer(r, files(app).write(*id, req.bytes));
    return true;
  }
  if (req.raw || !req.json.is_object()) {
    r->reject("命令 " + name + " 要一个 JSON 对象作参数");
    return true;
  }

  ArgReader args(name, req.json);
  // The callback may dereference its optionals because it runs only when no reading failed. Read
  // each argument before calling this; the parameter hides the answer() template inside the
  // lambda.
  auto done = [&](auto&& answer) {
    if (args.failed()) {
      r->reject(args.error());
    } else {
      answer();
    }
    return true;
  };

  if (name == "set_mini_pos") {
    auto pos = args.text("pos");
    return done([&] {
      // Any text other than "center" is accepted too and switches the mode off.
      mini_center_mode = *pos == "center";
      r->null();
    });
  }
  if (name == "set_tray_care") {
    auto text = args.text_or_null("text");
    auto count = args.u32_or_zero("count");
    return done([&] {
      // With no tray callback set the command still succeeds and answers null.
      if (tray_port().set_care) tray_port().set_care(*text, *count);
      r->null();
    });
  }
  if (name == "set_tray_today") {
    auto items = args.texts("items");
    return done([&] {
      if (tray_port().set_today) tray_port().set_today(*items);
      r->null();
    });
  }
  if (name == "get_active_hotkey") {
    static constexpr const char* kHotkeys[] = {"Alt+Space", "Ctrl+Alt+Space", ""};
    const uint8_t outcome = active_hotkey.load();
    // 0 and 1 pick the two key names; any higher value is brought down to the last entry, so the
    // index stays inside the array.
    r->json(kHotkeys[outcome < 2 ? outcome : 2]);
    return true;
  }
  if (name == "process_memory_mb") {
    r->json(process_memory_mb());
    return true;
  }
  if (name == "notify_reminder_native") {
    // Reading order decides which error the page sees: with both id and title missing, only id is
    // named.
    auto id = args.text("id");
    auto kind = args.text("kind");
    auto title = args.text("title");
    auto body = args.text("body");
    auto intrusive = args.boolean("intrusive");
    return done([&] {
      // Answered once the notification server has (or has not) taken it; the loop runs on meanwhile.
      mivo::notify_reminder_native(app, *id, *kind, *title, *body, *intrusive,
                                   [r](const std::optional<std::string>& error) {
                                     if (error) {
                                       r->reject(*error);
                                     } else {
                                       r->null();
                                     }
                                   });
    });
  }
  if (name == "schedule_focus_toast") {
    // An unsigned 64-bit reading, since a millisecond time can exceed the 32-bit range.
    auto at_ms = args.u64("atMs");
    auto title = args.text("title");
    auto body = args.text("body");
    return done([&] {
      if (auto error = mivo::schedule_focus_toast(app, *at_ms, *title, *body)) {
        r->reject(*error);
      } else {
        r->null();
      }
    });
  }
  if (name == "cancel_focus_toast") {
    mivo::cancel_focus_toast();
    r->null();
    return true;
  }
  // The name check above lets through only the four listed names with this prefix. The handler
  // gets the responder and gives the answer; the request body is not passed on.
  if (name.starts_with("local_ai_")) {
    local_ai_command(app, name, r);
    return true;
  }
  if (name == "attachment_read") {
    auto id = args.text("id");
    return done([&] {
      auto bytes = files(app).read(*id);
      if (auto* error = std::get_if<Failure>(&bytes)) {
        r->reject(error->text);
      } else {
        // Sent as raw bytes, moved rather than copied; answer() would turn the string into JSON.
        r->bytes(std::move(std::get<std::string>(bytes)));
      }
    });
  }
  if (name == "attachment_delete") {
    auto id = args.text("id");
    return done([&] { answer(r, files(app).remove(*id)); });
  }
  if (name == "attachment_list") {
    answer(r, files(app).list());
    return true;
  }
  if (name == "attachment_clear") {
    answer(r, files(app).clear());
    return true;
  }
  if (name == "attachment_open") {
    auto id = args.text("id");
    auto attachment_name = args.text("name");
    return done([&] { answer(r, files(app).open(*id, *attachment_name)); });
  }
  // Reached only by a name that is in kNames but has no branch above, so adding a command takes
  // both.
  return done([&] { r->reject("命令 " + name + " 没有实现"); });
}

}  // namespace mivo
