#include "convert/conversionSettings.h"

#include <algorithm>

#include "resources/stringIds.h"
#include "resources/strings.h"
#include "resources/text.h"
#include "shell/settings.h"

namespace velmora {
namespace {

// By codec index (the dialog's order).
constexpr AudioFormat kCodecFormats[kCodecCount] = {AudioFormat::Ape, AudioFormat::Flac, AudioFormat::Mp3,
                                                    AudioFormat::Wav, AudioFormat::WavPack};

bool isMp3Bitrate(int kbps) {
    return std::find(std::begin(kMp3Bitrates), std::end(kMp3Bitrates), kbps) != std::end(kMp3Bitrates);
}

}  // namespace

const CodecInfo& codecInfo(int index) { return *audioFormatInfo(kCodecFormats[std::clamp(index, 0, kCodecCount - 1)]); }

int codecOfFormat(AudioFormat format) {
    for (int i = 0; i < kCodecCount; ++i)
        if (kCodecFormats[i] == format) return i;
    return -1;
}

int codecOfName(std::string_view name) {
    if (name.starts_with('.')) name.remove_prefix(1);
    for (int i = 0; i < kCodecCount; ++i)
        if (equalNoCase(name, codecInfo(i).extension.substr(1))) return i;
    return -1;
}

CodecTable codecTable() {
    CodecTable table;
    for (int i = 0; i < kCodecCount; ++i) table[static_cast<std::size_t>(i)] = codecInfo(i);
    return table;
}

bool codecAvailable(const CodecInfo& c) {
    return c.writable && c.ops.openWrite && c.ops.writeBlock && c.ops.closeWrite;
}

int firstAvailableCodec(const CodecTable& codecs, int preferred) {
    if (preferred >= 0 && preferred < kCodecCount && codecAvailable(codecs[static_cast<std::size_t>(preferred)]))
        return preferred;
    for (int i = 0; i < kCodecCount; ++i)
        if (codecAvailable(codecs[static_cast<std::size_t>(i)])) return i;
    return -1;
}

unsigned levelText(const CodecInfo& c, int level) {
    if (!c.hasLevels() || level < 0 || level > c.levelMax) return 0;
    return c.firstLevelText + static_cast<unsigned>(level);
}

unsigned mp3ModeShortText(int mode) { return sid::ConvertCBR + static_cast<unsigned>(std::clamp(mode, 0, 2)); }
unsigned mp3ModeLongText(int mode) {
    return sid::ConvertConstantBitrate + static_cast<unsigned>(std::clamp(mode, 0, 2));
}
unsigned mp3ChannelText(int channel) { return sid::ConvertStereo + static_cast<unsigned>(std::clamp(channel, 0, 2)); }
unsigned mp3BitrateText(int index) {
    return sid::Mp3Bitrate320 +
           static_cast<unsigned>(std::clamp(index, 0, static_cast<int>(std::size(kMp3Bitrates)) - 1));
}

int mp3BitrateOfText(std::string_view text) {
    int kbps = 0;
    for (std::size_t i = 0; i < text.size() && text[i] >= '0' && text[i] <= '9' && kbps < 100000; ++i)
        kbps = kbps * 10 + (text[i] - '0');
    return kbps;
}

std::string mp3Summary(const CodecSettings& mp3) {
    std::string text(stringText(mp3ModeShortText(mp3.mp3Mode())));
    if (mp3.mp3Mode() != kMp3Vbr) {
        text += stringText(sid::ConvertBitrateSeparator);
        text += std::to_string(mp3.mp3Bitrate()) + "k";
    }
    return text;
}

void readConversionSettings(const SettingsFile& file, ConversionSettings& s) {
    s.codec = file.readInteger(kSectionCommon, kKeyCodec, 0, kCodecCount - 1, 0);
    s.outputFolder = file.readString(kSectionConversion, kKeyOutDir);
    s.useOutputFolder = !s.outputFolder.empty() && file.readInteger(kSectionConversion, kKeyUseOutDir, 0, 1, 0) == 1;
    for (int i = 0; i < kCodecCount; ++i) {
        const CodecInfo& c = codecInfo(i);
        s.codecs[i] = {};
        if (c.hasLevels())
            s.codecs[i].setLevel(file.readInteger(c.settingsSection, kKeyLevel, 0, c.levelMax, c.levelDefault));
    }
    const std::string_view mp3 = codecInfo(kCodecMp3).settingsSection;
    int bitrate = file.readInteger(mp3, kKeyBitrate, 0, 320, kMp3DefaultBitrate);
    if (!isMp3Bitrate(bitrate)) bitrate = kMp3DefaultBitrate;
    const unsigned mode = static_cast<unsigned>(file.readInteger(mp3, kKeyMode, 0, 2, 0));
    const unsigned channel = static_cast<unsigned>(file.readInteger(mp3, kKeyChannel, 0, 2, 0));
    const unsigned flags = static_cast<unsigned>(file.readInteger(mp3, kKeyFlags, 0, 255, 0));
    CodecSettings& m = s.codecs[kCodecMp3];
    m.word1 = static_cast<std::uint32_t>(bitrate) | (flags << 16);
    m.word2 = (m.word2 & 0xFF) | (mode << 8) | (channel << 16);
    s.writeId3v1 = (flags & kMp3WriteId3v1) != 0;
}

bool saveConversionSettings(SettingsFile& file, const ConversionSettings& s) {
    bool ok = file.writeInteger(kSectionCommon, kKeyCodec, s.codec);
    if (s.useOutputFolder) ok = file.writeString(kSectionConversion, kKeyOutDir, s.outputFolder) && ok;
    ok = file.writeInteger(kSectionConversion, kKeyUseOutDir, s.useOutputFolder ? 1 : 0) && ok;
    const CodecInfo& c = codecInfo(s.codec);
    const CodecSettings& w = s.codecs[std::clamp(s.codec, 0, kCodecCount - 1)];
    if (c.hasLevels()) ok = file.writeInteger(c.settingsSection, kKeyLevel, w.level()) && ok;
    if (s.codec == kCodecMp3) {
        unsigned flags = w.mp3Flags() & 0xFF;
        flags = s.writeId3v1 ? (flags | kMp3WriteId3v1) : (flags & ~static_cast<unsigned>(kMp3WriteId3v1));
        ok = file.writeInteger(c.settingsSection, kKeyBitrate, w.mp3Bitrate()) && ok;
        ok = file.writeInteger(c.settingsSection, kKeyMode, w.mp3Mode()) && ok;
        ok = file.writeInteger(c.settingsSection, kKeyChannel, w.mp3Channel()) && ok;
        ok = file.writeInteger(c.settingsSection, kKeyFlags, flags) && ok;
    }
    return ok;
}

}  // namespace velmora
