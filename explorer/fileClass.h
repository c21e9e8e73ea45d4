#pragma once
// File classes: what a file is, decided by its extension alone. The class picks the viewer of the
// text pane and which tools accept the file.
#include <string_view>

#include "audio/stream.h"

namespace velmora {

enum FileClass : int {
    kClassUnknown = 0,
    kClassWav = 2,
    kClassApe = 3,
    kClassApl = 4,  // Monkey's Audio image link
    kClassFlac = 5,
    kClassWavPack = 6,
    kClassMp2 = 7,
    kClassMp3 = 8,
    kClassBmp = 9,
    kClassGif = 10,
    kClassJpg = 11,
    kClassIco = 12,
    kClassCur = 13,
    kClassEmf = 14,
    kClassWmf = 15,
    kClassPng = 16,
    kClassTiff = 17,
    kClassIfo = 18,  // disc image markers
    kClassIso = 19,
    kClassLog = 20,
};

inline constexpr bool isAudioClass(int c) { return c >= kClassWav && c <= kClassMp3; }
inline constexpr bool isImageClass(int c) { return c >= kClassBmp && c <= kClassTiff; }

// 0 or 2-20. The extension runs from the last point of the name to its end; folded compare.
int classOf(std::string_view name);
// 0 or 2-8: only the audio rows.
int audioClassOf(std::string_view name);
// What log discovery looks at: 20 for logs, 2-6 for tracks, 18 and 19 for image markers, else 0.
int discoveryClassOf(std::string_view name);
// ".wav" ... ".log" for classes 2-20, else an empty view.
std::string_view extensionOf(int fileClass);
// The format an audio class is opened as (None for the other classes), and back (0 for None).
AudioFormat audioFormatOfClass(int fileClass);
int classOfAudioFormat(AudioFormat format);

}  // namespace velmora
