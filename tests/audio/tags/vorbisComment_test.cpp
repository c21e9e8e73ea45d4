#include "audio/tags/vorbisComment.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace velmora {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes block(const std::string& vendor, const std::vector<std::string>& comments) {
    Bytes b;
    auto len = [&](std::size_t v) {
        for (int i = 0; i < 4; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    };
    len(vendor.size());
    b.insert(b.end(), vendor.begin(), vendor.end());
    len(comments.size());
    for (const std::string& c : comments) {
        len(c.size());
        b.insert(b.end(), c.begin(), c.end());
    }
    return b;
}

TEST(VorbisComment, ReadsVendorAndFields) {
    const Bytes b = block("reference libFLAC 1.4.2 20221022",
                          {"ARTIST=Someone", "TITLE=A=B", "=no name", "no equals sign", "DATE=2020",
                           "ALBUM ARTIST=Band", "ARTIST=Another", "COMMENT=\xE6\x97\xA5\xE6\x9C\xAC"});
    TagSet t;
    ASSERT_TRUE(parseVorbisComment(b.data(), b.size(), t));
    EXPECT_STREQ(t.text(kTagVendor), "reference libFLAC 1.4.2 20221022");
    EXPECT_STREQ(t.text(kTagArtist), "Someone");
    EXPECT_STREQ(t.text(kTagTitle), "A=B");
    EXPECT_STREQ(t.text(kTagYear), "2020");
    EXPECT_STREQ(t.text(kTagComment), "\xE6\x97\xA5\xE6\x9C\xAC");
    EXPECT_EQ(t.key(23), "ALBUM ARTIST");
    EXPECT_EQ(t.key(24), "ARTIST");
    EXPECT_STREQ(t.text(24), "Another");
    EXPECT_EQ(t.otherCount(), 2u);
}

TEST(VorbisComment, LengthsMustAddUpExactly) {
    Bytes b = block("v", {"A=1", "B=2"});
    TagSet t;
    EXPECT_TRUE(parseVorbisComment(b.data(), b.size(), t));
    Bytes longer = b;
    longer.push_back(0);
    EXPECT_FALSE(parseVorbisComment(longer.data(), longer.size(), t));
    EXPECT_FALSE(parseVorbisComment(b.data(), b.size() - 1, t));
    Bytes count = b;
    count[5] = 3;  // three comments claimed
    EXPECT_FALSE(parseVorbisComment(count.data(), count.size(), t));
    Bytes huge = b;
    huge[3] = 0xFF;  // vendor length near 4 GiB
    EXPECT_FALSE(parseVorbisComment(huge.data(), huge.size(), t));
}

// What was read comes out again: every name (Vorbis names are case-insensitive) and every value
// byte for byte.
TEST(VorbisComment, WrittenAgainNothingIsLost) {
    const std::vector<std::string> comments = {"TITLE=\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E",
                                               "ARTIST=A",
                                               "ARTIST=B",
                                               "DATE=1999-01-02",
                                               "TRACKNUMBER=3",
                                               "ALBUM ARTIST=x y",
                                               "MUSICBRAINZ_TRACKID=0123",
                                               "BAD UTF8=\xFF\xFE"};
    const Bytes b = block("vendor", comments);
    TagSet t;
    ASSERT_TRUE(parseVorbisComment(b.data(), b.size(), t));
    std::size_t commentBytes = 0;
    const Bytes out = buildVorbisComment("Velmora", &t, commentBytes);
    TagSet back;
    ASSERT_TRUE(parseVorbisComment(out.data(), out.size(), back));
    EXPECT_STREQ(back.text(kTagVendor), "Velmora");
    EXPECT_EQ(commentBytes, out.size() - 8 - 7);
    // Collect "NAME=value" with upper-cased names from both and compare as sets.
    auto collect = [](const TagSet& s) {
        std::vector<std::string> v;
        for (unsigned slot = 1; slot < kTagSlots; ++slot) {
            if (!s.text(slot)) continue;
            std::string name(s.key(slot, true));
            for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
            v.push_back(name + "=" + s.text(slot));
        }
        std::sort(v.begin(), v.end());
        return v;
    };
    std::vector<std::string> want = comments;
    std::sort(want.begin(), want.end());
    EXPECT_EQ(collect(back), want);
    EXPECT_EQ(collect(t), want);
}

}  // namespace
}  // namespace velmora
