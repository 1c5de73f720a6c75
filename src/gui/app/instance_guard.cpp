/*
 * Keeps one window per configuration folder. The constructor derives a lock-file path and a
 * local-socket name from the user and a hash of the folder. Under the lock, claim() either listens
 * on that name or hands its links to the window already listening there. The hand-over is one
 * compact JSON line, answered with "ok\n" or "refused\n". The listening side gathers each client's
 * bytes up to the first line break, answers, disconnects and only then emits its signals.
 */
#include "gui/app/instance_guard.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QPointer>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTimer>

#include <memory>

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

namespace veltrano {
namespace {

// The first non-empty of USER, LOGNAME and USERNAME; without any of them, the numeric user id on
// Unix and a fixed word elsewhere.
QString user_name() {
    for (const char* name : {"USER", "LOGNAME", "USERNAME"}) {
        const QString value = qEnvironmentVariable(name);
        if (!value.isEmpty()) return value;
    }
#ifdef Q_OS_UNIX
    return QString::number(::getuid());
#else
    return QStringLiteral("user");
#endif
}

QString instance_key(const QString& config_folder) {
    // The folder is made first, so every start reads the same canonical path.
    QDir().mkpath(config_folder);
    QString folder = QFileInfo(config_folder).canonicalFilePath();
    if (folder.isEmpty()) folder = QDir::cleanPath(QFileInfo(config_folder).absoluteFilePath());
    static const QRegularExpression unsafe(QStringLiteral("[^A-Za-z0-9._-]"));
    QString user = user_name();
    // Any character other than a letter, digit, dot, underscore or hyphen becomes '_', so the key
    // works both as a file name and as a pipe name.
    user.replace(unsafe, QStringLiteral("_"));
    const QByteArray digest = QCryptographicHash::hash(folder.toUtf8(), QCryptographicHash::Sha256).toHex();
    // The key is "veltrano-", then at most 32 characters of the user, '-', and the first 16 hex
    // digits of the SHA-256 of the folder path.
    return QStringLiteral("veltrano-%1-%2").arg(user.left(32), QString::fromLatin1(digest.left(16)));
}

constexpr char ANSWER_TAKEN[] = "ok\n";
constexpr char ANSWER_REFUSED[] = "refused\n";

}  // namespace

InstanceGuard::InstanceGuard(const QString& config_folder, const QString& runtime_dir, QObject* parent)
    : QObject(parent) {
    QString folder = runtime_dir;
    if (folder.isEmpty()) folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (folder.isEmpty()) folder = QDir::tempPath();
    const QString key = instance_key(config_folder);
    lock_path_ = QDir(folder).filePath(key + QStringLiteral(".lock"));
#ifdef Q_OS_WIN
    // Named pipes have one namespace for the machine: the key names the user.
    server_name_ = key;
#else
    // A path in the user's private folder: no one else can take the name first.
    server_name_ = QDir(folder).filePath(key + QStringLiteral(".socket"));
#endif
}

InstanceGuard::~InstanceGuard() = default;

bool InstanceGuard::listening() const { return server_ != nullptr && server_->isListening(); }

InstanceGuard::Role InstanceGuard::claim(const QStringList& links) {
    // Made before the lock's block so that a connected socket outlives it; the lock is released at
    // the block's end, before the hand-over waits for an answer.
    auto socket = std::make_unique<QLocalSocket>();
    {
        QLockFile start_lock(lock_path_);
        // A lock left by a killed start is stale at once (its process is gone);
        // one still held after the wait belongs to a start that hangs.
        if (!start_lock.tryLock(LOCK_WAIT_MS)) {
            error_ = QStringLiteral("Another start of this configuration did not finish; opening the window anyway.");
            listen();
            return Role::Primary;
        }
        // Checking for a running window while holding the lock means two starts at once cannot
        // both find none and both listen.
        if (!connect_to_running(*socket)) {
            listen();
            return Role::Primary;
        }
    }
    return hand_over(*socket, links);
}

bool InstanceGuard::connect_to_running(QLocalSocket& socket) const {
    socket.connectToServer(server_name_);
    return socket.waitForConnected(CONNECT_WAIT_MS);
}

InstanceGuard::Role InstanceGuard::hand_over(QLocalSocket& socket, const QStringList& links) {
    socket.write(encode_links(links));
    // Failed only when the wait timed out with bytes still queued; a write that finished before
    // the wait counts as sent.
    if (!socket.waitForBytesWritten(ANSWER_WAIT_MS) && socket.bytesToWrite() > 0) {
        error_ = QStringLiteral("The running window could not be reached: ") + socket.errorString();
        return Role::Failed;
    }
    QByteArray answer;
    while (!answer.contains('\n') && socket.waitForReadyRead(ANSWER_WAIT_MS)) answer += socket.readAll();
    answer += socket.readAll();
    if (answer.startsWith(ANSWER_TAKEN)) return Role::HandedOver;
    error_ = answer.startsWith(ANSWER_REFUSED)
                 ? QStringLiteral("The running window refused the links.")
                 : QStringLiteral("A window of this configuration is running but did not answer.");
    return Role::Failed;
}

void InstanceGuard::listen() {
    server_ = new QLocalServer(this);
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    connect(server_, &QLocalServer::newConnection, this, &InstanceGuard::on_new_connection);
    // Under the start lock nothing answered on the name: what is there was left by a killed window.
    QLocalServer::removeServer(server_name_);
    if (!server_->listen(server_name_)) {
        error_ = QStringLiteral("Other starts cannot find this window: ") + server_->errorString();
    }
}

void InstanceGuard::on_new_connection() {
    while (QLocalSocket* client = server_->nextPendingConnection()) {
        // With the guard as parent, a client still open is deleted along with the guard; a
        // disconnect deletes it earlier.
        client->setParent(this);
        connect(client, &QLocalSocket::disconnected, client, &QObject::deleteLater);
        // A client that never finishes its line is dropped.
        QPointer<QLocalSocket> guarded(client);
        QTimer::singleShot(ANSWER_WAIT_MS, this, [guarded] {
            // The QPointer is null once the client has been deleted, so the timer does not touch a
            // freed socket.
            if (guarded) guarded->abort();
        });
        auto buffer = std::make_shared<QByteArray>();
        connect(client, &QLocalSocket::readyRead, this, [this, client, buffer] {
            *buffer += client->readAll();
            const qsizetype end = buffer->indexOf('\n');
            if (end < 0) {
                if (buffer->size() > MAX_MESSAGE_BYTES) client->abort();
                return;
            }
            bool ok = false;
            // Only the text before the first line break is read as the message.
            const QStringList links = decode_links(buffer->left(end), &ok);
            buffer->clear();
            client->write(ok ? ANSWER_TAKEN : ANSWER_REFUSED);
            client->flush();
            // The answer and the disconnect come before the signals, so the handing start can end
            // without waiting for the window's work.
            client->disconnectFromServer();
            if (!ok) return;
            // A message with no links still emits both signals: an empty list, then an activation.
            emit links_received(links);
            emit activation_requested();
        });
    }
}

QByteArray InstanceGuard::encode_links(const QStringList& links) {
    QJsonObject message{{QStringLiteral("links"), QJsonArray::fromStringList(links)}};
    // Compact JSON escapes line breaks inside strings, so the trailing '\n' is the message's only
    // one.
    return QJsonDocument(message).toJson(QJsonDocument::Compact) + '\n';
}

QStringList InstanceGuard::decode_links(const QByteArray& line, bool* ok) {
    *ok = false;
    // Refused cases: a line over MAX_MESSAGE_BYTES, no object with a "links" array, or any element
    // that is not a string.
    if (line.size() > MAX_MESSAGE_BYTES) return {};
    const QJsonDocument document = QJsonDocument::fromJson(line);
    const QJsonValue list = document.object().value(QStringLiteral("links"));
    if (!document.isObject() || !list.isArray()) return {};
    QStringList links;
    for (const QJsonValue& value : list.toArray()) {
        if (!value.isString()) return {};
        const QString link = value.toString().trimmed();
        // Example: ["a", "  ", " b "] reads as ["a", "b"]; MAX_LINKS is checked after blanks are
        // dropped, and an empty array is accepted.
        if (!link.isEmpty()) links << link;
    }
    if (links.size() > MAX_LINKS) return {};
    *ok = true;
    return links;
}

}  // namespace veltrano
