#include "quarn/engine/shell_quote.h"

#include <cstddef>
#include <cstdint>

namespace quarn {

namespace {

// The length of the UTF-8 sequence at `at` and its code point, or 0 when
// the bytes there are no well-formed sequence (overlong, surrogate, past
// U+10FFFF, cut short).
std::size_t decode(std::string_view s, std::size_t at, char32_t* code) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
    const unsigned char lead = byte(at);
    std::size_t length = 0;
    char32_t value = 0, least = 0;
    if (lead < 0x80) {
        *code = lead;
        return 1;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2, value = lead & 0x1Fu, least = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3, value = lead & 0x0Fu, least = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4, value = lead & 0x07u, least = 0x10000;
    } else {
        return 0;
    }
    if (at + length > s.size())
        return 0;
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(at + i) & 0xC0u) != 0x80u)
            return 0;
        value = (value << 6) | (byte(at + i) & 0x3Fu);
    }
    if (value < least || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
        return 0;
    *code = value;
    return length;
}

// True for a code point that must not reach a terminal as it is.
bool unsafe(char32_t c) {
    return c < 0x20 || c == 0x7F || (c >= 0x80 && c <= 0x9F) ||  // C0, DEL, C1
           c == 0x2028 || c == 0x2029 ||                         // line, paragraph
           c == 0x061C || c == 0x200E || c == 0x200F ||          // bidirectional marks
           (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

// True for the ASCII characters that a shell takes as they are anywhere in
// a word.
bool plain(char32_t c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           std::string_view("-_./:@%+,=").find(static_cast<char>(c)) != std::string_view::npos;
}

// One byte as the shell's $'...' writes it.
void escape(unsigned char byte, std::string& out) {
    static constexpr char kLetters[] = "abtnvfr";  // 7 to 13
    out += '\\';
    if (byte >= 7 && byte <= 13) {
        out += kLetters[byte - 7];
        return;
    }
    out += static_cast<char>('0' + (byte >> 6));
    out += static_cast<char>('0' + ((byte >> 3) & 7));
    out += static_cast<char>('0' + (byte & 7));
}

}  // namespace

std::string quoteName(std::string_view name, bool always) {
    // Runs of bytes, each either shown in quotes or escaped.
    std::string out;
    bool quoting = false, escaping = false, needed = always || name.empty();
    const auto close = [&] {
        if (quoting || escaping)
            out += '\'';
        quoting = escaping = false;
    };
    for (std::size_t at = 0; at < name.size();) {
        char32_t code = 0;
        std::size_t length = decode(name, at, &code);
        const bool bad = length == 0 || unsafe(code);
        if (length == 0)
            length = 1;
        if (bad || (code < 0x80 && !plain(code)))
            needed = true;
        if (bad) {
            if (!escaping) {
                close();
                out += "$'";
                escaping = true;
            }
            for (std::size_t i = 0; i < length; ++i)
                escape(static_cast<unsigned char>(name[at + i]), out);
        } else {
            if (!quoting) {
                close();
                out += '\'';
                quoting = true;
            }
            if (code == '\'')
                out += "'\\''";
            else
                out.append(name.substr(at, length));
        }
        at += length;
    }
    close();
    if (!needed)
        return std::string(name);
    return out.empty() ? "''" : out;
}

std::string safeText(std::string_view text) {
    for (std::size_t at = 0; at < text.size();) {
        char32_t code = 0;
        const std::size_t length = decode(text, at, &code);
        if (length == 0 || unsafe(code))
            return quoteName(text, true);
        at += length;
    }
    return std::string(text);
}

}  // namespace quarn
