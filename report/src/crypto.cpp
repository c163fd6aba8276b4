/*
 * Wraps two libcrypto services in checked calls: HMAC-SHA-256 written as 64 lowercase hex digits,
 * and base64 in both directions. Each call compares the length libcrypto reports with the length
 * the input implies, so a short or failed call becomes an exception or an empty optional.
 */
#include "crypto.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <algorithm>
#include <climits>
#include <stdexcept>

namespace quarn::report::detail {

std::string hmacSha256Hex(const std::vector<unsigned char>& key, const std::string& data) {
    const EVP_MD* sha256 = EVP_sha256();
    constexpr unsigned int kSize = 32;
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    // The key length is checked against INT_MAX before the cast to int. A digest of any size other
    // than 32 bytes is treated as a failure.
    if (sha256 == nullptr || key.size() > INT_MAX ||
        HMAC(sha256, key.data(), static_cast<int>(key.size()),
             reinterpret_cast<const unsigned char*>(data.data()), data.size(), digest,
             &size) == nullptr ||
        size != kSize)
        throw std::runtime_error("the keyed hash of a name could not be made");
    static const char kHex[] = "0123456789abcdef";
    std::string hex;
    hex.reserve(2 * kSize);
    for (unsigned int i = 0; i < kSize; ++i)
        hex += {kHex[digest[i] >> 4], kHex[digest[i] & 15]};
    return hex;
}

std::string base64(const std::string& bytes) {
    // In pieces of whole groups of three bytes, which encode as the whole
    // does, each small enough for the call's int.
    constexpr std::size_t kPiece = 3 * 4096;
    std::string text;
    for (std::size_t at = 0; at < bytes.size(); at += kPiece) {
        const std::size_t size = std::min(kPiece, bytes.size() - at);
        // A 5-byte piece gives 4 * (7 / 3) = 8 characters. Only the last piece can fall short of a
        // multiple of three, so padding can only appear at the very end.
        const std::size_t expected = 4 * ((size + 2) / 3);
        std::string piece(expected + 1, '\0');  // and the NUL it writes
        const int written = EVP_EncodeBlock(
            reinterpret_cast<unsigned char*>(piece.data()),
            reinterpret_cast<const unsigned char*>(bytes.data() + at), static_cast<int>(size));
        if (written < 0 || static_cast<std::size_t>(written) != expected)
            throw std::runtime_error("a name's bytes could not be written in base64");
        text.append(piece, 0, expected);
    }
    return text;
}

std::optional<std::string> fromBase64(const std::string& text) {
    if (text.size() % 4 != 0 || text.size() > INT_MAX)
        return std::nullopt;
    // Every four characters decode to three bytes, padding included. A four-character text ending
    // in "==" comes back as 3 bytes and is trimmed to 1 below, and an empty text gives no bytes.
    std::string bytes(3 * (text.size() / 4), '\0');
    const int read = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(bytes.data()),
                                     reinterpret_cast<const unsigned char*>(text.data()),
                                     static_cast<int>(text.size()));
    if (read < 0 || static_cast<std::size_t>(read) != bytes.size())
        return std::nullopt;
    // The call counts the bytes of the padding too.
    const std::size_t padding = text.ends_with("==") ? 2 : text.ends_with('=') ? 1 : 0;
    if (padding > bytes.size())
        return std::nullopt;
    bytes.resize(bytes.size() - padding);
    return bytes;
}

}  // namespace quarn::report::detail
