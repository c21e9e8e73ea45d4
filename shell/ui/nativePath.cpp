#include "shell/ui/nativePath.h"

#include <QFile>
#include <QUrl>

#include <fcntl.h>
#include <unistd.h>

namespace velmora {

QString shownPath(std::string_view path) { return QString::fromUtf8(path.data(), static_cast<qsizetype>(path.size())); }

std::string nativePath(const QString& path) { return QFile::encodeName(path).toStdString(); }

std::string nativePath(const QUrl& url) {
    if (!url.isLocalFile()) return {};
    // QUrl keeps a percent-encoded byte that is no UTF-8 as it came; the decoded QString would not.
    const QByteArray encoded = url.path(QUrl::FullyEncoded).toLatin1();
    return QByteArray::fromPercentEncoding(encoded).toStdString();
}

bool openNativeForReading(QFile& file, const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    if (file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) return true;
    ::close(fd);
    return false;
}

}  // namespace velmora
