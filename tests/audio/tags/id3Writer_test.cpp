// The tags the MP3 writer puts into its files: ID3v2.3 before the audio, ID3v1.1 after it.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "audio/tags/endTags.h"
#include "audio/tags/id3v2.h"
#include "audio/tags/tagSet.h"

namespace velmora {
namespace {

void put(TagSet& t, unsigned slot, const std::string& text) {
    t.store(static_cast<int>(slot), {}, text.data(), text.size(), TagEncoding::Utf8);
}

TagSet reread(const std::vector<std::uint8_t>& tag) {
    TagSet back;
    const std::size_t size = id3v2TagSize(tag.data(), tag.size());
    EXPECT_EQ(size, tag.size());
    if (size) parseId3v2(tag.data(), tag.data() + kId3HeaderSize, size - kId3HeaderSize, back);
    return back;
}

TEST(Id3v2Writer, EveryTableFieldComesBackInItsSlotWhateverItsCharacters) {
    TagSet t;
    const std::string japanese = "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E\xE3\x81\xAE\xE6\x9B\xB2";  // 日本語の曲
    put(t, kTagTitle, japanese);
    put(t, kTagArtist, "Bj\xC3\xB6rk");           // fits Latin-1
    put(t, kTagAlbum, "Emoji \xF0\x9F\x8E\xB5");  // beyond the 16-bit plane
    put(t, kTagYear, "1997");
    put(t, kTagComment, "a comment \xE2\x82\xAC");  // the euro sign is not Latin-1
    put(t, kTagTrack, "3/12");
    put(t, kTagIsrc, "USRC17607839");
    put(t, kTagVendor, "not an ID3 field");
    const std::vector<std::uint8_t> tag = buildId3v2(t);
    ASSERT_GE(tag.size(), 4096u);
    EXPECT_EQ(std::string(tag.begin(), tag.begin() + 5), std::string("ID3\x03\x00", 5));
    const TagSet back = reread(tag);
    for (unsigned slot : {kTagTitle, kTagArtist, kTagAlbum, kTagYear, kTagComment, kTagTrack, kTagIsrc}) {
        ASSERT_NE(back.text(slot), nullptr) << slot;
        EXPECT_STREQ(back.text(slot), t.text(slot)) << slot;
    }
    EXPECT_EQ(back.text(kTagVendor), nullptr);
    // Latin-1 where it fits, UTF-16 where it does not.
    const auto at = [&](const char* id) {
        const auto* p = static_cast<const std::uint8_t*>(memmem(tag.data(), tag.size(), id, 4));
        return p ? p[10] : 0xFF;
    };
    EXPECT_EQ(at("TPE1"), 0);
    EXPECT_EQ(at("TIT2"), 1);
    EXPECT_EQ(at("COMM"), 1);
}

TEST(Id3v2Writer, FurtherValuesOfAFieldJoinItsFrame) {
    // As a version 2.4 tag or an APE tag with two Artist items leaves them.
    TagSet t;
    put(t, kTagArtist, "First");
    put(t, kTagArtist, "Second");
    t.store(kTagSlotByKey, "ARTIST", "Third", 5, TagEncoding::Utf8);
    t.store(kTagSlotByKey, "Album Artist", "Not an artist", 13, TagEncoding::Utf8);
    put(t, kTagTitle, "Title");
    const TagSet back = reread(buildId3v2(t));
    EXPECT_STREQ(back.text(kTagArtist), "First/Second/Third");
    EXPECT_STREQ(back.text(kTagTitle), "Title");
    EXPECT_EQ(back.text(kTagAlbumArtist), nullptr);
    EXPECT_EQ(back.text(kTagKnownSlots), nullptr);
}

TEST(Id3v2Writer, PadsToFourKilobytesOrByTwoWhenLonger) {
    TagSet none;
    EXPECT_TRUE(buildId3v2(none).empty());
    put(none, kTagVendor, "only a vendor");
    EXPECT_TRUE(buildId3v2(none).empty());

    TagSet big;
    put(big, kTagComment, std::string(5000, 'x'));
    const std::vector<std::uint8_t> tag = buildId3v2(big);
    const std::size_t frames = 10 + 10 + 1 + 3 + 1 + 5000;
    EXPECT_EQ(tag.size(), frames + 2048);
    EXPECT_EQ(reread(tag).text(kTagComment), std::string(5000, 'x'));
}

TEST(Id3v1Writer, CutsTextsAndNumbersTrackAndGenre) {
    TagSet t;
    const std::string title40 = "0123456789012345678901234567890123456789";
    put(t, kTagTitle, title40);
    put(t, kTagArtist, "\xE6\x97\xA5 Artist");
    put(t, kTagYear, "2001-05-06");
    put(t, kTagTrack, "7/12");
    put(t, kTagGenre, "rock");
    std::uint8_t tag[kId3v1Size];
    ASSERT_TRUE(buildId3v1(t, tag));
    EXPECT_EQ(std::string(reinterpret_cast<char*>(tag), 3), "TAG");
    EXPECT_EQ(std::string(reinterpret_cast<char*>(tag + 3), 30), title40.substr(0, 29) + std::string(1, '\0'));
    EXPECT_EQ(std::string(reinterpret_cast<char*>(tag + 33)), "? Artist");
    EXPECT_EQ(std::string(reinterpret_cast<char*>(tag + 93), 4), "2001");
    EXPECT_EQ(tag[125], 0);
    EXPECT_EQ(tag[126], 7);
    EXPECT_EQ(tag[127], 17);

    TagSet other;
    put(other, kTagTitle, "T");
    put(other, kTagGenre, "Not a genre");
    ASSERT_TRUE(buildId3v1(other, tag));
    EXPECT_EQ(tag[126], 0);
    EXPECT_EQ(tag[127], 255);
    put(other, kTagGenre, "synthpop");  // a second genre is not the one written
    ASSERT_TRUE(buildId3v1(other, tag));
    EXPECT_EQ(tag[127], 255);
    TagSet last;
    put(last, kTagTitle, "T");
    put(last, kTagGenre, "SYNTHPOP");
    ASSERT_TRUE(buildId3v1(last, tag));
    EXPECT_EQ(tag[127], 147);

    TagSet untitled;
    put(untitled, kTagArtist, "A");
    EXPECT_FALSE(buildId3v1(untitled, tag));
}

}  // namespace
}  // namespace velmora
