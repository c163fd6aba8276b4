// What a later launch hands to the window already running, and the
// window's answer, as bytes on the local socket between them.
//
// A request is a header of 8 bytes, a magic of 4 and the payload's length
// (32 bits, big-endian), then the payload. The payload is made of fields,
// each a 32-bit big-endian length and that many bytes, and is at most
// kMaxHandoverBytes long. The magic tells the layout of the payload:
//
//   "QRN2"  The activation token (a field), then the entries: each a kind
//           byte and the entry's name (a field), by its exact bytes. The
//           kinds are 'f', a file, 'd', a folder to wipe with everything
//           in it, 't', the user's Trash (its name empty), and 'a', an
//           address that names no local file ("trash:///x", "sftp://h/x"),
//           taken as a drop takes it; other bytes
//           are kept for kinds to come, and a request with one is not read
//           (a window from before folders refuses 'd' so, one from before
//           addresses 'a', and the launch then opens a window of its own).
//   "QRN1"  The layout of launches from before entries had kinds: the
//           activation token, then each name a field of its own. Still
//           read, every entry a file, so that a window of this version
//           takes the files of an older launch.
//
// The answer is one byte: 'y' when the window took the entries, 'n' when it
// refused them (it is closing).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quarn {

// What an entry handed over is.
enum class HandoverKind : char {
    File = 'f',
    Folder = 'd',   // a folder, listed as one folder entry
    Trash = 't',    // the items of the user's Trash, found by the window
    Address = 'a',  // an address as given, no local file (`quarn --uris`)
};

struct HandoverEntry {
    HandoverKind kind = HandoverKind::File;
    std::string name;  // absolute, by its exact bytes; an Address's text
    bool operator==(const HandoverEntry&) const = default;
};

// What one launch hands to the window already running.
struct Handover {
    std::vector<HandoverEntry> entries;
    std::string activationToken;  // the launch's XDG_ACTIVATION_TOKEN; may be empty
    bool operator==(const Handover&) const = default;
};

// The bytes of a request's header, and the longest payload a request may
// have.
inline constexpr std::size_t kRequestHeaderBytes = 8;
inline constexpr std::uint32_t kMaxHandoverBytes = 64u << 20;

// The request that hands over HANDOVER, in the "QRN2" layout; nothing when
// its payload would be longer than kMaxHandoverBytes.
std::optional<std::string> encodeRequest(const Handover& handover);

// The length of the payload that follows the header HEADER (its first
// kRequestHeaderBytes bytes are read); nothing when the magic is not one
// this version reads or the length is over kMaxHandoverBytes: the sender is
// no launch of this program, and nothing more of it is worth reading.
std::optional<std::uint32_t> requestPayloadBytes(std::string_view header);

// The handover in REQUEST, a header and the whole payload it announces,
// nothing before or after. Nothing when the request is not whole or runs on
// past its payload, when a field is longer than what is left of the
// payload, when there is no activation token, or when an entry is of a kind
// this version does not know.
std::optional<Handover> decodeRequest(std::string_view request);

// The answer byte: whether the window took the entries.
char encodeAnswer(bool taken);
// Whether the answer byte ANSWER says taken ('y') or refused ('n'); nothing
// for any other byte.
std::optional<bool> decodeAnswer(char answer);

}  // namespace quarn
