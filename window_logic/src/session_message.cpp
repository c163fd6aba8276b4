/*
 * Encodes and decodes the request one process hands another. It holds a four-byte magic and a
 * four-byte big-endian payload length, then a length-prefixed activation token and, for each
 * entry, a kind byte and a length-prefixed name. Decoding also accepts the older magic, whose
 * entries carry no kind byte. The answer to a request is a single character, 'y' or 'n'.
 */
#include "quarn/window/session_message.h"

namespace quarn {

namespace {

constexpr std::string_view kMagic = "QRN2";
// The layout before entries had kinds; see session_message.h.
constexpr std::string_view kMagicWithoutKinds = "QRN1";

constexpr std::size_t kLengthBytes = 4;

void appendLength(std::string& to, std::uint32_t length) {
    // Most significant byte first: 258 gives the bytes 0, 0, 1, 2.
    for (int shift = 24; shift >= 0; shift -= 8)
        to += static_cast<char>((length >> shift) & 0xFF);
}

std::uint32_t lengthAt(std::string_view bytes) {
    std::uint32_t length = 0;
    for (std::size_t i = 0; i < kLengthBytes; ++i)
        length = (length << 8) | static_cast<unsigned char>(bytes[i]);
    return length;
}

void appendField(std::string& to, const std::string& bytes) {
    appendLength(to, static_cast<std::uint32_t>(bytes.size()));
    to += bytes;
}

// Takes the field at the front of REST into *FIELD; false when REST is
// shorter than the field's length says.
bool takeField(std::string_view& rest, std::string* field) {
    if (rest.size() < kLengthBytes)
        return false;
    const std::uint32_t length = lengthAt(rest);
    rest.remove_prefix(kLengthBytes);
    if (length > rest.size())
        return false;
    field->assign(rest.substr(0, length));
    rest.remove_prefix(length);
    return true;
}

// Takes the kind byte at the front of REST into *KIND; false when there is
// none or it names no kind this version knows.
bool takeKind(std::string_view& rest, HandoverKind* kind) {
    if (rest.empty())
        return false;
    // A byte that names none of the listed kinds falls out of the switch and is refused.
    switch (static_cast<HandoverKind>(rest.front())) {
    case HandoverKind::File:
    case HandoverKind::Folder:
    case HandoverKind::Trash:
    case HandoverKind::Address:
        *kind = static_cast<HandoverKind>(rest.front());
        rest.remove_prefix(1);
        return true;
    }
    return false;
}

}  // namespace

std::optional<std::string> encodeRequest(const Handover& handover) {
    std::string payload;
    appendField(payload, handover.activationToken);
    for (const HandoverEntry& entry : handover.entries) {
        // Each name, and the payload as a whole, must stay within kMaxHandoverBytes, the same
        // limit requestPayloadBytes enforces on reading.
        if (entry.name.size() > kMaxHandoverBytes)
            return std::nullopt;
        payload += static_cast<char>(entry.kind);
        appendField(payload, entry.name);
    }
    if (payload.size() > kMaxHandoverBytes)
        return std::nullopt;
    std::string request(kMagic);
    appendLength(request, static_cast<std::uint32_t>(payload.size()));
    return request + payload;
}

std::optional<std::uint32_t> requestPayloadBytes(std::string_view header) {
    // Needs only the header, so a reader can learn how many payload bytes follow before reading
    // them. A length over the limit is refused.
    if (header.size() < kRequestHeaderBytes)
        return std::nullopt;
    const std::string_view magic = header.substr(0, kMagic.size());
    if (magic != kMagic && magic != kMagicWithoutKinds)
        return std::nullopt;
    const std::uint32_t length = lengthAt(header.substr(kMagic.size()));
    if (length > kMaxHandoverBytes)
        return std::nullopt;
    return length;
}

std::optional<Handover> decodeRequest(std::string_view request) {
    const std::optional<std::uint32_t> length = requestPayloadBytes(request);
    // The payload must be exactly as long as the header says, with no bytes missing or left over.
    if (!length || request.size() - kRequestHeaderBytes != *length)
        return std::nullopt;
    // Under the older magic, each entry's kind keeps the value a default-built HandoverEntry gives
    // it.
    const bool withKinds = request.substr(0, kMagic.size()) == kMagic;
    std::string_view rest = request.substr(kRequestHeaderBytes);
    Handover handover;
    if (!takeField(rest, &handover.activationToken))
        return std::nullopt;
    // Entries run to the end of the payload, so a token with nothing after it decodes to an empty
    // list.
    while (!rest.empty()) {
        HandoverEntry entry;
        if ((withKinds && !takeKind(rest, &entry.kind)) || !takeField(rest, &entry.name))
            return std::nullopt;
        handover.entries.push_back(std::move(entry));
    }
    return handover;
}

char encodeAnswer(bool taken) { return taken ? 'y' : 'n'; }

std::optional<bool> decodeAnswer(char answer) {
    // Any other character is treated as no answer at all, not as a no.
    if (answer == 'y' || answer == 'n')
        return answer == 'y';
    return std::nullopt;
}

}  // namespace quarn
