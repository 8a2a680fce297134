/*
 * Fills the settings from build constants, lets environment variables replace them under
 * automation, and then normalises digests, size and port whichever source they came from.
 */
#include "local_ai/settings.h"

#include <cctype>
#include <cstdlib>
#include <string>

#include "build_settings.h"

namespace mivo {
namespace {

std::string lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// The whole text must be a number: "18081x" gives the fallback, as does an empty string.
uint64_t number_or(const std::string& text, uint64_t fallback) {
  if (text.empty()) return fallback;
  char* end = nullptr;
  const unsigned long long v = std::strtoull(text.c_str(), &end, 10);
  return end && *end == '\0' ? v : fallback;
}

void take_env(const char* name, std::string* into) {
  // An unset variable leaves the build's value alone, but one set to an empty string replaces it.
  if (const char* v = std::getenv(name)) *into = v;
}

}  // namespace

std::string local_ai_base_url(uint16_t port) { return "http://127.0.0.1:" + std::to_string(port); }

LocalAiSettings local_ai_build_settings(bool automation) {
  LocalAiSettings s;
  s.runtime_url = build::kRuntimeUrl;
  s.runtime_sha256 = build::kRuntimeSha256;
  s.model_url = build::kModelUrl;
  s.model_sha256 = build::kModelSha256;
  std::string size = build::kModelSize;
  std::string port;
  if (automation) {
    take_env("MIVO_LOCAL_AI_RUNTIME_URL", &s.runtime_url);
    take_env("MIVO_LOCAL_AI_RUNTIME_SHA256", &s.runtime_sha256);
    take_env("MIVO_LOCAL_AI_MODEL_URL", &s.model_url);
    take_env("MIVO_LOCAL_AI_MODEL_SHA256", &s.model_sha256);
    take_env("MIVO_LOCAL_AI_MODEL_SIZE", &size);
    take_env("MIVO_LOCAL_AI_PORT", &port);
  }
  s.runtime_sha256 = lower(s.runtime_sha256);
  s.model_sha256 = lower(s.model_sha256);
  // A size that does not parse becomes 0, which turns the model download off.
  s.model_size = number_or(size, 0);
  const uint64_t p = number_or(port, 18081);
  // The range is checked before narrowing to 16 bits: 70000 would otherwise wrap to 4464, and
  // instead gives 18081.
  s.port = p > 0 && p <= 65535 ? static_cast<uint16_t>(p) : 18081;
  return s;
}

}  // namespace mivo
