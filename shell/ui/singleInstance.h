#pragma once
// One main window per user: the first start listens on a local socket named after the window
// class; a later start finds it, asks it to restore and raise its window, and ends.
#include <QObject>
#include <QString>

class QLocalServer;

namespace velmora {

class SingleInstance : public QObject {
    Q_OBJECT
public:
    // `name` is the socket name, for the program instanceName(): /tmp/VELMORA-<uid>
    // (instanceSocketPath()).
    explicit SingleInstance(QString name, QObject* parent = nullptr);
    ~SingleInstance() override;

    // True when another instance took the request to raise its window.
    bool handOver();
    // Becomes the running instance. False when the socket cannot be made.
    bool listen();

    static QString instanceName();

signals:
    void activateRequested();

private:
    void readRequest();

    QString name_;
    QLocalServer* server_ = nullptr;
};

}  // namespace velmora
