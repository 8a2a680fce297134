#pragma once
// Where the local model runtime comes from and how its server is run. The addresses and digests are
// build settings; a test run under automation may point them at loopback fixtures instead.
#include <cstdint>
#include <string>

namespace mivo {

struct LocalAiSettings {
  std::string runtime_url;     // the runtime archive (llama-server and its .so files in a ZIP)
  std::string runtime_sha256;  // lower-case hex; empty: the archive is never unpacked
  std::string model_url;       // the GGUF model file
  std::string model_sha256;    // lower-case hex; empty: the model is never put in place
  uint64_t model_size = 0;     // bytes; 0: the model is never downloaded (nothing would bound it)
  uint16_t port = 18081;
  int health_rounds = 90;
  int health_interval_ms = 500;
  int health_timeout_ms = 2000;  // one health request; a server that hangs does not hold the start
  uint64_t max_entry_bytes = 1ull << 30;  // one unpacked file
  uint64_t max_total_bytes = 4ull << 30;  // the whole unpacked runtime
  int stop_grace_ms = 3000;               // SIGTERM, then SIGKILL
  /**
   * The same when the program quits. The server holds nothing of the user's, but a real one winds
   * down a generation still running (a summary, a memory pass) before it ends: the quit must not wait
   * for that.
   */
  int quit_grace_ms = 200;
  /** The application identifier: the data folder is the user's data folder, this, then "local-ai". */
  std::string identifier = "app.mivo.desktop";
  /** Overrides that whole path (tests); empty: as above. */
  std::string dir_override;
};

/**
 * The build's settings. With `automation` (a driven test run) the environment variables
 * MIVO_LOCAL_AI_RUNTIME_URL, MIVO_LOCAL_AI_RUNTIME_SHA256, MIVO_LOCAL_AI_MODEL_URL,
 * MIVO_LOCAL_AI_MODEL_SHA256, MIVO_LOCAL_AI_MODEL_SIZE and MIVO_LOCAL_AI_PORT replace them, so the
 * end-to-end tests can serve fixtures on ephemeral loopback ports. A normal start ignores them.
 */
LocalAiSettings local_ai_build_settings(bool automation);

/** "http://127.0.0.1:" + port. */
std::string local_ai_base_url(uint16_t port);

}  // namespace mivo
