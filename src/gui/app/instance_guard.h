#pragma once
// InstanceGuard: one window per configuration folder. The window that runs
// listens on a local socket named after the user and the folder; a later start
// finds it there, hands over its store links and ends. Only a socket that
// answers counts: one a killed window left behind is removed and taken over,
// so a crash never blocks the next start. A short lock file orders two starts
// at the same moment; it is held only while one of them decides.
// Window's thread only.
#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>

class QLocalServer;
class QLocalSocket;

namespace veltrano {

class InstanceGuard : public QObject {
    Q_OBJECT
public:
    enum class Role {
        Primary,     // this start opens the window (error() may still say why it is unguarded)
        HandedOver,  // the running window took the links: end with status 0
        Failed,      // a window runs but did not take them: error() says so
    };
    static constexpr int CONNECT_WAIT_MS = 1000;
    static constexpr int ANSWER_WAIT_MS = 10000;
    static constexpr int LOCK_WAIT_MS = 10000;
    // Bounds what a client may send: a message is one line of JSON.
    static constexpr qsizetype MAX_MESSAGE_BYTES = 1 << 20;
    static constexpr int MAX_LINKS = 1000;

    // `runtime_dir` empty: the user's runtime folder (private to the user).
    explicit InstanceGuard(const QString& config_folder, const QString& runtime_dir = {}, QObject* parent = nullptr);
    ~InstanceGuard() override;

    // Becomes the folder's window, or hands `links` to the one running.
    Role claim(const QStringList& links);
    bool listening() const;
    QString error() const { return error_; }

    // The socket's name (a path where sockets are files) and the lock's path.
    QString server_name() const { return server_name_; }
    QString lock_path() const { return lock_path_; }

    // One message of the hand-over, and its reading (nullopt-like: ok false when it is not one).
    static QByteArray encode_links(const QStringList& links);
    static QStringList decode_links(const QByteArray& line, bool* ok);

signals:
    // A later start handed these over (possibly none: it only asks to be seen).
    void links_received(const QStringList& links);
    void activation_requested();

private:
    // Connects to a running window; false when none answers the connection.
    bool connect_to_running(QLocalSocket& socket) const;
    Role hand_over(QLocalSocket& socket, const QStringList& links);
    void listen();
    void on_new_connection();

    QString server_name_;
    QString lock_path_;
    QString error_;
    QLocalServer* server_ = nullptr;
};

}  // namespace veltrano
