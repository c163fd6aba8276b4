// The request a later launch sends to the running window and the window's
// answer, as bytes: the layout byte for byte, handovers that must come back
// as they went, requests that are not whole or not well made, and the
// layout of older launches.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "quarn/window/session_message.h"

namespace quarn {
namespace {

using namespace std::string_literals;

Handover files(const std::vector<std::string>& names, std::string token) {
    Handover handover{{}, std::move(token)};
    for (const std::string& name : names)
        handover.entries.push_back({HandoverKind::File, name});
    return handover;
}

std::string bigEndian(std::uint32_t length) {
    return {static_cast<char>(length >> 24), static_cast<char>(length >> 16),
            static_cast<char>(length >> 8), static_cast<char>(length)};
}

// A request with the magic MAGIC and the payload PAYLOAD, its length told
// truly.
std::string request(const std::string& magic, const std::string& payload) {
    return magic + bigEndian(static_cast<std::uint32_t>(payload.size())) + payload;
}

// A field: its length, then its bytes.
std::string field(const std::string& bytes) {
    return bigEndian(static_cast<std::uint32_t>(bytes.size())) + bytes;
}

TEST(SessionMessage, RequestLayoutByteForByte) {
    const std::string expected = "QRN2\0\0\0\x13"s     // magic, payload length 19
                                 "\0\0\0\x01t"s        // the token
                                 "f\0\0\0\x02/a"s      // a file
                                 "f\0\0\0\x02/\xE9"s;  // a file not UTF-8
    EXPECT_EQ(encodeRequest(files({"/a", "/\xE9"}, "t")), expected);
}

// Whatever the names and the token hold, they come back byte for byte.
TEST(SessionMessage, HandoversComeBackAsTheyWent) {
    const std::vector<Handover> handovers = {
        files({"/tmp/caf\xE9", "/a b/\"c\"", "/\xFF\xFE"}, "token-1"),
        files({}, ""),                                     // no names, no token
        files({"", "/x\0y"s, std::string(300, 'n')}, ""),  // empty, a zero byte, long
        files({}, "\0\xFF"s),
        {{{HandoverKind::File, "/a"}, {HandoverKind::Trash, ""}}, "t"},     // --trash
        {{{HandoverKind::Folder, "/d"}, {HandoverKind::File, "/d2"}}, ""},  // -r
        {{{HandoverKind::Address, "trash:///a%20b"}, {HandoverKind::Address, "sftp://h/x"}},
         ""},  // --uris
    };
    for (const Handover& handover : handovers) {
        const std::optional<std::string> bytes = encodeRequest(handover);
        ASSERT_TRUE(bytes);
        EXPECT_EQ(requestPayloadBytes(*bytes), bytes->size() - kRequestHeaderBytes);
        EXPECT_EQ(decodeRequest(*bytes), handover) << testing::PrintToString(*bytes);
    }
}

TEST(SessionMessage, EveryRequestCutShortIsNotRead) {
    const std::string whole = encodeRequest(files({"/a", "/bc"}, "tok")).value();
    for (std::size_t size = 0; size < whole.size(); ++size) {
        const std::string_view part(whole.data(), size);
        EXPECT_EQ(decodeRequest(part), std::nullopt) << size << " bytes";
        if (size < kRequestHeaderBytes) {
            EXPECT_EQ(requestPayloadBytes(part), std::nullopt) << size << " bytes";
        }
    }
}

TEST(SessionMessage, RequestsNotWellMadeAreNotRead) {
    const std::string tooLong = "QRN2"s + bigEndian(kMaxHandoverBytes + 1) + field("");
    const struct {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"another magic", request("QRN3", field("") + "f" + field("/a"))},
        {"a length over the most allowed", tooLong},
        {"a token past the end", request("QRN2", bigEndian(5) + "/a")},
        {"a name past the end", request("QRN2", field("") + "f" + bigEndian(40) + "/abc")},
        {"a name's length cut", request("QRN2", field("") + "f\0\0"s)},
        {"a kind with no name", request("QRN2", field("") + "f")},
        {"a kind not known", request("QRN2", field("") + "e" + field("/a"))},
        {"no token", request("QRN2", "")},
        {"bytes after the payload", request("QRN2", field("")) + "f"},
        {"a payload longer than told", "QRN2"s + bigEndian(4) + field("") + field("/a")},
    };
    for (const auto& c : cases)
        EXPECT_EQ(decodeRequest(c.bytes), std::nullopt) << c.what;
    EXPECT_EQ(requestPayloadBytes(tooLong), std::nullopt);
    EXPECT_EQ(requestPayloadBytes("QRN2"s + bigEndian(kMaxHandoverBytes)), kMaxHandoverBytes);
    EXPECT_EQ(requestPayloadBytes("QRN3"s + bigEndian(0)), std::nullopt);
}

// An older launch sends each name as a field of its own, without a kind:
// every entry is a file.
TEST(SessionMessage, AnOlderLaunchsRequestHandsOverFiles) {
    EXPECT_EQ(decodeRequest(request("QRN1", field("tok") + field("/a") + field("/\xE9"))),
              files({"/a", "/\xE9"}, "tok"));
    EXPECT_EQ(decodeRequest(request("QRN1", field(""))), files({}, ""));
    EXPECT_EQ(decodeRequest(request("QRN1", "")), std::nullopt);  // no token
    // A kind byte is no part of the older layout.
    EXPECT_EQ(decodeRequest(request("QRN1", field("") + "f" + field("/a"))), std::nullopt);
}

TEST(SessionMessage, APayloadOverTheMostAllowedIsNotMade) {
    EXPECT_EQ(encodeRequest(files({std::string(kMaxHandoverBytes - 8, 'n')}, "")), std::nullopt);
    EXPECT_TRUE(encodeRequest(files({std::string(kMaxHandoverBytes - 9, 'n')}, "")));
}

TEST(SessionMessage, Answers) {
    EXPECT_EQ(encodeAnswer(true), 'y');
    EXPECT_EQ(encodeAnswer(false), 'n');
    EXPECT_EQ(decodeAnswer('y'), true);
    EXPECT_EQ(decodeAnswer('n'), false);
    EXPECT_EQ(decodeAnswer('Y'), std::nullopt);
    EXPECT_EQ(decodeAnswer('\0'), std::nullopt);
}

}  // namespace
}  // namespace quarn
