#pragma once
// Unpacking the runtime archive: only the server program and its shared libraries, flat, bounded,
// into a staging folder that becomes the runtime folder only when it is complete.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace mivo {

inline constexpr const char* kServerProgram = "llama-server";

/** Whether an entry whose last name component is `name` is unpacked: the server, or a .so not about rpc. */
bool runtime_entry_kept(std::string_view name);

struct UnpackLimits {
  uint64_t max_entry_bytes = 1ull << 30;
  uint64_t max_total_bytes = 4ull << 30;
};

/**
 * Unpacks `archive` into `folder`. The entries are written into "<folder>.partial" first; only when the
 * server program is among them does that folder replace `folder`, so a cut-off or failed unpacking
 * never looks like an installed runtime. Returns the failure text, or nullopt.
 */
std::optional<std::string> extract_runtime_zip(const std::filesystem::path& archive, const std::filesystem::path& folder,
                                               UnpackLimits limits = {});

}  // namespace mivo
