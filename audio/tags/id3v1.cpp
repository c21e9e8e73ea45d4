#include "audio/tags/id3v1.h"

#include <cstring>
#include <string>

#include "audio/tags/id3v2.h"
#include "resources/text.h"

namespace velmora {
namespace {

constexpr std::string_view kGenres[kId3v1GenreCount] = {
    "Blues", "Classic Rock", "Country", "Dance", "Disco", "Funk", "Grunge", "Hip-Hop", "Jazz", "Metal",
    "New Age", "Oldies", "Other", "Pop", "R&B", "Rap", "Reggae", "Rock", "Techno", "Industrial", "Alternative",
    "Ska", "Death Metal", "Pranks", "Soundtrack", "Euro-Techno", "Ambient", "Trip-Hop", "Vocal", "Jazz+Funk",
    "Fusion", "Trance", "Classical", "Instrumental", "Acid", "House", "Game", "Sound Clip", "Gospel", "Noise",
    "Alternative Rock", "Bass", "Soul", "Punk", "Space", "Meditative", "Instrumental Pop", "Instrumental Rock",
    "Ethnic", "Gothic", "Darkwave", "Techno-Industrial", "Electronic", "Pop-Folk", "Eurodance", "Dream",
    "Southern Rock", "Comedy", "Cult", "Gangsta", "Top 40", "Christian Rap", "Pop/Funk", "Jungle", "Native US",
    "Cabaret", "New Wave", "Psychedelic", "Rave", "Showtunes", "Trailer", "Lo-Fi", "Tribal", "Acid Punk",
    "Acid Jazz", "Polka", "Retro", "Musical", "Rock & Roll", "Hard Rock", "Folk", "Folk-Rock", "National Folk",
    "Swing", "Fast Fusion", "Bebob", "Latin", "Revival", "Celtic", "Bluegrass", "Avantgarde", "Gothic Rock",
    "Progressive Rock", "Psychedelic Rock", "Symphonic Rock", "Slow Rock", "Big Band", "Chorus",
    "Easy Listening", "Acoustic", "Humour", "Speech", "Chanson", "Opera", "Chamber Music", "Sonata", "Symphony",
    "Booty Bass", "Primus", "Porn Groove", "Satire", "Slow Jam", "Club", "Tango", "Samba", "Folklore", "Ballad",
    "Power Ballad", "Rhythmic Soul", "Freestyle", "Duet", "Punk Rock", "Drum Solo", "A Cappella", "Euro-House",
    "Dance Hall", "Goa", "Drum & Bass", "Club-House", "Hardcore", "Terror", "Indie", "BritPop", "Negerpunk",
    "Polsk Punk", "Beat", "Christian Gangsta", "Heavy Metal", "Black Metal", "Crossover",
    "Contemporary Christian", "Christian Rock", "Merengue", "Salsa", "Thrash Metal", "Anime", "JPop",
    "SynthPop",
};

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

std::string_view id3v1GenreName(unsigned genre) { return genre < kId3v1GenreCount ? kGenres[genre] : std::string_view(); }

std::uint8_t id3v1GenreNumber(std::string_view name) {
    for (std::size_t i = 0; i < kId3v1GenreCount; ++i)
        if (equalNoCase(name, kGenres[i])) return static_cast<std::uint8_t>(i);
    return 255;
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
    out[127] = genre ? id3v1GenreNumber(genre) : 255;
    return true;
}

}  // namespace velmora
