/*
 * Turns members of a command's JSON body into typed optionals, one reader call per argument. The
 * first reading that fails stores a message, and from then on the readers return nullopt without
 * looking at the body, so a caller can read its arguments in a row and test failed() once before
 * dereferencing them.
 */
#include "app/args.h"

namespace mivo {

const shell::Json* ArgReader::member(const char* key) const {
  // With a body that is not an object each key counts as absent. The pointer leads into body_ and
  // is good only as long as that body is.
  if (!body_.is_object()) return nullptr;
  auto it = body_.find(key);
  return it == body_.end() ? nullptr : &*it;
}

bool ArgReader::fail(const char* key, const std::string& why) {
  // The stored text doubles as the failed flag, so a later failure must not replace it.
  if (error_.empty()) error_ = "命令 " + command_ + " 的参数 " + key + " 不对: " + why;
  return false;
}

std::optional<std::string> ArgReader::text(const char* key) {
  if (failed()) return std::nullopt;
  const auto* v = member(key);
  if (!v) return fail(key, "缺少这个参数"), std::nullopt;
  if (!v->is_string()) return fail(key, "要文本"), std::nullopt;
  return v->get<std::string>();
}

std::optional<std::optional<std::string>> ArgReader::text_or_null(const char* key) {
  if (failed()) return std::nullopt;
  const auto* v = member(key);
  // The outer optional tells success, the inner one presence: null gives a filled outer around an
  // empty inner.
  if (!v || v->is_null()) return std::optional<std::string>{};
  if (!v->is_string()) return fail(key, "要文本或 null"), std::nullopt;
  return std::optional<std::string>{v->get<std::string>()};
}

std::optional<uint32_t> ArgReader::u32_or_zero(const char* key) {
  if (failed()) return std::nullopt;
  const auto* v = member(key);
  if (!v || v->is_null()) return 0u;
  if (v->is_number_unsigned() && v->get<uint64_t>() <= UINT32_MAX) return static_cast<uint32_t>(v->get<uint64_t>());
  // Takes a number held as signed: 7 passes, -1 and 4294967296 fail.
  if (v->is_number_integer() && v->get<int64_t>() >= 0 && v->get<int64_t>() <= UINT32_MAX) {
    return static_cast<uint32_t>(v->get<int64_t>());
  }
  return fail(key, "要 0 到 4294967295 的整数"), std::nullopt;
}

std::optional<uint64_t> ArgReader::u64(const char* key) {
  if (failed()) return std::nullopt;
  const auto* v = member(key);
  if (!v) return fail(key, "缺少这个参数"), std::nullopt;
  if (v->is_number_unsigned()) return v->get<uint64_t>();
  if (v->is_number_integer() && v->get<int64_t>() >= 0) return static_cast<uint64_t>(v->get<int64_t>());
  return fail(key, "要非负整数"), std::nullopt;
}

std::optional<bool> ArgReader::boolean(const char* key) {
  if (failed()) return std::nullopt;
  const auto* v = member(key);
  if (!v) return fail(key, "缺少这个参数"), std::nullopt;
  if (!v->is_boolean()) return fail(key, "要 true 或 false"), std::nullopt;
  return v->get<bool>();
}

std::optional<std::vector<std::string>> ArgReader::texts(const char* key) {
  if (failed()) return std::nullopt;
  const auto* v = member(key);
  if (!v) return fail(key, "缺少这个参数"), std::nullopt;
  if (!v->is_array()) return fail(key, "要文本数组"), std::nullopt;
  std::vector<std::string> out;
  for (const auto& item : *v) {
    // One wrong item refuses the whole array; an empty array gives an empty vector.
    if (!item.is_string()) return fail(key, "要文本数组"), std::nullopt;
    out.push_back(item.get<std::string>());
  }
  return out;
}

}  // namespace mivo
