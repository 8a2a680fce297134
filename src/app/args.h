#pragma once
// Reading a command's named arguments, in the order the command lists them. The first argument that
// cannot be read stops the command; the error names the argument and the command.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "shell/shell.h"

namespace mivo {

class ArgReader {
 public:
  ArgReader(const std::string& command, const shell::Json& body) : command_(command), body_(body) {}

  /** Required JSON string. */
  std::optional<std::string> text(const char* key);
  /** String, null or absent (nullopt inside means null/absent); fails on other types. */
  std::optional<std::optional<std::string>> text_or_null(const char* key);
  /** Integer 0..4294967295; absent or null is 0. */
  std::optional<uint32_t> u32_or_zero(const char* key);
  /** Required integer 0..2^64-1 (also when written as a signed number). */
  std::optional<uint64_t> u64(const char* key);
  std::optional<bool> boolean(const char* key);
  std::optional<std::vector<std::string>> texts(const char* key);

  /** Set once an argument failed; the text to reject with. */
  const std::string& error() const { return error_; }
  bool failed() const { return !error_.empty(); }

 private:
  const shell::Json* member(const char* key) const;
  bool fail(const char* key, const std::string& why);
  std::string command_;
  const shell::Json& body_;
  std::string error_;
};

}  // namespace mivo
