// Downloads the page starts (its exports) are saved by the view itself into the user's download
// folder; nothing is opened or run.
#include <glib.h>

#include <filesystem>

#include "shell/downloads.h"
#include "shell/gtk.shell.h"
#include "shell/services/downloads.h"

namespace mivo::shell {
namespace {

// Picks the target before WebKit writes anything; TRUE tells it the destination was dealt with
// here. A missing suggestion is passed on as an empty name.
gboolean on_decide_destination(WebKitDownload* download, gchar* suggested, gpointer) {
  const std::filesystem::path dir = download_dir();
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  const auto path = unique_download_path(dir, suggested ? suggested : "", [](const std::filesystem::path& p) {
    std::error_code e;
    // symlink_status looks at the link itself, so a dangling link counts as a taken name.
    return std::filesystem::exists(std::filesystem::symlink_status(p, e));
  });
  gchar* uri = g_filename_to_uri(path.c_str(), nullptr, nullptr);
  if (!uri) {
    webkit_download_cancel(download);
    return TRUE;
  }
  // A file that appears after the name was picked makes the download fail instead of being
  // replaced.
  webkit_download_set_allow_overwrite(download, FALSE);
  webkit_download_set_destination(download, uri);
  g_free(uri);
  return TRUE;
}

void on_failed(WebKitDownload*, GError* error, gpointer) {
  g_warning("[download] 没能保存: %s", error ? error->message : "未知");
}

// Connected as the download starts, because WebKit asks for the destination right after this
// signal.
void on_started(WebKitWebContext*, WebKitDownload* download, gpointer) {
  g_signal_connect(download, "decide-destination", G_CALLBACK(on_decide_destination), nullptr);
  g_signal_connect(download, "failed", G_CALLBACK(on_failed), nullptr);
}

}  // namespace

void install_downloads(WebKitWebContext* web) { g_signal_connect(web, "download-started", G_CALLBACK(on_started), nullptr); }

}  // namespace mivo::shell
