#include "shell/ui/singleInstance.h"

#include <QLocalServer>
#include <QLocalSocket>

#include "resources/stringIds.h"
#include "shell/programPath.h"
#include "shell/ui/uiText.h"

namespace velmora {

namespace {
constexpr int kWaitMs = 1000;
const QByteArray kRaiseRequest = QByteArrayLiteral("raise\n");
}  // namespace

SingleInstance::SingleInstance(QString name, QObject* parent) : QObject(parent), name_(std::move(name)) {}

SingleInstance::~SingleInstance() {
    if (server_) server_->close();
}

QString SingleInstance::instanceName() {
    // A full path, so that Qt and the update helper (which has no Qt) find the same socket.
    return toQString(instanceSocketPath(stringText(sid::ProgramClass)));
}

bool SingleInstance::handOver() {
    QLocalSocket socket;
    socket.connectToServer(name_);
    if (!socket.waitForConnected(kWaitMs)) return false;
    socket.write(kRaiseRequest);
    const bool sent = socket.waitForBytesWritten(kWaitMs);
    socket.disconnectFromServer();
    return sent;
}

bool SingleInstance::listen() {
    server_ = new QLocalServer(this);
    // Only this user may talk to the running copy.
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server_->listen(name_)) {
        // A socket left behind by a copy that died: nobody answered handOver(), so take it over.
        QLocalServer::removeServer(name_);
        if (!server_->listen(name_)) return false;
    }
    connect(server_, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* socket = server_->nextPendingConnection()) {
            connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
                if (socket->readAll().contains(kRaiseRequest)) emit activateRequested();
                socket->disconnectFromServer();
            });
            connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
            if (socket->bytesAvailable() > 0) emit socket->readyRead();
        }
    });
    return true;
}

}  // namespace velmora
