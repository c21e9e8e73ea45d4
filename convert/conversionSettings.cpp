#include "convert/conversionSettings.h"

#include <algorithm>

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
