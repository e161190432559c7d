// The one-shot path: a fresh connection, its own login (the legacy challenge login included), one
// command, the reply up to its end or first trap, and the connection closed again. The words,
// sentences and login sentences are tarnwire's; only the socket and the waiting are here.
#include "services/mikrotik_service.h"

#include "core/async.h"
#include "core/clock.h"
#include "core/errors.h"

#include "tarnwire/errors.h"
#include "tarnwire/login.h"
#include "tarnwire/wire.h"

#include <QSslSocket>

#include <coroutine>

namespace pennawick {

namespace {

using std::chrono::milliseconds;

// The open limit is the caller's limit capped at 90000 ms. A limit of 120000 ms opens within 90000
// ms, while 5000 ms stays 5000 ms.
constexpr milliseconds kMaxOpenLimit{90000};
const QString kSocketClosed = QStringLiteral("RouterOS API socket closed");

// One call's connection: the socket, the received bytes not yet cut into sentences, and the one
// coroutine waiting for the socket to do something.
struct RawState {
    // socket becomes null once destroy runs. ended is set by a disconnect, an error or destroy.
    // error keeps the first socket error text. waiter holds at most one suspended coroutine.
    QSslSocket* socket = nullptr;
    tarnwire::SentenceReader reader;
    bool ended = false;
    QString error;
    std::coroutine_handle<> waiter;

    void wake() {
        // The handle is cleared before resuming. A resumed coroutine that waits again stores a
        // fresh handle, and a second signal finds nothing to resume twice.
        if (auto h = std::exchange(waiter, {})) h.resume();
    }
    // Ends the connection; an abandoned reader still waiting is woken to find it closed.
    void destroy() {
        if (socket) {
            QSslSocket* s = std::exchange(socket, nullptr);
            // The signals are cut before abort, so abort's own disconnected and error signals
            // never reach this state. deleteLater is used because destroy can run while a slot of
            // this socket is still on the stack, since wake resumes coroutines from inside socket
            // signals.
            QObject::disconnect(s, nullptr, nullptr, nullptr);
            s->abort();
            s->deleteLater();
        }
        ended = true;
        wake();
    }
};

// The awaiter always suspends and returns nothing. Each wait therefore sits in a loop that
// rechecks the socket state after being woken.
struct SocketEvent {
    explicit SocketEvent(RawState* s) : st(s) {}
    RawState* st;
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> h) noexcept { st->waiter = h; }
    void await_resume() const noexcept {}
};

QCoro::Task<void> openSocket(std::shared_ptr<RawState> st, QString host, int port, bool tls, QSslConfiguration config) {
    auto* socket = new QSslSocket();
    st->socket = socket;
    RawState* raw = st.get();
    // The slots hold only a weak pointer, so the socket's signals do not keep the state alive;
    // once it is gone they do nothing. raw is safe to use in the loop because st owns the state
    // for this coroutine's life.
    std::weak_ptr<RawState> weak = st;
    auto wake = [weak] {
        if (auto s = weak.lock()) s->wake();
    };
    // Every progress signal only wakes the waiter; the loop below decides what the new state
    // means.
    QObject::connect(socket, &QIODevice::readyRead, socket, wake);
    QObject::connect(socket, &QIODevice::bytesWritten, socket, wake);
    QObject::connect(socket, &QSslSocket::encryptedBytesWritten, socket, wake);
    QObject::connect(socket, &QAbstractSocket::connected, socket, wake);
    QObject::connect(socket, &QSslSocket::encrypted, socket, wake);
    QObject::connect(socket, &QAbstractSocket::disconnected, socket, [weak] {
        if (auto s = weak.lock()) {
            s->ended = true;
            s->wake();
        }
    });
    QObject::connect(socket, &QAbstractSocket::errorOccurred, socket, [weak, socket](QAbstractSocket::SocketError) {
        if (auto s = weak.lock()) {
            // Only the first error text is kept; later errors do not overwrite it.
            if (s->error.isEmpty()) s->error = socket->errorString();
            s->ended = true;
            s->wake();
        }
    });
    if (tls) {
        // The router's certificate is always checked, whatever the configuration says.
        config.setPeerVerifyMode(QSslSocket::VerifyPeer);
        socket->setSslConfiguration(config);
        socket->connectToHostEncrypted(host, static_cast<quint16>(port));
    } else {
        socket->connectToHost(host, static_cast<quint16>(port));
    }
    for (;;) {
        if (!raw->socket) throw SocketException(kSocketClosed);
        // With TLS the socket is only ready once encrypted, not merely connected. A socket that
        // ends first throws with the recorded error, or with the closed message if there was none.
        if (tls ? raw->socket->isEncrypted() : raw->socket->state() == QAbstractSocket::ConnectedState) break;
        if (raw->ended) throw SocketException(raw->error.isEmpty() ? kSocketClosed : raw->error);
        co_await SocketEvent{raw};
    }
    // LowDelayOption turns off delayed sending, so short API sentences go out at once.
    raw->socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
}

QCoro::Task<void> _rawSendSentence(std::shared_ptr<RawState> st, QStringList words) {
    const QByteArray out = tarnwire::encodeSentence(words);
    if (!st->socket) throw SocketException(kSocketClosed);
    st->socket->write(out);
    // Wait until the bytes have left, as a flush would.
    while (st->socket && (st->socket->bytesToWrite() > 0 || st->socket->encryptedBytesToWrite() > 0)) {
        if (st->ended) throw SocketException(kSocketClosed);
        co_await SocketEvent{st.get()};
    }
    if (!st->socket) throw SocketException(kSocketClosed);
}

// Waits for the next chunk of bytes and hands it to the reader.
QCoro::Task<void> _rawAppendNextChunk(RawState* st) {
    for (;;) {
        if (st->socket && st->socket->bytesAvailable() > 0) {
            // readAll can hold several sentences or part of one; the reader keeps whatever it
            // cannot yet split.
            st->reader.append(st->socket->readAll());
            co_return;
        }
        if (st->ended || !st->socket) throw SocketException(kSocketClosed);
        co_await SocketEvent{st};
    }
}

// The next sentence, reading from the socket only while the reader does not hold a whole one.
QCoro::Task<QStringList> _rawReadSentence(std::shared_ptr<RawState> st) {
    for (;;) {
        // Sentences already buffered are handed out before any read, so a chunk holding two
        // sentences serves two calls without waiting.
        if (std::optional<QStringList> sentence = st->reader.next()) co_return std::move(*sentence);
        co_await _rawAppendNextChunk(st.get());
    }
}

bool _rawReplyHasDone(const QList<QStringList>& reply) {
    for (const auto& s : reply)
        if (s.contains(QStringLiteral("!done"))) return true;
    return false;
}

bool _rawReplyHasTrap(const QList<QStringList>& reply) {
    for (const auto& s : reply)
        if (s.contains(QStringLiteral("!trap"))) return true;
    return false;
}

// Only the first trap sentence is used. Its "=message=" word supplies the text after those 9
// characters, for example "=message=no such item" gives "cmd: no such item". With no message word
// a generic text is thrown.
void _throwIfRawTrap(const QList<QStringList>& reply, const QString& command) {
    for (const auto& s : reply) {
        if (!s.contains(QStringLiteral("!trap"))) continue;
        for (const auto& w : s)
            if (w.startsWith(QStringLiteral("=message=")))
                throw AppException(command + QStringLiteral(": ") + w.mid(9));
        throw AppException(command + QStringLiteral(": RouterOS command failed"));
    }
}

void _throwIfUnexpectedRawLoginReply(const QList<QStringList>& reply) {
    if (!_rawReplyHasDone(reply)) throw AppException(QStringLiteral("/login: Unexpected login reply: ") + tarnwire::formatReply(reply));
}

// The limit applies to each sentence, not to the whole reply: three sentences arriving 4 s apart
// pass a 5 s limit. The byte count runs across all sentences. The reply ends at the first sentence
// with !done or !trap, and nothing after it is read.
QCoro::Task<QList<QStringList>> _rawReceiveUntilDone(std::shared_ptr<RawState> st, milliseconds limit) {
    QList<QStringList> reply;
    qsizetype bytes = 0;
    for (;;) {
        QStringList sentence = co_await withTimeout(_rawReadSentence(st), limit);
        bytes += st->reader.lastSentenceBytes();
        if (bytes > tarnwire::kMaxReceivedReplyBytes) throw tarnwire::ReplyTooLong::received();
        const bool last = sentence.contains(QStringLiteral("!done")) || sentence.contains(QStringLiteral("!trap"));
        reply << std::move(sentence);
        if (last) co_return reply;
    }
}

QCoro::Task<void> _rawCompleteLegacyLogin(std::shared_ptr<RawState> st, QString username, QString password,
                                          QString challenge, milliseconds limit) {
    co_await _rawSendSentence(st, tarnwire::challengeLoginSentence(username, password, challenge));
    const auto r3 = co_await _rawReceiveUntilDone(st, limit);
    _throwIfRawTrap(r3, QStringLiteral("/login"));
    _throwIfUnexpectedRawLoginReply(r3);
}

// The password login comes first. A reply with no trap and no challenge must contain !done and
// ends the login. A non-empty challenge goes straight to the challenge login. A trap or an empty
// challenge makes a bare /login ask for one; if none comes, r1's trap is raised if it had one,
// else a missing-challenge error.
QCoro::Task<void> _rawLogin(std::shared_ptr<RawState> st, QString username, QString password, milliseconds limit) {
    co_await _rawSendSentence(st, tarnwire::passwordLoginSentence(username, password));
    const auto r1 = co_await _rawReceiveUntilDone(st, limit);
    std::optional<QString> challenge = tarnwire::findLoginChallenge(r1);
    const bool r1Trap = _rawReplyHasTrap(r1);
    if (!r1Trap && !challenge) {
        _throwIfUnexpectedRawLoginReply(r1);
        co_return;
    }
    if (!challenge || challenge->isEmpty()) {
        co_await _rawSendSentence(st, QStringList(QStringLiteral("/login")));
        const auto r2 = co_await _rawReceiveUntilDone(st, limit);
        _throwIfRawTrap(r2, QStringLiteral("/login"));
        challenge = tarnwire::findLoginChallenge(r2);
        if (!challenge || challenge->isEmpty()) {
            if (r1Trap) _throwIfRawTrap(r1, QStringLiteral("/login"));
            throw AppException(QStringLiteral("/login: legacy challenge was not returned"));
        }
    }
    co_await _rawCompleteLegacyLogin(st, username, password, *challenge, limit);
}

QCoro::Task<QList<QStringList>> rawExchange(std::shared_ptr<RawState> st, QString host, int port, bool tls,
                                            QSslConfiguration config, QString username, QString password,
                                            QString command, RouterAttributes attributes, milliseconds limit) {
    // Only opening the socket is bounded as a whole. Login and the command are bounded per
    // sentence by limit.
    co_await withTimeout(openSocket(st, host, port, tls, config), MikrotikService::_rawOpenLimit(limit));
    co_await _rawLogin(st, username, password, limit);
    co_await _rawSendSentence(st, tarnwire::buildSentence(command, attributes));
    auto reply = co_await _rawReceiveUntilDone(st, limit);
    _throwIfRawTrap(reply, command);
    co_return reply;
}

}  // namespace

milliseconds MikrotikService::_rawOpenLimit(milliseconds limit) { return std::min(limit, kMaxOpenLimit); }

QString MikrotikService::_legacyLoginResponse(const QString& password, const QString& challenge) {
    try {
        // tarnwire's FormatException is rethrown as this program's own with the same message.
        return tarnwire::legacyLoginResponse(password, challenge);
    } catch (const tarnwire::FormatException& e) {
        throw FormatException(e.message());
    }
}

// Each "=key=value" word becomes one entry: "=name=ether1" gives name → ether1, and "=a=b=c" gives
// a → "b=c". Words without a leading '=', such as "!re", are skipped, and so is "==x", whose key
// would be empty. An empty value is kept.
RouterRow MikrotikService::_parseRawSentence(const QStringList& words) {
    RouterRow row;
    for (const auto& w : words) {
        if (!w.startsWith(QLatin1Char('='))) continue;
        const QString rest = w.mid(1);
        const qsizetype eq = rest.indexOf(QLatin1Char('='));
        if (eq <= 0) continue;
        row.insert(rest.left(eq), rest.mid(eq + 1));
    }
    return row;
}

QCoro::Task<QList<RouterRow>> MikrotikService::_rawTalk(QString command, RouterAttributes attributes, milliseconds limit) {
    // Each call has its own state and socket, and the settings are read once at the start.
    auto st = std::make_shared<RawState>();
    // The connection settings as they stand when the call starts.
    const QString host = m_host, username = m_username, password = m_password;
    const int port = m_port;
    const bool tls = m_useTls;
    // A named copy: g++ 12 destroys a temporary passed by value to a coroutine twice.
    const QSslConfiguration config = tls ? sslConfiguration() : QSslConfiguration();
    QList<QStringList> reply;
    std::exception_ptr failure;
    try {
        reply = co_await rawExchange(st, host, port, tls, config, username, password, command, attributes, limit);
    } catch (...) {
        failure = std::current_exception();
    }
    // destroy runs after the exchange whether it succeeded or threw, so the socket is closed
    // before any error leaves. Unreachable-type failures become RouterUnreachableError and all
    // others AppException, both with the original text.
    st->destroy();
    if (failure) {
        if (isRouterUnreachable(failure)) throw RouterUnreachableError(errorText(failure));
        throw AppException(errorText(failure));
    }
    _markSuccessfulUse();
    QList<RouterRow> rows;
    for (const auto& s : reply) {
        RouterRow row = _parseRawSentence(s);
        // Sentences with no attribute words, such as the closing !done, give empty rows and are
        // dropped.
        if (!row.isEmpty()) rows << std::move(row);
    }
    co_return rows;
}

}  // namespace pennawick
