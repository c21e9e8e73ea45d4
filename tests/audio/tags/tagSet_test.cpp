#include "audio/tags/tagSet.h"

#include <gtest/gtest.h>

#include <string>

namespace velmora {
namespace {

std::size_t put(TagSet& t, const char* key, const std::string& text) {
    return t.store(kTagSlotByKey, key, text.data(), text.size(), TagEncoding::Utf8);
}

TEST(TagSet, KeysFindTheirSlots) {
    struct Row {
        const char* key;
        int slot;             // -1: a field of its own from 23 on
        std::uint32_t flags;  // beyond "present"
    } rows[] = {
        {"Artist", 1, 0},
        {"ARTIST", 1, 0},
        {"albumartist", 2, 0},
        {"Date", 3, 0},
        {"YEAR", 3, 0},
        {"DiscTotal", 6, 0},
        {"TRACKNUMBER", 7, 0},
        {"TrackTotal", 8, 0},
        {"isrc", 22, 0},
        {"Album Artist", -1, kTagLooseKey},
        {"ALBUM_ARTIST", -1, kTagLooseKey},
        {"Vendor", -1, 0},
        {"REPLAYGAIN_TRACK_GAIN", -1, 0},
        {"Artists", -1, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.key);
        TagSet t;
        ASSERT_EQ(put(t, row.key, "value"), 5u);
        const unsigned slot = row.slot >= 0 ? static_cast<unsigned>(row.slot) : kTagKnownSlots;
        EXPECT_STREQ(t.text(slot), "value");
        EXPECT_EQ(t.flags(slot), kTagPresent | row.flags);
        if (row.slot < 0) {
            EXPECT_EQ(t.key(slot), row.key);
            EXPECT_EQ(t.otherCount(), 1u);
        }
    }
}

TEST(TagSet, SecondValuesAndFullSets) {
    TagSet t;
    put(t, "Artist", "first");
    put(t, "ARTIST", "second");
    EXPECT_STREQ(t.text(kTagArtist), "first");
    EXPECT_STREQ(t.text(23), "second");
    EXPECT_EQ(t.flags(23), kTagPresent | kTagSecondValue);
    EXPECT_EQ(t.key(23), "ARTIST");
    // An explicit known slot already taken also moves on, under the known name.
    const char v[] = "third";
    t.store(kTagArtist, {}, v, 5, TagEncoding::Latin1);
    EXPECT_EQ(t.key(24), "Artist");
    EXPECT_EQ(t.flags(24), kTagPresent | kTagSecondValue);
    // Empty values are not stored.
    EXPECT_EQ(put(t, "Title", ""), 0u);
    EXPECT_EQ(t.text(kTagTitle), nullptr);
    // Slots 23-63 hold 41 fields; the 42nd is dropped.
    TagSet full;
    for (int i = 0; i < 41; ++i) EXPECT_GT(put(full, ("X" + std::to_string(i)).c_str(), "v"), 0u);
    EXPECT_EQ(put(full, "ONEMORE", "v"), 0u);
    EXPECT_EQ(full.otherCount(), 41u);
}

TEST(TagSet, NamesForVorbisComments) {
    TagSet t;
    EXPECT_EQ(t.key(kTagYear), "Year");
    EXPECT_EQ(t.key(kTagYear, true), "Date");
    EXPECT_EQ(t.key(kTagTrack, true), "TrackNumber");
    EXPECT_EQ(t.key(kTagTitle, true), "Title");
    EXPECT_EQ(t.key(40), "");
}

TEST(TagSet, TextsBecomeUtf8) {
    struct Row {
        TagEncoding enc;
        std::string bytes;
        std::string utf8;
    } rows[] = {
        {TagEncoding::Latin1, "Caf\xE9", "Caf\xC3\xA9"},
        {TagEncoding::Utf16Bom,
         std::string("\xFF\xFE"
                     "C\0\xE9\0",
                     6),
         "C\xC3\xA9"},
        {TagEncoding::Utf16Bom, std::string("\xFE\xFF\0C\0\xE9", 6), "C\xC3\xA9"},
        {TagEncoding::Utf16Be, std::string("\x65\xE5\x67\x2C", 4), "\xE6\x97\xA5\xE6\x9C\xAC"},
        {TagEncoding::Utf16Be, std::string("\xD8\x3D\xDE\x00", 4), "\xF0\x9F\x98\x80"},  // a surrogate pair
        {TagEncoding::Utf8, "\xE6\x97\xA5\xE6\x9C\xAC", "\xE6\x97\xA5\xE6\x9C\xAC"},
        {TagEncoding::Utf8, "stops\0here", "stops"},
        {TagEncoding::Utf8, "\xFF\xFEnot utf-8 kept as it is", "\xFF\xFEnot utf-8 kept as it is"},
    };
    for (const Row& r : rows) EXPECT_EQ(tagTextToUtf8(r.bytes.data(), r.bytes.size(), r.enc), r.utf8);
    EXPECT_EQ(tagTextToUtf8("stops\0here", 10, TagEncoding::Utf8), "stops");
}

}  // namespace
}  // namespace velmora
