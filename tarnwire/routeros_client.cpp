#include "tarnwire/routeros_client.h"

#include "tarnwire/login.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QSslSocket>
#include <QTcpSocket>

#include <stdexcept>

#ifdef Q_OS_UNIX
#include <sys/socket.h>
#endif

namespace tarnwire {

namespace detail {

// Everything the client holds. A login in progress holds it weakly and waiting requests not at
// all, so destroying the RouterOSClient handle never leaves a coroutine pointing at freed memory.
class ClientCore : public QObject {
public:
    ClientCore(QString address, QString user, QString password, int port, bool useTls, QSslConfiguration tls)
        : address(std::move(address)), user(std::move(user)), password(std::move(password)), port(port),
          useTls(useTls), tlsConfiguration(std::move(tls)) {}
    ~ClientCore() override { close(); }

    const QString address;
    const QString user;
    const QString password;
    const int port;
    const bool useTls;
    const QSslConfiguration tlsConfiguration;

    QTcpSocket* socket = nullptr;  // owned; handed to deleteLater on close
    SentenceReader reader;
    ReplyRouter router;

    std::shared_ptr<ValueCompletion<bool>> startConnecting();
    std::shared_ptr<UntaggedCompletion> sendUntagged(const Sentence& words);
    std::shared_ptr<TaggedCompletion> sendTagged(const Sentence& words, const QString& tag);
    void close();

private:
    void requireOpen() const;
    void send(const QByteArray& bytes);
    // Reads what has arrived and routes it; the requests it completes are added to `settled`.
    void receive(Settled& settled);
    void onReadyRead();
    // The router closed or reset the connection: nothing that waits can be answered any more.
    void connectionEnded();
    // Resumes the waiters after the current signal handler has returned.
    void deliver(Settled settled);
};

std::shared_ptr<ValueCompletion<bool>> ClientCore::startConnecting() {
    close();
    auto wait = std::make_shared<ValueCompletion<bool>>();
    auto tcpUp = std::make_shared<bool>(false);
    auto tlsErrors = std::make_shared<QStringList>();
    const auto settle = [this, wait](std::exception_ptr error) {
        if (wait->isSettled()) return;
        if (error) {
            wait->fail(std::move(error));
        } else {
            wait->settle(true);
        }
        deliver({wait});
    };

    if (useTls) {
        auto* ssl = new QSslSocket;
        QSslConfiguration config = tlsConfiguration;
        config.setPeerVerifyMode(QSslSocket::VerifyPeer);
        ssl->setSslConfiguration(config);
        socket = ssl;
        connect(ssl, &QSslSocket::sslErrors, this, [tlsErrors](const QList<QSslError>& errors) {
            for (const QSslError& e : errors) tlsErrors->append(e.errorString());
        });
        connect(ssl, &QSslSocket::encrypted, this, [settle] { settle(nullptr); });
    } else {
        socket = new QTcpSocket;
    }
    QTcpSocket* s = socket;
    connect(s, &QAbstractSocket::connected, this, [this, s, tcpUp, settle] {
        *tcpUp = true;
        s->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        if (!useTls) settle(nullptr);
    });
    const auto failed = [this, s, tcpUp, tlsErrors, wait, settle] {
        if (s != socket) return;
        if (!wait->isSettled()) {
            if (!*tcpUp) {
                settle(std::make_exception_ptr(CreateSocketError(address, port, s->errorString())));
            } else {
                const QString why = tlsErrors->isEmpty() ? s->errorString() : tlsErrors->join(QStringLiteral("; "));
                settle(std::make_exception_ptr(TlsHandshakeError(
                    QStringLiteral("TLS handshake with %1:%2 failed: %3").arg(address, QString::number(port), why))));
            }
        }
        connectionEnded();
    };
    connect(s, &QAbstractSocket::errorOccurred, this, failed);
    connect(s, &QAbstractSocket::disconnected, this, failed);
    connect(s, &QIODevice::readyRead, this, [this] { onReadyRead(); });

    if (auto* ssl = qobject_cast<QSslSocket*>(s)) {
        ssl->connectToHostEncrypted(address, quint16(port));
    } else {
        s->connectToHost(address, quint16(port));
    }
    return wait;
}

void ClientCore::requireOpen() const {
    if (!socket || socket->state() != QAbstractSocket::ConnectedState) {
        throw StateError(QStringLiteral("Socket is not open."));
    }
}

std::shared_ptr<UntaggedCompletion> ClientCore::sendUntagged(const Sentence& words) {
    requireOpen();
    const QByteArray bytes = encodeSentence(words);
    auto c = router.expectUntagged();
    send(bytes);
    return c;
}

std::shared_ptr<TaggedCompletion> ClientCore::sendTagged(const Sentence& words, const QString& tag) {
    requireOpen();
    const QByteArray bytes = encodeSentence(words);
    auto c = router.expectTagged(tag);
    send(bytes);
    return c;
}

void ClientCore::send(const QByteArray& bytes) {
    QByteArrayView rest(bytes);
#ifdef Q_OS_UNIX
    // A plain socket with nothing queued takes the sentence straight from us: through Qt's write
    // buffer each write also switches its write notifier on and off, and under the glib event
    // loop every switch wakes the loop up, three system calls where one does. What the kernel
    // does not take, and every error, goes the usual way below.
    if (!useTls && socket->bytesToWrite() == 0) {
        const ssize_t n = ::send(int(socket->socketDescriptor()), rest.data(), size_t(rest.size()), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n == rest.size()) return;
        if (n > 0) rest = rest.sliced(n);
    }
#endif
    socket->write(rest.data(), rest.size());
    // Out now rather than on the next turn of the event loop: the router starts on the request
    // while the caller finishes its own work.
    socket->flush();
}

void ClientCore::close() {
    router.forgetAll();
    reader.clear();
    if (!socket) return;
    QTcpSocket* s = std::exchange(socket, nullptr);
    s->disconnect(this);
    s->abort();
    s->deleteLater();
}

void ClientCore::receive(Settled& settled) {
    if (!socket) return;
    // Malformed bytes leave the stream out of step for good: end the connection. Every waiting
    // request has then failed with the error rather than being left to its time limit.
    bool inStep;
    try {
        inStep = receiveChunk(reader, router, socket->readAll(), settled);
    } catch (...) {  // out of memory while reading the socket
        router.failAll(std::current_exception(), settled);
        inStep = false;
    }
    if (!inStep) close();
}

void ClientCore::onReadyRead() {
    Settled settled;
    receive(settled);
    // The replies' waiters go on at once rather than a turn of the event loop later: the bytes are
    // routed and nothing here is touched after them, so a waiter may send the next request, close
    // the client or destroy it.
    for (const auto& c : settled) c->resume();
}

void ClientCore::connectionEnded() {
    if (!socket) return;
    Settled settled;
    receive(settled);  // what arrived before the end is still handed out
    if (socket) {
        router.failAll(std::make_exception_ptr(SocketError::closed()), settled);
        close();
    }
    deliver(std::move(settled));
}

void ClientCore::deliver(Settled settled) {
    if (settled.empty()) return;
    // Queued on the application rather than on this object, so the waiters are resumed even when
    // the client is destroyed first.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [settled = std::move(settled)] {
            for (const auto& c : settled) c->resume();
        },
        Qt::QueuedConnection);
}

}  // namespace detail

namespace {

using detail::ClientCore;

// A request that is never completed (the client was closed, the router went quiet) stays
// suspended for good, so while waiting the tasks hold nothing but their completion: the client's
// state is not kept alive by them.

// Sends one login sentence while the client still lives; none once it is gone.
std::shared_ptr<UntaggedCompletion> sendLogin(const std::weak_ptr<ClientCore>& weak, bool answerChallenge,
                                              const QString& challenge) {
    const auto d = weak.lock();
    if (!d) return nullptr;
    return d->sendUntagged(answerChallenge ? challengeLoginSentence(d->user, d->password, challenge)
                                           : passwordLoginSentence(d->user, d->password));
}

QCoro::Task<bool> loginTask(std::shared_ptr<ClientCore> core) {
    try {
        const std::weak_ptr<ClientCore> weak = core;
        auto connecting = core->startConnecting();
        core.reset();
        co_await CompletionAwaiter<bool>(std::move(connecting));
        auto reply = sendLogin(weak, false, QString());
        if (!reply) co_return false;
        const Reply first = co_await CompletionAwaiter<Reply>(std::move(reply));
        const std::optional<QString> challenge = checkLoginReply(first);
        if (!challenge) co_return true;
        // A router older than name-and-password login: logged in once it accepts the response.
        auto answer = sendLogin(weak, true, *challenge);
        if (!answer) co_return false;
        const Reply second = co_await CompletionAwaiter<Reply>(std::move(answer));
        checkChallengeReply(second);
        co_return true;
    } catch (...) {
        co_return false;
    }
}

QCoro::Task<QList<Row>> talkTask(std::shared_ptr<ClientCore> d, QString command, Attributes attributes) {
    const Sentence words = buildSentence(command, attributes);
    auto pending = d->sendUntagged(words);
    d.reset();
    const Reply reply = co_await CompletionAwaiter<Reply>(std::move(pending));
    if (!reply.isEmpty() && !reply.first().isEmpty() && reply.first().first() == QLatin1String("!trap")) {
        throw RouterOSTrapError(words, reply);
    }
    co_return parseReply(reply);
}

QCoro::Task<TaggedResponse> talkTaggedTask(std::shared_ptr<ClientCore> d, QString command, Attributes attributes,
                                           QString tag) {
    if (tag.isEmpty()) throw std::invalid_argument("talkTagged needs a non-empty tag");
    auto pending = d->sendTagged(buildSentence(command, attributes, tag), tag);
    d.reset();
    co_return co_await CompletionAwaiter<TaggedResponse>(std::move(pending));
}

}  // namespace

RouterOSClient::RouterOSClient(QString address, QString user, QString password, int port, bool useTls,
                               QSslConfiguration tlsConfiguration)
    : d(std::make_shared<ClientCore>(std::move(address), std::move(user), std::move(password), port, useTls,
                                     std::move(tlsConfiguration))) {}

RouterOSClient::~RouterOSClient() { d->close(); }

const QString& RouterOSClient::address() const { return d->address; }
const QString& RouterOSClient::user() const { return d->user; }
int RouterOSClient::port() const { return d->port; }
bool RouterOSClient::useTls() const { return d->useTls; }
bool RouterOSClient::isOpen() const { return d->socket != nullptr; }

QCoro::Task<bool> RouterOSClient::login() { return loginTask(d); }

QCoro::Task<QList<Row>> RouterOSClient::talk(QString command, Attributes attributes) {
    return talkTask(d, std::move(command), std::move(attributes));
}

QCoro::Task<TaggedResponse> RouterOSClient::talkTagged(QString command, Attributes attributes, QString tag) {
    return talkTaggedTask(d, std::move(command), std::move(attributes), std::move(tag));
}

void RouterOSClient::close() { d->close(); }

}  // namespace tarnwire
