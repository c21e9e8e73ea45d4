#pragma once
// Helpers of the window tests: temporary program folders and small files.
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include <atomic>

namespace velmora::test {

inline QByteArray readAll(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    return f.readAll();
}

inline bool writeAll(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
    return f.write(bytes) == bytes.size();
}

// A socket name no other test process uses.
inline QString uniqueInstanceName() {
    static std::atomic<int> counter{0};
    return QStringLiteral("velmora-test-%1-%2-%3")
        .arg(QCoreApplication::applicationPid())
        .arg(counter++)
        .arg(QDateTime::currentMSecsSinceEpoch());
}

}  // namespace velmora::test
