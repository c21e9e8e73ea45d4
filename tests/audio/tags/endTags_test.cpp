// Tags at the end of a file: APEv2 and ID3v1 found, counted and read; malformed ones ignored.
#include "audio/tags/endTags.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "audio/tags/streamTags.h"
#include "tests/audio/fixtures.h"

namespace velmora {
namespace {

using testing::Bytes;
using testing::ScratchDir;

struct EndTags {
    AudioResult result = AudioResult::Ok;
    std::uint32_t bytes = 0;
    TagSet tags;
    bool haveTags = false;
};

// Reads the tags at the end of `file` as a format reader does when it opens a file.
EndTags readEnd(const Bytes& file, unsigned flags = kOpenReadTags) {
    ScratchDir dir;
    testing::writeFile(dir / "f.bin", file);
    AudioStream stream;
    StreamFile side;
    side.owner = &stream;
    EndTags out;
    if (openSideFile(side, dir / "f.bin", false, {}) == AudioResult::Ok) out.result = readTagsAtEnd(side, flags);
    closeSideFile(side);
    out.bytes = stream.tagBytesEnd;
    if (stream.tags) {
        out.haveTags = true;
        out.tags = *stream.tags;
        stream.releaseTags(stream);
    }
    return out;
}

Bytes item(const std::string& key, const std::string& value, std::uint32_t flags = 0) {
    Bytes b(8);
    testing::put32(b, 0, static_cast<std::uint32_t>(value.size()));
    testing::put32(b, 4, flags);
    b.insert(b.end(), key.begin(), key.end());
    b.push_back(0);
    b.insert(b.end(), value.begin(), value.end());
    return b;
}

Bytes apeFrame(std::uint32_t size, std::uint32_t items, std::uint32_t flags, std::uint32_t version = 2000) {
    Bytes b(32, 0);
    std::memcpy(b.data(), "APETAGEX", 8);
    testing::put32(b, 8, version);
    testing::put32(b, 12, size);
    testing::put32(b, 16, items);
    testing::put32(b, 20, flags);
    return b;
}

// A tag with header and footer around the given items.
Bytes apeTag(const std::vector<Bytes>& items, bool header = true) {
    Bytes body;
    for (const Bytes& i : items) body.insert(body.end(), i.begin(), i.end());
    const auto size = static_cast<std::uint32_t>(body.size() + 32);
    const auto count = static_cast<std::uint32_t>(items.size());
    Bytes t;
    if (header) t = apeFrame(size, count, kApeTagHasHeader | kApeTagIsHeader);
    t.insert(t.end(), body.begin(), body.end());
    const Bytes f = apeFrame(size, count, header ? kApeTagHasHeader : 0);
    t.insert(t.end(), f.begin(), f.end());
    return t;
}

Bytes id3v1(const std::string& title, const std::string& artist, std::uint8_t track, std::uint8_t genre) {
    Bytes b(128, 0);
    std::memcpy(b.data(), "TAG", 3);
    std::memcpy(b.data() + 3, title.data(), std::min<std::size_t>(30, title.size()));
    std::memcpy(b.data() + 33, artist.data(), std::min<std::size_t>(30, artist.size()));
    std::memcpy(b.data() + 93, "1999", 4);
    b[126] = track;
    b[127] = genre;
    return b;
}

Bytes withAudio(const Bytes& tail) {
    Bytes f = testing::patternBytes(500);
    f.insert(f.end(), tail.begin(), tail.end());
    return f;
}

std::string text(const TagSet& t, unsigned slot) { return t.text(slot) ? t.text(slot) : "(none)"; }

TEST(EndTags, ApeTagBeforeId3v1CountsBothAndReadsOnlyTheApeFields) {
    const Bytes ape = apeTag({item("Artist", "Ape Artist"), item("Title", "Ape Title")});
    Bytes tail = ape;
    const Bytes v1 = id3v1("V1 Title", "V1 Artist", 3, 17);
    tail.insert(tail.end(), v1.begin(), v1.end());
    const EndTags r = readEnd(withAudio(tail));
    EXPECT_EQ(r.result, AudioResult::Ok);
    EXPECT_EQ(r.bytes, ape.size() + 128);
    EXPECT_EQ(text(r.tags, kTagArtist), "Ape Artist");
    EXPECT_EQ(text(r.tags, kTagTitle), "Ape Title");
    EXPECT_EQ(r.tags.text(kTagGenre), nullptr);
    EXPECT_EQ(r.tags.text(kTagTrack), nullptr);
}

TEST(EndTags, CountsWithoutReadingWhenTagsAreNotAsked) {
    const Bytes ape = apeTag({item("Artist", "A")}, false);
    const EndTags r = readEnd(withAudio(ape), 0);
    EXPECT_EQ(r.bytes, ape.size());
    EXPECT_FALSE(r.haveTags);
}

TEST(EndTags, Id3v1AloneGivesItsFields) {
    const EndTags r = readEnd(withAudio(id3v1("Song  ", "Band", 7, 17)));
    EXPECT_EQ(r.bytes, 128u);
    EXPECT_EQ(text(r.tags, kTagTitle), "Song");
    EXPECT_EQ(text(r.tags, kTagArtist), "Band");
    EXPECT_EQ(text(r.tags, kTagYear), "1999");
    EXPECT_EQ(text(r.tags, kTagTrack), "7");
    EXPECT_EQ(text(r.tags, kTagGenre), "Rock");

    const EndTags none = readEnd(withAudio(id3v1("Song", "Band", 0, 128)));
    EXPECT_EQ(none.tags.text(kTagTrack), nullptr);
    EXPECT_EQ(none.tags.text(kTagGenre), nullptr);
    EXPECT_EQ(text(none.tags, kTagTitle), "Song");
}

TEST(EndTags, KeysGoWhereTheTagSetPutsThem) {
    const EndTags r =
        readEnd(withAudio(apeTag({item("Artist", "First"), item("Album Artist", "Loose"), item("ARTIST", "Second"),
                                  item("MUSICBRAINZ_TRACKID", "x-1"), item("Cover", "binary", 2)})));
    EXPECT_EQ(text(r.tags, kTagArtist), "First");
    EXPECT_EQ(r.tags.text(kTagAlbumArtist), nullptr);
    bool second = false, loose = false, id = false, cover = false;
    for (unsigned s = kTagKnownSlots; s < kTagSlots; ++s) {
        if (!r.tags.text(s)) continue;
        const std::string value = r.tags.text(s);
        second |= value == "Second" && (r.tags.flags(s) & kTagSecondValue);
        loose |= value == "Loose" && r.tags.key(s) == "Album Artist";
        id |= value == "x-1" && r.tags.key(s) == "MUSICBRAINZ_TRACKID";
        cover |= value == "binary";
    }
    EXPECT_TRUE(second);
    EXPECT_TRUE(loose);
    EXPECT_TRUE(id);
    EXPECT_FALSE(cover);  // not a text item
}

TEST(EndTags, MalformedTagsAreIgnoredWithoutFailure) {
    const Bytes good = apeTag({item("Artist", "A"), item("Title", "T")});
    struct Case {
        const char* what;
        Bytes tail;
        std::uint32_t bytes;  // expected tag bytes at the end
        bool artist;          // the first item read
    };
    Bytes tooBig = good;
    testing::put32(tooBig, tooBig.size() - 20, 100000);
    Bytes version = good;
    testing::put32(version, version.size() - 24, 1000);
    Bytes reserved = good;
    testing::put32(reserved, reserved.size() - 12, kApeTagHasHeader | 0x100);
    Bytes noItems = good;
    testing::put32(noItems, noItems.size() - 16, 0);
    Bytes badHeader = good;
    badHeader[12] ^= 1;  // the header's size disagrees with the footer's
    Bytes runsOff = apeTag({item("Artist", "A"), item("Title", "T")});
    testing::put32(runsOff, 32 + 8 + 7 + 1, 5000);  // the second item's length
    Bytes noKey = apeTag({item("Artist", "A"), item("", "T")});
    const Case cases[] = {
        {"size beyond the file", tooBig, 0, false},
        {"version 1000", version, 0, false},
        {"reserved flag", reserved, 0, false},
        {"no items", noItems, 0, false},
        {"header differs", badHeader, static_cast<std::uint32_t>(good.size()), false},
        {"item runs off", runsOff, static_cast<std::uint32_t>(good.size()), true},
        {"item without key", noKey, static_cast<std::uint32_t>(noKey.size()), true},
    };
    for (const Case& c : cases) {
        const EndTags r = readEnd(withAudio(c.tail));
        EXPECT_EQ(r.result, AudioResult::Ok) << c.what;
        EXPECT_EQ(r.bytes, c.bytes) << c.what;
        EXPECT_EQ(r.tags.text(kTagArtist) != nullptr, c.artist) << c.what;
        EXPECT_EQ(r.tags.text(kTagTitle), nullptr) << c.what;
    }
    // Files too short to hold a footer have no tag.
    for (std::size_t n : {0, 5, 31, 127}) EXPECT_EQ(readEnd(Bytes(n, 'A')).bytes, 0u) << n;
}

TEST(EndTags, WrittenTagReadsBack) {
    TagSet tags;
    const std::string artist = "Ärtist ☃", title = "Title", custom = "value";
    tags.store(kTagVendor, {}, "vendor", 6, TagEncoding::Latin1);
    tags.store(kTagArtist, {}, artist.data(), artist.size(), TagEncoding::Utf8);
    tags.store(kTagTitle, {}, title.data(), title.size(), TagEncoding::Utf8);
    tags.store(kTagSlotByKey, "CUSTOM KEY", custom.data(), custom.size(), TagEncoding::Utf8);
    const Bytes tag = buildApeTag(&tags);
    ASSERT_FALSE(tag.empty());
    EXPECT_EQ(std::memcmp(tag.data(), "APETAGEX", 8), 0);
    const EndTags r = readEnd(withAudio(tag));
    EXPECT_EQ(r.bytes, tag.size());
    EXPECT_EQ(text(r.tags, kTagArtist), artist);
    EXPECT_EQ(text(r.tags, kTagTitle), title);
    EXPECT_EQ(r.tags.text(kTagVendor), nullptr);
    EXPECT_EQ(text(r.tags, kTagKnownSlots), custom);
    EXPECT_EQ(r.tags.key(kTagKnownSlots), "CUSTOM KEY");

    TagSet vendorOnly;
    vendorOnly.store(kTagVendor, {}, "vendor", 6, TagEncoding::Latin1);
    EXPECT_TRUE(buildApeTag(&vendorOnly).empty());
    EXPECT_TRUE(buildApeTag(nullptr).empty());
}

TEST(EndTags, GenreNames) {
    EXPECT_STREQ(id3v1GenreName(0), "Blues");
    EXPECT_STREQ(id3v1GenreName(127), "Drum & Bass");
    EXPECT_EQ(id3v1GenreName(128), nullptr);
    EXPECT_EQ(id3v1GenreNumber("synthpop"), 147);
    EXPECT_EQ(id3v1GenreNumber("No Such"), -1);
}

}  // namespace
}  // namespace velmora
