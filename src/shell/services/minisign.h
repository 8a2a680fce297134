#pragma once
// minisign signatures, checked with libsodium (Ed25519). Update packages are verified with this
// before a single byte of them is written in place.
#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace mivo::shell {

struct MinisignKey {
  std::array<unsigned char, 8> key_id{};
  std::array<unsigned char, 32> public_key{};
};

/**
 * Reads a public key given as the key file's two lines ("untrusted comment: …" then the key line),
 * as base64 of that file (the form the build setting stores), or as the bare key line.
 */
std::optional<MinisignKey> parse_minisign_public_key(std::string_view text, std::string* error);

/**
 * Verifies `data` against a signature file: untrusted comment, signature line ("Ed" over the data,
 * or "ED" over its BLAKE2b-512 digest), trusted comment, and the global signature over the signature
 * and the trusted comment. True only when all of it checks out with `key`.
 */
bool minisign_verify(const MinisignKey& key, std::string_view data, std::string_view signature_file, std::string* error,
                     std::string* trusted_comment = nullptr);

/**
 * The version a trusted comment vouches for: its word "version:<version>" (words are separated by
 * tabs or spaces, as `minisign -t "timestamp:… file:mivo version:0.3.0"` writes them).
 */
std::optional<std::string> signed_version(std::string_view trusted_comment);

/** Decodes standard base64 (padding required); nullopt when it is not valid base64. */
std::optional<std::string> base64_decode(std::string_view text);

}  // namespace mivo::shell
