#include "audio/tags/endTags.h"

#include <cstring>
#include <new>
#include <string>

#include "audio/bytes.h"
#include "audio/tags/id3v2.h"
#include "audio/tags/streamTags.h"
#include "resources/text.h"

namespace velmora {
namespace {

constexpr char kApeMagic[8] = {'A', 'P', 'E', 'T', 'A', 'G', 'E', 'X'};
constexpr std::uint32_t kApeVersion = 2000;
constexpr std::uint32_t kApeReservedFlags = 0x3FFFFFF8u;  // bits 3..29

constexpr const char* kGenres[148] = {
    "Blues",
    "Classic Rock",
    "Country",
    "Dance",
    "Disco",
    "Funk",
    "Grunge",
    "Hip-Hop",
    "Jazz",
    "Metal",
    "New Age",
    "Oldies",
    "Other",
    "Pop",
    "R&B",
    "Rap",
    "Reggae",
    "Rock",
    "Techno",
    "Industrial",
    "Alternative",
    "Ska",
    "Death Metal",
    "Pranks",
    "Soundtrack",
    "Euro-Techno",
    "Ambient",
    "Trip-Hop",
    "Vocal",
    "Jazz+Funk",
    "Fusion",
    "Trance",
    "Classical",
    "Instrumental",
    "Acid",
    "House",
    "Game",
    "Sound Clip",
    "Gospel",
    "Noise",
    "Alternative Rock",
    "Bass",
    "Soul",
    "Punk",
    "Space",
    "Meditative",
    "Instrumental Pop",
    "Instrumental Rock",
    "Ethnic",
    "Gothic",
    "Darkwave",
    "Techno-Industrial",
    "Electronic",
    "Pop-Folk",
    "Eurodance",
    "Dream",
    "Southern Rock",
    "Comedy",
    "Cult",
    "Gangsta",
    "Top 40",
    "Christian Rap",
    "Pop/Funk",
    "Jungle",
    "Native US",
    "Cabaret",
    "New Wave",
    "Psychedelic",
    "Rave",
    "Showtunes",
    "Trailer",
    "Lo-Fi",
    "Tribal",
    "Acid Punk",
    "Acid Jazz",
    "Polka",
    "Retro",
    "Musical",
    "Rock & Roll",
    "Hard Rock",
    "Folk",
    "Folk-Rock",
    "National Folk",
    "Swing",
    "Fast Fusion",
    "Bebob",
    "Latin",
    "Revival",
    "Celtic",
    "Bluegrass",
    "Avantgarde",
    "Gothic Rock",
    "Progressive Rock",
    "Psychedelic Rock",
    "Symphonic Rock",
    "Slow Rock",
    "Big Band",
    "Chorus",
    "Easy Listening",
    "Acoustic",
    "Humour",
    "Speech",
    "Chanson",
    "Opera",
    "Chamber Music",
    "Sonata",
    "Symphony",
    "Booty Bass",
    "Primus",
    "Porn Groove",
    "Satire",
    "Slow Jam",
    "Club",
    "Tango",
    "Samba",
    "Folklore",
    "Ballad",
    "Power Ballad",
    "Rhythmic Soul",
    "Freestyle",
    "Duet",
    "Punk Rock",
    "Drum Solo",
    "A Cappella",
    "Euro-House",
    "Dance Hall",
    "Goa",
    "Drum & Bass",
    "Club-House",
    "Hardcore",
    "Terror",
    "Indie",
    "BritPop",
    "Negerpunk",
    "Polsk Punk",
    "Beat",
    "Christian Gangsta",
    "Heavy Metal",
    "Black Metal",
    "Crossover",
    "Contemporary Christian",
    "Christian Rock",
    "Merengue",
    "Salsa",
    "Thrash Metal",
    "Anime",
    "JPop",
    "SynthPop",
};

void putLe32(std::vector<std::uint8_t>& out, std::uint32_t v) { appendLe(out, v, 4); }

// An ID3v1 text field: the bytes up to the first NUL, blanks at the end dropped (the format
// pads with either).
void storeId3Field(TagSet& tags, unsigned slot, const std::uint8_t* p, std::size_t size) {
    std::size_t n = 0;
    while (n < size && p[n] != 0) ++n;
    while (n > 0 && p[n - 1] == ' ') --n;
    if (n > 0) tags.store(static_cast<int>(slot), {}, p, n, TagEncoding::Latin1);
}

void putApeFrame(std::vector<std::uint8_t>& out, std::uint32_t size, std::uint32_t items, std::uint32_t flags) {
    out.insert(out.end(), kApeMagic, kApeMagic + 8);
    putLe32(out, kApeVersion);
    putLe32(out, size);
    putLe32(out, items);
    putLe32(out, flags);
    out.insert(out.end(), 8, 0);
}

// Up to `limit` characters of a text in Latin-1, "?" for any other character.
void putLatin1(std::uint8_t* field, std::size_t limit, const char* text) {
    if (!text) return;
    std::size_t n = 0;
    for (char32_t c : utf8CodePoints(text)) {
        if (n == limit) break;
        field[n++] = c <= 0xFF ? static_cast<std::uint8_t>(c) : '?';
    }
}

}  // namespace

bool parseApeTagFooter(const std::uint8_t* bytes, ApeTagFooter& footer) {
    ByteReader r(bytes, kApeTagFooterSize);
    if (!r.expect(std::string_view(kApeMagic, 8))) return false;
    footer.version = r.u32le();
    footer.size = r.u32le();
    footer.items = r.u32le();
    footer.flags = r.u32le();
    return footer.version == kApeVersion && !(footer.flags & kApeReservedFlags) && footer.items > 0 &&
           footer.size >= kApeTagFooterSize && (footer.size - kApeTagFooterSize) / 8 >= footer.items;
}

void parseApeTagItems(const std::uint8_t* body, std::size_t size, std::uint32_t items, TagSet& tags) {
    ByteReader r(body, size);
    for (std::uint32_t i = 0; i < items && r.left() >= 9; ++i) {
        const std::uint32_t length = r.u32le();
        const std::uint32_t itemFlags = r.u32le();
        const std::uint8_t* key = r.here();
        std::size_t keyLength = 0;
        while (keyLength < r.left() && key[keyLength] != 0) ++keyLength;
        if (keyLength == 0 || keyLength >= r.left()) return;  // no key, or it runs off the tag
        r.skip(keyLength + 1);
        const std::uint8_t* value = r.bytes(length);
        if (!value) return;
        if (((itemFlags >> 1) & 3) == 0 && length > 0)
            tags.store(kTagSlotByKey, std::string_view(reinterpret_cast<const char*>(key), keyLength), value, length,
                       TagEncoding::Utf8);
    }
}

const char* id3v1GenreName(unsigned genre) { return genre < 128 ? kGenres[genre] : nullptr; }

int id3v1GenreNumber(const char* name) {
    if (!name) return -1;
    for (int i = 0; i < 148; ++i)
        if (compareNoCase(name, kGenres[i]) == 0) return i;
    return -1;
}

void parseId3v1(const std::uint8_t* bytes, TagSet& tags) {
    storeId3Field(tags, kTagTitle, bytes + 3, 30);
    storeId3Field(tags, kTagArtist, bytes + 33, 30);
    storeId3Field(tags, kTagAlbum, bytes + 63, 30);
    storeId3Field(tags, kTagYear, bytes + 93, 4);
    const unsigned track = bytes[126];
    if (track >= 1 && track <= 99) {
        const std::string text = std::to_string(track);
        tags.store(kTagTrack, {}, text.data(), text.size(), TagEncoding::Latin1);
    }
    if (const char* genre = id3v1GenreName(bytes[127]))
        tags.store(kTagGenre, {}, genre, std::strlen(genre), TagEncoding::Latin1);
}

bool buildId3v1(const TagSet& tags, std::uint8_t out[kId3v1Size]) {
    const char* title = tags.text(kTagTitle);
    if (!title || !*title) return false;
    std::memset(out, 0, kId3v1Size);
    std::memcpy(out, "TAG", 3);
    putLatin1(out + 3, 29, title);
    putLatin1(out + 33, 29, tags.text(kTagArtist));
    putLatin1(out + 63, 29, tags.text(kTagAlbum));
    putLatin1(out + 93, 4, tags.text(kTagYear));
    // bytes 97..124: empty comment and the zero that marks version 1.1
    unsigned track = 0;
    if (const char* t = tags.text(kTagTrack)) {
        const ParsedNumber n = parseNumber(t);
        if (n.used > 0 && n.value > 0) track = n.value > 255 ? 255 : static_cast<unsigned>(n.value);
    }
    out[126] = static_cast<std::uint8_t>(track);
    const char* genre = tags.text(kTagGenre);
    const int number = genre ? id3v1GenreNumber(genre) : -1;
    out[127] = number < 0 ? 255 : static_cast<std::uint8_t>(number);
    return true;
}

AudioResult readTagsAtEnd(StreamFile& side, unsigned flags) {
    AudioStream& stream = *side.owner;
    stream.tagBytesEnd = 0;
    const std::int64_t fileSize = side.file->size;
    const std::int64_t room = fileSize - stream.tagBytesStart;  // what a tag at the end may take
    if (room < static_cast<std::int64_t>(kApeTagFooterSize)) return side.result;

    std::uint8_t tail[kApeTagFooterSize + kId3v1Size];
    AudioResult r = sideSeek(side, fileSize - static_cast<std::int64_t>(kApeTagFooterSize), 0);
    if (r == AudioResult::Ok) r = sideRead(side, tail, kApeTagFooterSize);
    if (r != AudioResult::Ok) return r;
    const std::uint8_t* footerBytes = nullptr;
    bool id3 = false;
    if (std::memcmp(tail, kApeMagic, 8) == 0) {
        footerBytes = tail;
    } else if (room >= static_cast<std::int64_t>(kId3v1Size)) {
        const std::size_t want = room >= static_cast<std::int64_t>(sizeof tail) ? sizeof tail : kId3v1Size;
        r = sideSeek(side, fileSize - static_cast<std::int64_t>(want), 0);
        if (r == AudioResult::Ok) r = sideRead(side, tail + sizeof tail - want, want);
        if (r != AudioResult::Ok) return r;
        id3 = std::memcmp(tail + kApeTagFooterSize, "TAG", 3) == 0;
        if (id3 && want == sizeof tail && std::memcmp(tail, kApeMagic, 8) == 0) footerBytes = tail;
    }
    if (id3) stream.tagBytesEnd = kId3v1Size;

    ApeTagFooter footer;
    bool ape = false;
    if (footerBytes && parseApeTagFooter(footerBytes, footer)) {
        const std::int64_t whole = std::int64_t{footer.size} + ((footer.flags & kApeTagHasHeader) ? 32 : 0);
        ape = whole + stream.tagBytesEnd <= room;
    }
    if (ape) {
        const std::uint32_t header = (footer.flags & kApeTagHasHeader) ? 32 : 0;
        const std::int64_t tagStart = fileSize - stream.tagBytesEnd - footer.size - header;
        stream.tagBytesEnd += footer.size + header;
        if (flags & 3) {
            std::vector<std::uint8_t> bytes;
            if (!withMemory([&] { bytes.resize(std::size_t{footer.size} + header); }))
                return sideFail(side, AudioResult::NoMemory);
            r = sideSeek(side, tagStart, 0);
            if (r == AudioResult::Ok) r = sideRead(side, bytes.data(), bytes.size());
            if (r != AudioResult::Ok) return r;
            if (flags & kOpenReadTags) {
                bool headerOk = true;
                if (header) {
                    // The header repeats the footer but for its own flag.
                    std::uint8_t expect[kApeTagFooterSize];
                    std::memcpy(expect, footerBytes, sizeof expect);
                    expect[23] |= 0x20;
                    headerOk = std::memcmp(bytes.data(), expect, sizeof expect) == 0;
                }
                TagSet* tags = streamTagSet(stream);
                if (!tags) return sideFail(side, AudioResult::NoMemory);
                if (headerOk)
                    parseApeTagItems(bytes.data() + header, footer.size - kApeTagFooterSize, footer.items, *tags);
                stream.tagSize = static_cast<std::uint32_t>(tags->blockSize());
            }
        }
    } else if (id3 && (flags & kOpenReadTags) && (!stream.tags || stream.tags->empty())) {
        TagSet* tags = streamTagSet(stream);
        if (!tags) return sideFail(side, AudioResult::NoMemory);
        parseId3v1(tail + kApeTagFooterSize, *tags);
        stream.tagSize = static_cast<std::uint32_t>(tags->blockSize());
    }
    return side.result;
}

std::vector<std::uint8_t> buildApeTag(const TagSet* tags) {
    std::vector<std::uint8_t> items;
    std::uint32_t count = 0;
    if (tags) {
        for (unsigned slot = 1; slot < kTagSlots; ++slot) {
            const char* text = tags->text(slot);
            if (!text || !*text) continue;
            const std::string_view key = tags->key(slot);
            if (key.empty()) continue;
            const std::size_t length = std::strlen(text);
            putLe32(items, static_cast<std::uint32_t>(length));
            putLe32(items, 0);
            items.insert(items.end(), key.begin(), key.end());
            items.push_back(0);
            items.insert(items.end(), text, text + length);
            ++count;
        }
    }
    std::vector<std::uint8_t> out;
    if (count == 0) return out;
    const auto size = static_cast<std::uint32_t>(items.size() + kApeTagFooterSize);
    putApeFrame(out, size, count, kApeTagHasHeader | kApeTagIsHeader);
    out.insert(out.end(), items.begin(), items.end());
    putApeFrame(out, size, count, kApeTagHasHeader);
    return out;
}

}  // namespace velmora
