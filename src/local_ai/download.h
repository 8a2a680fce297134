#pragma once
// Downloads that survive interruption: what arrived stays on disk and the next attempt asks only for
// the rest. Progress goes out as whole percents, each value once.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace mivo {

/** Receives (stage, percent 0..100) for every change of the percent. */
using LocalAiProgressSink = std::function<void(const std::string& stage, int percent)>;

/**
 * GETs `url` into `destination`, resuming from the bytes already there with a range request. A 206 is
 * appended only when its Content-Range starts exactly where the file ends; a server that ignores the
 * range (200) restarts the file; one that refuses it (416) is asked once more for the whole file.
 * Returns the failure text, or nullopt. `max_bytes` (0 = none) bounds the file.
 */
std::optional<std::string> download_resumable(const std::string& url, const std::filesystem::path& destination,
                                              const std::string& stage, const LocalAiProgressSink& progress,
                                              uint64_t max_bytes = 0);

/** Whether an address may be downloaded from: https, or plain http on the loopback interface. */
bool local_ai_url_allowed(const std::string& url);

/** Lower-case hex SHA-256 of a file's contents; nullopt with `error` when it cannot be read. */
std::optional<std::string> sha256_file(const std::filesystem::path& file, std::string* error);

}  // namespace mivo
