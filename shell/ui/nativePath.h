#pragma once
// File names as the file system has them. A name on this platform is a string of bytes that is
// usually, but not always, UTF-8 (a disc copied from an old machine, a Latin-1 archive). The
// windows therefore carry every path as its bytes (std::string) and make a QString of it only
// to show it: a QString made from invalid UTF-8 holds U+FFFD instead of the bytes, and a path
// rebuilt from it names a file that does not exist.
#include <QString>
#include <string>
#include <string_view>

class QFile;
class QUrl;

namespace velmora {

// The path as the user sees it: invalid bytes show as U+FFFD. Never turned back into a path.
QString shownPath(std::string_view path);

// A path Qt handed over (a folder dialog's choice, the program's own location) as bytes.
std::string nativePath(const QString& path);

// The bytes of a local file URL's path (a dropped folder): taken from the percent-encoded
// form, so a name that is no UTF-8 comes through whole. Empty for other URLs.
std::string nativePath(const QUrl& url);

// Opens `file` for reading on the bytes of `path` (QFile::open with a name would re-encode it).
bool openNativeForReading(QFile& file, const std::string& path);

}  // namespace velmora
