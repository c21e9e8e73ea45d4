#include "audio/tags/id3v2.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace velmora {
namespace {

using Bytes = std::vector<std::uint8_t>;

void put4(Bytes& b, std::uint32_t v, bool syncSafe) {
    for (int i = 3; i >= 0; --i)
        b.push_back(static_cast<std::uint8_t>(syncSafe ? (v >> (7 * i)) & 0x7F : v >> (8 * i)));
}

Bytes frame(const char* id, const std::string& data, unsigned version, std::uint8_t flags2 = 0) {
    Bytes b(id, id + 4);
    put4(b, static_cast<std::uint32_t>(data.size()), version == 4);
    b.push_back(0);
    b.push_back(flags2);
    b.insert(b.end(), data.begin(), data.end());
    return b;
}

Bytes tag(unsigned version, std::uint8_t flags, const Bytes& body) {
    Bytes b = {'I', 'D', '3', static_cast<std::uint8_t>(version), 0, flags};
    put4(b, static_cast<std::uint32_t>(body.size()), true);
    b.insert(b.end(), body.begin(), body.end());
    return b;
}

TagSet parse(const Bytes& t) {
    TagSet tags;
    const std::size_t size = id3v2TagSize(t.data(), t.size());
    EXPECT_EQ(size, t.size());
    if (size) parseId3v2(t.data(), t.data() + 10, size - 10, tags);
    return tags;
}

TEST(Id3v2, RecognisesOnlyVersions3And4ThatFit) {
    Bytes body = frame("TIT2", std::string("\0Song", 5), 3);
    const Bytes good = tag(3, 0, body);
    EXPECT_EQ(id3v2TagSize(good.data(), good.size()), good.size());
    EXPECT_EQ(id3v2TagSize(good.data(), good.size() - 1), 0u);  // does not fit in the file
    Bytes v2 = good;
    v2[3] = 2;
    EXPECT_EQ(id3v2TagSize(v2.data(), v2.size()), 0u);
    Bytes badSize = good;
    badSize[8] |= 0x80;
    EXPECT_EQ(id3v2TagSize(badSize.data(), badSize.size()), 0u);
    Bytes rev = good;
    rev[4] = 255;
    EXPECT_EQ(id3v2TagSize(rev.data(), rev.size()), 0u);
}

TEST(Id3v2, TextFramesOfVersion3) {
    Bytes body;
    for (const Bytes& f : {frame("TPE1", std::string("\0Artist", 7), 3),
                           frame("TYER",
                                 std::string("\0"
                                             "1999",
                                             5),
                                 3),
                           frame("TDRC",
                                 std::string("\0"
                                             "2001",
                                             5),
                                 3),  // a 2.4 frame: ignored in 2.3
                           frame("TIT2",
                                 std::string("\x01\xFF\xFE"
                                             "A\0"
                                             "\xE9\0",
                                             7),
                                 3),
                           frame("COMM",
                                 std::string("\0eng"
                                             "desc\0"
                                             "the comment",
                                             20),
                                 3),
                           frame("TALB", std::string("\x03utf8", 5), 3),      // encoding 3 is not 2.3's
                           frame("TCON", std::string("\0Rock", 5), 3, 0x80),  // compressed: skipped
                           frame("TPE2", std::string("\0Band", 5), 3)}) {
        body.insert(body.end(), f.begin(), f.end());
    }
    body.resize(body.size() + 30, 0);  // padding
    const TagSet t = parse(tag(3, 0, body));
    EXPECT_STREQ(t.text(kTagArtist), "Artist");
    EXPECT_STREQ(t.text(kTagYear), "1999");
    EXPECT_STREQ(t.text(kTagTitle), "A\xC3\xA9");
    EXPECT_STREQ(t.text(kTagComment), "the comment");
    EXPECT_EQ(t.text(kTagAlbum), nullptr);
    EXPECT_EQ(t.text(kTagGenre), nullptr);
    EXPECT_STREQ(t.text(kTagPerformer), "Band");
}

TEST(Id3v2, Version4SizesUnsynchronisationAndExtendedHeader) {
    // A frame longer than 127 bytes, so that its 7-bit size differs from a plain one.
    const std::string longTitle(200, 'x');
    Bytes frames = frame("TIT2", "\x03" + longTitle, 4);
    const Bytes date = frame("TDRC",
                             std::string("\0"
                                         "2004",
                                         5),
                             4);
    frames.insert(frames.end(), date.begin(), date.end());
    // Unsynchronised frame: 0xFF followed by 0x00 inserted.
    const Bytes artist = frame("TPE1",
                               std::string("\x03"
                                           "A\xFF\x00\xE0Z",
                                           6),
                               4, 0x02);
    frames.insert(frames.end(), artist.begin(), artist.end());
    {
        const TagSet t = parse(tag(4, 0, frames));
        EXPECT_EQ(t.text(kTagTitle), longTitle);
        EXPECT_STREQ(t.text(kTagYear), "2004");
        EXPECT_STREQ(t.text(kTagArtist), "A\xFF\xE0Z");  // the inserted 0x00 gone
    }
    {
        // A 2.4 extended header counts its own size field: 6 bytes here.
        Bytes body = {0, 0, 0, 6, 1, 0};
        body.insert(body.end(), frames.begin(), frames.end());
        const TagSet t = parse(tag(4, 0x40, body));
        EXPECT_EQ(t.text(kTagTitle), longTitle);
    }
    {
        // A 2.3 extended header does not: size 6 means 10 bytes.
        Bytes body = {0, 0, 0, 6, 0, 0, 0, 0, 0, 0};
        const Bytes f = frame("TIT2", std::string("\0Song", 5), 3);
        body.insert(body.end(), f.begin(), f.end());
        EXPECT_STREQ(parse(tag(3, 0x40, body)).text(kTagTitle), "Song");
    }
    {
        // Whole-tag unsynchronisation of a 2.4 tag: the frame sizes stay 7-bit numbers.
        Bytes body;
        const Bytes f = frame("TIT2", "\x03" + longTitle + "\xC3\xBF", 4);
        for (std::size_t i = 0; i < f.size(); ++i) {
            body.push_back(f[i]);
            if (f[i] == 0xFF) body.push_back(0x00);
        }
        EXPECT_EQ(parse(tag(4, 0x80, body)).text(kTagTitle), longTitle + "\xC3\xBF");
    }
}

TEST(Id3v2, Version4TextFramesKeepEveryValue) {
    struct Case {
        const char* name;
        std::string data;  // the frame after its encoding byte
        char encoding;
        std::vector<std::string> values;
    };
    const std::string utf16le(
        "\xFF\xFE"
        "A\0b\0\0\0\xFF\xFE"
        "C\0\0\0",
        14);
    // The second value has no mark of its own: it keeps the big-endian order of the first.
    const std::string utf16be("\xFE\xFF\0A\0\0\0\xE9", 8);
    const Case cases[] = {
        {"Latin-1, terminated", std::string("One\0Two\0", 8), '\0', {"One", "Two"}},
        {"UTF-8, three", std::string("x\0\xC3\xA9\0z", 6), '\3', {"x", "\xC3\xA9", "z"}},
        {"empty values dropped", std::string("\0\0Only\0\0", 8), '\0', {"Only"}},
        {"UTF-16, a mark each", utf16le, '\1', {"Ab", "C"}},
        {"UTF-16, one mark", utf16be, '\1', {"A", "\xC3\xA9"}},
        {"UTF-16BE, odd end", std::string("\0A\0\0\0B\0", 7), '\2', {"A", "B"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const TagSet t = parse(tag(4, 0, frame("TPE1", c.encoding + c.data, 4)));
        std::vector<std::string> got;
        if (t.text(kTagArtist)) got.push_back(t.text(kTagArtist));
        for (unsigned slot = kTagKnownSlots; slot < kTagSlots; ++slot) {
            if (!t.text(slot)) continue;
            EXPECT_EQ(t.key(slot), "Artist");
            EXPECT_TRUE(t.flags(slot) & kTagSecondValue);
            got.push_back(t.text(slot));
        }
        EXPECT_EQ(got, c.values);
    }
    // Version 2.3 and the comment's text end at the first terminator, as before.
    EXPECT_STREQ(parse(tag(3, 0, frame("TPE1", std::string("\0One\0Two", 8), 3))).text(kTagArtist), "One");
    const TagSet comment = parse(tag(4, 0, frame("COMM", std::string("\0eng\0A\0B", 8), 4)));
    EXPECT_STREQ(comment.text(kTagComment), "A");
    EXPECT_EQ(comment.text(kTagKnownSlots), nullptr);
}

TEST(Id3v2, MalformedFramesEndTheWalk) {
    Bytes body = frame("TIT2", std::string("\0Song", 5), 3);
    Bytes bad = frame("TPE1", std::string("\0Artist", 7), 3);
    bad[7] = 200;  // claims more than the tag holds
    body.insert(body.end(), bad.begin(), bad.end());
    const Bytes after = frame("TALB", std::string("\0Album", 6), 3);
    body.insert(body.end(), after.begin(), after.end());
    const TagSet t = parse(tag(3, 0, body));
    EXPECT_STREQ(t.text(kTagTitle), "Song");
    EXPECT_EQ(t.text(kTagArtist), nullptr);
    EXPECT_EQ(t.text(kTagAlbum), nullptr);
}

}  // namespace
}  // namespace velmora
