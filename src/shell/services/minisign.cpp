/*
 * Parses minisign public keys and checks signature files against data held in memory. A
 * verification goes from the file's layout to the key id, then to the signature over the data, and
 * last to the signature that covers the trusted comment; the first failure stops it and leaves a
 * text in the error string, which must not be null. The comment is handed out only after both
 * signatures match, and that is the text to give to signed_version.
 */
#include "shell/services/minisign.h"

#include <sodium.h>

#include <cstring>
#include <vector>

namespace mivo::shell {
namespace {

constexpr std::string_view kUntrusted = "untrusted comment:";
constexpr std::string_view kTrusted = "trusted comment: ";

bool sodium_ready() {
  // sodium_init returns 1 when the library was already initialised, so only a negative result is
  // failure. The result is kept, and a failure is not tried again.
  static const bool ready = sodium_init() >= 0;
  return ready;
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\r' || s.front() == '\n')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n')) s.remove_suffix(1);
  return s;
}

// The lines are views into the caller's text and must not outlive it. Blank lines at the end are
// dropped so that a final newline does not upset the line counts checked later; blank lines in
// between still count.
std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> out;
  while (!text.empty()) {
    const size_t nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    out.push_back(line);
    if (nl == std::string_view::npos) break;
    text.remove_prefix(nl + 1);
  }
  while (!out.empty() && trim(out.back()).empty()) out.pop_back();
  return out;
}

}  // namespace

std::optional<std::string> base64_decode(std::string_view text) {
  if (!sodium_ready()) return std::nullopt;
  // Four characters carry three bytes, and the extra three cover the rounding: 56 characters get
  // room for 45 bytes, enough for a 42-byte key.
  std::string out(text.size() / 4 * 3 + 3, '\0');
  size_t len = 0;
  const char* end = nullptr;
  // Given an end pointer, libsodium can stop at a foreign character and still report success, so
  // the end is compared with the end of the text.
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(), text.size(), nullptr,
                        &len, &end, sodium_base64_VARIANT_ORIGINAL) != 0 ||
      end != text.data() + text.size()) {
    return std::nullopt;
  }
  out.resize(len);
  return out;
}

std::optional<MinisignKey> parse_minisign_public_key(std::string_view text, std::string* error) {
  text = trim(text);
  std::string decoded;
  if (!text.starts_with(kUntrusted)) {
    auto file = base64_decode(text);
    // A bare key line is valid base64 too, but it does not decode to the comment prefix, so its
    // text is left as it was.
    if (file && std::string_view(*file).starts_with(kUntrusted)) {
      decoded = std::move(*file);
      // From here the view points into decoded, which is why that string is declared outside this
      // block.
      text = decoded;
    }
  }
  std::string_view key_line = text;
  if (text.starts_with(kUntrusted)) {
    const auto lines = lines_of(text);
    if (lines.size() != 2) {
      *error = "公钥文件要有两行";
      return std::nullopt;
    }
    key_line = trim(lines[1]);
  }
  auto raw = base64_decode(key_line);
  // The 42 bytes are 2 of algorithm, 8 of key id and 32 of public key, which gives the offsets 2
  // and 10 below.
  if (!raw || raw->size() != 42 || raw->compare(0, 2, "Ed") != 0) {
    *error = "不是 minisign 公钥";
    return std::nullopt;
  }
  MinisignKey key;
  std::memcpy(key.key_id.data(), raw->data() + 2, 8);
  std::memcpy(key.public_key.data(), raw->data() + 10, 32);
  return key;
}

bool minisign_verify(const MinisignKey& key, std::string_view data, std::string_view signature_file, std::string* error,
                     std::string* trusted_comment) {
  if (!sodium_ready()) {
    *error = "libsodium 无法初始化";
    return false;
  }
  const auto lines = lines_of(signature_file);
  if (lines.size() != 4 || !lines[0].starts_with(kUntrusted) || !lines[2].starts_with(kTrusted)) {
    *error = "签名文件格式不对";
    return false;
  }
  auto sig = base64_decode(trim(lines[1]));
  // Here the 74 bytes are 2 of algorithm, 8 of key id and 64 of signature.
  if (!sig || sig->size() != 74) {
    *error = "签名行格式不对";
    return false;
  }
  const std::string algorithm = sig->substr(0, 2);
  if (algorithm != "Ed" && algorithm != "ED") {
    *error = "不认识的签名算法";
    return false;
  }
  // Comparing ids gives a clearer message for a wrong key; the proof is the signature check that
  // follows.
  if (std::memcmp(sig->data() + 2, key.key_id.data(), 8) != 0) {
    *error = "签名用的不是这把密钥";
    return false;
  }
  const auto* signature = reinterpret_cast<const unsigned char*>(sig->data() + 10);
  int rc = 0;
  if (algorithm == "ED") {
    // The digest length is itself an input to BLAKE2b, so the full 64 bytes are needed to get what
    // was signed.
    unsigned char digest[crypto_generichash_BYTES_MAX];
    crypto_generichash(digest, sizeof digest, reinterpret_cast<const unsigned char*>(data.data()), data.size(), nullptr, 0);
    rc = crypto_sign_verify_detached(signature, digest, sizeof digest, key.public_key.data());
  } else {
    rc = crypto_sign_verify_detached(signature, reinterpret_cast<const unsigned char*>(data.data()), data.size(),
                                     key.public_key.data());
  }
  if (rc != 0) {
    *error = "签名与文件不符";
    return false;
  }
  auto global = base64_decode(trim(lines[3]));
  if (!global || global->size() != crypto_sign_BYTES) {
    *error = "可信注释的签名格式不对";
    return false;
  }
  // The comment is not trimmed, because its signature covers the exact bytes.
  const std::string_view comment = lines[2].substr(kTrusted.size());
  // Putting the 64 signature bytes before the comment ties the two together: a comment taken from
  // another signature file does not verify.
  std::string signed_part(reinterpret_cast<const char*>(signature), crypto_sign_BYTES);
  signed_part.append(comment);
  if (crypto_sign_verify_detached(reinterpret_cast<const unsigned char*>(global->data()),
                                  reinterpret_cast<const unsigned char*>(signed_part.data()), signed_part.size(),
                                  key.public_key.data()) != 0) {
    *error = "可信注释的签名不符";
    return false;
  }
  if (trusted_comment) *trusted_comment = std::string(comment);
  return true;
}

std::optional<std::string> signed_version(std::string_view trusted_comment) {
  constexpr std::string_view kKey = "version:";
  size_t at = 0;
  // For "file:mivo version:0.3.0" the second word yields "0.3.0". The first match wins, a bare
  // "version:" is passed over, and doubled separators only produce empty words. After the last
  // word, at is one past the size, which ends the loop.
  while (at < trusted_comment.size()) {
    size_t end = trusted_comment.find_first_of(" \t", at);
    if (end == std::string_view::npos) end = trusted_comment.size();
    const std::string_view word = trusted_comment.substr(at, end - at);
    if (word.starts_with(kKey) && word.size() > kKey.size()) return std::string(word.substr(kKey.size()));
    at = end + 1;
  }
  return std::nullopt;
}

}  // namespace mivo::shell
