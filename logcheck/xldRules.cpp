// X Lossless Decoder: the settings block, the track blocks and the signature block after the end line.
#include "logcheck/rules.h"

namespace velmora {

// FIXME: the XLD rules are not written yet; every line goes to the status section.
void xldSettingsLine(LogLine& line, LogCheck& check) { handleStatusLine(false, &line, check); }
void xldTrackLine(LogLine& line, LogCheck& check) { handleStatusLine(false, &line, check); }
void xldMissingSettings(LogCheck&) {}
void xldMissingTrackFields(LogCheck&) {}
bool xldSignatureLine(LogLine&, LogCheck&) { return false; }

}  // namespace velmora
