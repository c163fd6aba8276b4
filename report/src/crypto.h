// The report's calls into OpenSSL's libcrypto, each checked: the keyed hash
// that stands for a name, and base64 for a name's exact bytes.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace quarn::report::detail {

// HMAC-SHA-256 of `data` under `key`, in lowercase hex. Throws
// std::runtime_error when libcrypto cannot make it: a hashed report never
// holds the name instead.
std::string hmacSha256Hex(const std::vector<unsigned char>& key, const std::string& data);

// `bytes` in base64 with padding, on one line.
std::string base64(const std::string& bytes);
// The bytes of `text` in base64; nothing when it is no base64.
std::optional<std::string> fromBase64(const std::string& text);

}  // namespace quarn::report::detail
