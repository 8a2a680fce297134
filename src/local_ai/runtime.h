#pragma once
// The local model runtime behind local_ai_status, local_ai_install, local_ai_start and local_ai_stop.
// Each function blocks; the command layer runs install and start as tasks of their own.
#include <filesystem>
#include <optional>
#include <string>

#include "local_ai/download.h"
#include "local_ai/state.h"

namespace mivo {

inline constexpr const char* kLocalAiProgressEvent = "mivo://local-ai-progress";

/** The local-ai folder, created with its parents; or the failure text. */
std::optional<std::string> local_ai_dir(const LocalAiSettings& settings, std::filesystem::path* dir);

/**
 * The status object, written by hand in its member order; or the failure text in `error`. Its last
 * member, "downloadable", says whether this build can fetch what is missing: a build without the
 * addresses (or digests, or the model's size) cannot, and the page then offers no download.
 */
std::optional<std::string> local_ai_status_json(LocalAiState& state, std::string* error);

/** Whether what is not yet in place could be downloaded with `settings`; true when nothing is missing. */
bool local_ai_downloadable(const LocalAiSettings& settings, bool runtime_ready, bool model_ready);

/**
 * Downloads, verifies and puts in place what is missing, then sends {"done", 100}. Failure text or
 * nullopt. A call made while another runs starts nothing: it waits for that one and shares its outcome.
 */
std::optional<std::string> local_ai_install(LocalAiState& state, const LocalAiProgressSink& progress);

/** Where the running server answers and the key each request must carry. */
struct LocalAiEndpoint {
  std::string base_url;
  std::string api_key;
};

/** Starts the server (or finds the one that runs) and waits for its health check. Failure text or nullopt. */
std::optional<std::string> local_ai_start(LocalAiState& state, LocalAiEndpoint* endpoint);

/** Ends the stored server, if any. Failure text (only the lock's) or nullopt. */
std::optional<std::string> local_ai_stop(LocalAiState& state);

/** At quit: ends the server without waiting out a slow wind-down, and refuses every later start. */
void local_ai_close(LocalAiState& state);

}  // namespace mivo
