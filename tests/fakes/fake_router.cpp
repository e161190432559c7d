/*
 * Serves the RouterOS API over loopback for tests. A QTcpServer subclass accepts plain or TLS
 * sockets and hands each one to accept(), which gives it a Connection and routes its readyRead to
 * onData. onData buffers the bytes and cuts off whole sentences with takeSentence. handle then
 * records each sentence, applies the drop, stall and responder settings, and falls through to
 * answer, which serves login and the in-memory user and profile tables. reply delivers the encoded
 * sentences whole or in chunks through pump, optionally after a delay.
 */
#include "fakes/fake_router.h"

#include <QCryptographicHash>
#include <QPointer>
#include <QRandomGenerator>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <sys/socket.h>

namespace fakes {

namespace {

// Closing word of every reply, after any "!re" rows or a "!trap".
const QString kDone = QStringLiteral("!done");

// A refusal is the "!trap" sentence with its message followed by a separate "!done" sentence, so a
// failed command's reply also ends with "!done".
QList<QStringList> trap(const QString& message) {
    return {{QStringLiteral("!trap"), QStringLiteral("=message=") + message}, {kDone}};
}

// "=name=value" words of a command; the value may hold further "=".
QMap<QString, QString> attributesOf(const QStringList& sentence) {
    QMap<QString, QString> out;
    // Starts at 1 to skip the command word; query words ("?…") and ".tag=" do not start with "="
    // and are left out.
    for (qsizetype i = 1; i < sentence.size(); ++i) {
        const QString& w = sentence[i];
        if (!w.startsWith(QLatin1Char('='))) continue;
        // Searching from 1 makes the key end at the second "=": "=comment=a=b" gives key "comment"
        // and value "a=b". A word without a second "=" is skipped, and a repeated key keeps its
        // last value.
        const qsizetype eq = w.indexOf(QLatin1Char('='), 1);
        if (eq < 0) continue;
        out.insert(w.mid(1, eq - 1), w.mid(eq + 1));
    }
    return out;
}

// Writes n as a big-endian length prefix of one to five bytes, where the leading bits of the first
// byte give the width. For n = 200: 200 >> 8 is 0, so the bytes are 0x80 then 0xC8. Values from
// 0x10000000 up get the marker 0xF0 followed by all four bytes.
void appendLength(QByteArray& out, quint32 n) {
    if (n < 0x80) {
        out.append(char(n));
    } else if (n < 0x4000) {
        out.append(char((n >> 8) | 0x80)).append(char(n & 0xFF));
    } else if (n < 0x200000) {
        out.append(char((n >> 16) | 0xC0)).append(char((n >> 8) & 0xFF)).append(char(n & 0xFF));
    } else if (n < 0x10000000) {
        out.append(char((n >> 24) | 0xE0)).append(char((n >> 16) & 0xFF)).append(char((n >> 8) & 0xFF)).append(char(n & 0xFF));
    } else {
        out.append(char(0xF0));
        for (int shift = 24; shift >= 0; shift -= 8) out.append(char((n >> shift) & 0xFF));
    }
}

// Cuts one sentence off the front of `in`: none while incomplete; `bad` on a prefix out of range.
std::optional<QStringList> takeSentence(QByteArray& in, bool& bad) {
    QStringList words;
    qsizetype pos = 0;
    // Parses from the start on each call and removes nothing until the zero-length word that ends
    // the sentence has arrived, so a partial sentence is simply parsed again when more bytes come.
    // For 0x03 'a' 'b' 'c' 0x00, the word "abc" is taken, the zero byte ends the sentence, five
    // bytes are removed and {"abc"} is returned.
    while (true) {
        if (pos >= in.size()) return std::nullopt;
        const uchar b0 = uchar(in[pos]);
        // The leading one bits of the first byte pick the width: 0xxxxxxx is one byte, 10xxxxxx
        // two, 110xxxxx three, 1110xxxx four, and 0xF0 itself five.
        int size = (b0 & 0x80) == 0 ? 1 : (b0 & 0xC0) == 0x80 ? 2 : (b0 & 0xE0) == 0xC0 ? 3 : (b0 & 0xF0) == 0xE0 ? 4 : 5;
        // A byte above 0xF0 is no length prefix, so the next word cannot be found and the caller
        // aborts.
        if (b0 > 0xF0) {
            bad = true;
            return std::nullopt;
        }
        if (in.size() - pos < size) return std::nullopt;
        auto at = [&](int i) { return quint64(uchar(in[pos + i])); };
        quint64 len = 0;
        switch (size) {
        case 1: len = b0; break;
        case 2: len = ((b0 & 0x3F) << 8) | at(1); break;
        case 3: len = (quint64(b0 & 0x1F) << 16) | (at(1) << 8) | at(2); break;
        case 4: len = (quint64(b0 & 0x0F) << 24) | (at(1) << 16) | (at(2) << 8) | at(3); break;
        default: len = (at(1) << 24) | (at(2) << 16) | (at(3) << 8) | at(4); break;
        }
        pos += size;
        if (len == 0) {
            in.remove(0, pos);
            return words;
        }
        // A word whose bytes have not all arrived leaves the buffer untouched.
        if (quint64(in.size() - pos) < len) return std::nullopt;
        words.append(QString::fromUtf8(in.constData() + pos, qsizetype(len)));
        pos += qsizetype(len);
    }
}

// Writes `bytes` at once. A plain socket with nothing queued gets them straight from here: Qt's
// buffered write would also switch its write notifier on and off, which under the glib event loop
// costs two wake-ups of this thread per reply, and benchmarks count the router's time against the
// client. The bytes on the wire are the same.
void writeNow(QTcpSocket* socket, const QByteArray& bytes) {
    QByteArrayView rest(bytes);
    // TLS sockets must encrypt through Qt, and bytes already queued in Qt must go out first, so
    // only a plain socket with an empty queue may bypass it.
    if (!qobject_cast<QSslSocket*>(socket) && socket->bytesToWrite() == 0) {
        // MSG_DONTWAIT keeps the call from blocking on a full kernel buffer, and MSG_NOSIGNAL
        // turns a write to a closed peer into an error instead of SIGPIPE.
        const ssize_t n = ::send(int(socket->socketDescriptor()), rest.data(), size_t(rest.size()), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n == rest.size()) return;
        // After a partial send only the unsent tail goes to Qt; after a failed send (n of -1) all
        // of it does.
        if (n > 0) rest = rest.sliced(n);
    }
    socket->write(rest.data(), rest.size());
    socket->flush();
}

}  // namespace

// Per-connection state. The QPointer socket reads null once the socket has been deleted, and every
// user checks it. in holds unparsed bytes, out holds reply bytes waiting for pump, pumping marks a
// pump chain that is already scheduled, and challenge holds a legacy challenge that has been
// issued but not yet answered.
struct FakeRouter::Connection {
    QPointer<QTcpSocket> socket;
    QByteArray in;
    QByteArray out;
    bool pumping = false;
    bool loggedIn = false;
    QByteArray challenge;
};

class FakeRouter::Server : public QTcpServer {
public:
    Server(FakeRouter* owner, std::optional<TlsIdentity> tls) : m_owner(owner), m_tls(std::move(tls)) {}

protected:
    // A descriptor that the new socket refuses is dropped by deleting the socket, and it never
    // reaches accept.
    void incomingConnection(qintptr descriptor) override {
        if (m_tls) {
            auto* s = new QSslSocket;
            if (!s->setSocketDescriptor(descriptor)) {
                delete s;
                return;
            }
            s->setLocalCertificate(m_tls->certificate);
            s->setPrivateKey(m_tls->key);
            // The client is not asked for a certificate.
            s->setPeerVerifyMode(QSslSocket::VerifyNone);
            // Called before the handshake starts, so the connection is counted and its signals are
            // hooked up first.
            m_owner->accept(s);
            s->startServerEncryption();
        } else {
            auto* s = new QTcpSocket;
            if (!s->setSocketDescriptor(descriptor)) {
                delete s;
                return;
            }
            m_owner->accept(s);
        }
    }

private:
    FakeRouter* m_owner;
    std::optional<TlsIdentity> m_tls;
};

FakeRouter::FakeRouter(QObject* parent) : QObject(parent) {
    // nextId starts at 1, so generated ids never collide with this "*0".
    m_profiles.append(Item{{QStringLiteral(".id"), QStringLiteral("*0")}, {QStringLiteral("name"), QStringLiteral("default")}});
}

FakeRouter::~FakeRouter() {
    // The sockets have no parent, so they are deleted here. The router's connections to each
    // socket are cut first, so the disconnected handler, which refers to a Connection about to be
    // freed, cannot run during abort.
    for (auto& c : m_connections) {
        if (c->socket) {
            c->socket->disconnect(this);
            c->socket->abort();
            delete c->socket.data();
        }
    }
}

bool FakeRouter::listen() {
    m_server = std::make_unique<Server>(this, std::nullopt);
    // Port 0 lets the system pick a free port, which port() reads back.
    return m_server->listen(QHostAddress::LocalHost, 0);
}

bool FakeRouter::listenTls(const TlsIdentity& identity) {
    m_server = std::make_unique<Server>(this, identity);
    return m_server->listen(QHostAddress::LocalHost, 0);
}

quint16 FakeRouter::port() const { return m_server ? m_server->serverPort() : 0; }

void FakeRouter::setCredentials(QString user, QString password) {
    m_user = std::move(user);
    m_password = std::move(password);
}

void FakeRouter::setLoginMode(LoginMode mode) { m_loginMode = mode; }
void FakeRouter::setIdentity(QString name) { m_identity = std::move(name); }
// Negative values clamp to 0, which means whole replies; negative delays clamp to 0 as well.
void FakeRouter::setChunkSize(int bytes) { m_chunkSize = std::max(0, bytes); }
void FakeRouter::setReplyDelay(int ms) { m_delayMs = std::max(0, ms); }
void FakeRouter::setStalled(bool stalled) { m_stalled = stalled; }
void FakeRouter::setDropOn(QString command, Drop how) {
    m_dropOn = std::move(command);
    m_dropHow = how;
}
void FakeRouter::setDropAfter(QString command) { m_dropAfter = std::move(command); }
void FakeRouter::setDropOnAccept(std::optional<Drop> how) { m_dropOnAccept = how; }

// abort() closes at once and discards anything unsent. For Reset, a zero linger is set first, so
// the close goes out as a reset instead of a FIN.
void FakeRouter::end(QTcpSocket* socket, Drop how) {
    if (how == Drop::Reset) {
        // No linger time: the kernel answers the close with a reset.
        const struct linger noLinger{1, 0};
        ::setsockopt(int(socket->socketDescriptor()), SOL_SOCKET, SO_LINGER, &noLinger, sizeof noLinger);
    }
    socket->abort();
}
void FakeRouter::setResponder(Responder responder) { m_responder = std::move(responder); }

void FakeRouter::stopListening() {
    if (m_server) m_server->close();
}

void FakeRouter::dropConnections(Drop how) {
    for (auto& c : m_connections) {
        if (c->socket) end(c->socket, how);
    }
}

// Skips delay, chunking and tagging, and writes straight to every socket that is still connected.
void FakeRouter::sendRaw(const QByteArray& bytes) {
    for (auto& c : m_connections) {
        if (c->socket && c->socket->state() == QAbstractSocket::ConnectedState) {
            c->socket->write(bytes);
            c->socket->flush();
        }
    }
}

QStringList FakeRouter::receivedCommands() const {
    QStringList out;
    // handle() never stores an empty sentence, so value(0) is the command word.
    for (const QStringList& s : m_received) out.append(s.value(0));
    return out;
}

int FakeRouter::openConnectionCount() const {
    int n = 0;
    for (const auto& c : m_connections) {
        if (c->socket && c->socket->state() == QAbstractSocket::ConnectedState) ++n;
    }
    return n;
}

// The id is '*' plus the counter in upper-case hexadecimal: counter 10 gives "*A" and 26 gives
// "*1A".
QString FakeRouter::nextId() { return QLatin1Char('*') + QString::number(m_nextId++, 16).toUpper(); }

QString FakeRouter::addProfile(Item attributes) {
    // Any ".id" passed in is replaced by a fresh one; addUser does the same.
    attributes.insert(QStringLiteral(".id"), nextId());
    m_profiles.append(attributes);
    return attributes.value(QStringLiteral(".id"));
}

void FakeRouter::setProfiles(QList<Item> profiles) {
    for (Item& p : profiles) {
        // Rows that bring their own ".id" keep it.
        if (!p.contains(QStringLiteral(".id"))) p.insert(QStringLiteral(".id"), nextId());
    }
    m_profiles = std::move(profiles);
}

void FakeRouter::addUser(Item attributes) {
    attributes.insert(QStringLiteral(".id"), nextId());
    m_users.append(std::move(attributes));
}

// Each word is written as its UTF-8 byte length and then its bytes, and each sentence ends with
// one zero byte, the zero-length word. {{"!done"}} encodes as 0x05 "!done" 0x00.
QByteArray FakeRouter::encode(const QList<QStringList>& sentences) {
    QByteArray out;
    for (const QStringList& s : sentences) {
        for (const QString& w : s) {
            const QByteArray b = w.toUtf8();
            appendLength(out, quint32(b.size()));
            out.append(b);
        }
        out.append('\0');
    }
    return out;
}

std::optional<QString> FakeRouter::tagOf(const QStringList& sentence) {
    for (const QString& w : sentence) {
        // The first ".tag=" word wins, and the tag is everything after its five-character prefix.
        if (w.startsWith(QLatin1String(".tag="))) return w.mid(5);
    }
    return std::nullopt;
}

QString FakeRouter::legacyResponse(const QString& password, const QByteArray& challenge) {
    // The zero byte comes first, then the password's UTF-8 bytes, then the raw challenge bytes
    // rather than their hex. toHex gives lower-case digits after the "00".
    QByteArray data(1, '\0');
    data.append(password.toUtf8()).append(challenge);
    return QStringLiteral("00") + QString::fromLatin1(QCryptographicHash::hash(data, QCryptographicHash::Md5).toHex());
}

void FakeRouter::accept(QTcpSocket* socket) {
    ++m_accepted;
    // Connections stay in m_connections for the router's lifetime, so the raw pointer captured by
    // the handlers below stays valid after its socket is gone.
    m_connections.push_back(std::make_unique<Connection>());
    Connection* c = m_connections.back().get();
    c->socket = socket;
    // Turns off Nagle's algorithm so that small replies leave at once.
    socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    connect(socket, &QIODevice::readyRead, this, [this, c] { onData(c); });
    connect(socket, &QAbstractSocket::disconnected, this, [c] {
        if (c->socket) c->socket->deleteLater();
    });
    if (m_dropOnAccept) {
        const Drop how = *m_dropOnAccept;
        // Runs on the next event-loop turn with the socket as context, so nothing happens if the
        // socket is already gone. For TLS this comes after the handshake has been started.
        QTimer::singleShot(0, socket, [socket, how] { end(socket, how); });
    }
}

void FakeRouter::onData(Connection* c) {
    if (!c->socket) return;
    // One read can bring several sentences, or only part of one, so bytes accumulate in in and the
    // loop takes every complete sentence.
    c->in.append(c->socket->readAll());
    // The socket is checked again on each round because handling a sentence may end the
    // connection.
    while (c->socket) {
        bool bad = false;
        auto sentence = takeSentence(c->in, bad);
        // After a bad length prefix the next word cannot be found, so the connection is aborted.
        if (bad) {
            c->socket->abort();
            return;
        }
        if (!sentence) return;
        handle(c, *sentence);
    }
}

void FakeRouter::handle(Connection* c, const QStringList& sentence) {
    if (sentence.isEmpty()) return;  // routers ignore empty sentences
    // Recorded before every other step, so dropped, stalled and responder-handled commands all
    // appear in received().
    m_received.append(sentence);
    // Ends the connection without running or answering the command.
    if (!m_dropOn.isEmpty() && sentence[0] == m_dropOn) {
        end(c->socket, m_dropHow);
        return;
    }
    if (!m_dropAfter.isEmpty() && sentence[0] == m_dropAfter) {
        answer(c, sentence);  // the router ran it; its answer is lost with the connection
        end(c->socket, Drop::Close);
        return;
    }
    // Checked after the drop settings, so drops still work while the router is stalled.
    if (m_stalled) return;
    if (m_responder) {
        // Runs ahead of answer(), and so ahead of the login check. Its bytes are sent as they are,
        // without a tag.
        if (auto raw = m_responder(sentence)) {
            reply(c, *raw);
            return;
        }
    }
    QList<QStringList> out = answer(c, sentence);
    // Every sentence of the answer gets the command's tag, whether it is a "!re" row, a "!trap" or
    // the "!done".
    if (const auto tag = tagOf(sentence)) {
        for (QStringList& s : out) s.append(QStringLiteral(".tag=") + *tag);
    }
    reply(c, encode(out));
}

QList<QStringList> FakeRouter::answerLogin(Connection* c, const QStringList& sentence) {
    const auto attrs = attributesOf(sentence);
    // Legacy login takes two rounds on one connection. A "/login" without "response" gets a fresh
    // challenge, and the next one with "response" is checked against it.
    if (m_loginMode == LoginMode::LegacyChallenge) {
        if (attrs.contains(QStringLiteral("response"))) {
            // An outstanding challenge is required, so a response sent before any challenge fails.
            const bool ok = !c->challenge.isEmpty() && attrs.value(QStringLiteral("name")) == m_user &&
                            attrs.value(QStringLiteral("response")) == legacyResponse(m_password, c->challenge);
            // Cleared whether or not the response matched, so each challenge serves exactly one
            // attempt.
            c->challenge.clear();
            if (!ok) return trap(QStringLiteral("cannot log in"));
            c->loggedIn = true;
            return {{kDone}};
        }
        c->challenge.resize(16);
        // Sixteen random bytes, written as four 32-bit words and sent as 32 hex digits.
        QRandomGenerator::global()->fillRange(reinterpret_cast<quint32*>(c->challenge.data()), 4);
        return {{kDone, QStringLiteral("=ret=") + QString::fromLatin1(c->challenge.toHex())}};
    }
    // value() of a missing key is empty too, so contains() is what makes the "=password=" word
    // required even when the configured password is empty.
    if (attrs.value(QStringLiteral("name")) == m_user && attrs.contains(QStringLiteral("password")) &&
        attrs.value(QStringLiteral("password")) == m_password) {
        c->loggedIn = true;
        return {{kDone}};
    }
    return trap(QStringLiteral("invalid user name or password (6)"));
}

QList<QStringList> FakeRouter::answer(Connection* c, const QStringList& sentence) {
    const QString& command = sentence[0];
    if (command == QLatin1String("/login")) return answerLogin(c, sentence);
    // Every command except "/login" needs this connection to be logged in.
    if (!c->loggedIn) return trap(QStringLiteral("not logged in"));

    auto attrs = attributesOf(sentence);
    // Returns the first row whose value under key equals value; a row without the key compares as
    // an empty string.
    const auto findBy = [](QList<Item>& table, const QString& key, const QString& value) -> Item* {
        for (Item& item : table) {
            if (item.value(key) == value) return &item;
        }
        return nullptr;
    };

    if (command == QLatin1String("/system/identity/print")) {
        return {{QStringLiteral("!re"), QStringLiteral("=name=") + m_identity}, {kDone}};
    }
    if (command == QLatin1String("/ip/hotspot/user/add")) {
        const QString name = attrs.value(QStringLiteral("name"));
        if (name.isEmpty()) return trap(QStringLiteral("failure: name must be set"));
        // The profile is checked only when one is given.
        if (attrs.contains(QStringLiteral("profile")) &&
            !findBy(m_profiles, QStringLiteral("name"), attrs.value(QStringLiteral("profile")))) {
            return trap(QStringLiteral("input does not match any value of profile"));
        }
        if (findBy(m_users, QStringLiteral("name"), name)) {
            return trap(QStringLiteral("failure: already have user with this name"));
        }
        const QString id = nextId();
        attrs.insert(QStringLiteral(".id"), id);
        // The stored row keeps every "=" attribute as sent, with ".id" set to the new id.
        m_users.append(attrs);
        return {{kDone, QStringLiteral("=ret=") + id}};
    }
    if (command == QLatin1String("/ip/hotspot/user/print")) {
        // Query words "?name=value", all of which must hold.
        QMap<QString, QString> query;
        for (qsizetype i = 1; i < sentence.size(); ++i) {
            const QString& w = sentence[i];
            const qsizetype eq = w.indexOf(QLatin1Char('='));
            // eq > 1 requires a non-empty key, so "?name=bob" yields name = bob. The value may be
            // empty, and then rows that lack the key also match.
            if (w.startsWith(QLatin1Char('?')) && eq > 1) query.insert(w.mid(1, eq - 1), w.mid(eq + 1));
        }
        QStringList proplist;
        if (attrs.contains(QStringLiteral(".proplist"))) {
            proplist = attrs.value(QStringLiteral(".proplist")).split(QLatin1Char(','), Qt::SkipEmptyParts);
        }
        QList<QStringList> out;
        for (const Item& u : m_users) {
            bool match = true;
            for (auto it = query.begin(); it != query.end(); ++it) match = match && u.value(it.key()) == it.value();
            if (!match) continue;
            QStringList row{QStringLiteral("!re")};
            // With a proplist, fields come in the listed order and keys a row lacks are skipped.
            // Without one, every key comes in QMap's sorted order, which puts ".id" before letter
            // keys.
            for (const QString& k : proplist.isEmpty() ? u.keys() : proplist) {
                if (u.contains(k)) row.append(QLatin1Char('=') + k + QLatin1Char('=') + u.value(k));
            }
            out.append(row);
        }
        out.append({kDone});
        return out;
    }
    if (command == QLatin1String("/ip/hotspot/user/profile/print")) {
        QStringList proplist;
        if (attrs.contains(QStringLiteral(".proplist"))) {
            proplist = attrs.value(QStringLiteral(".proplist")).split(QLatin1Char(','), Qt::SkipEmptyParts);
        }
        QList<QStringList> out;
        for (const Item& p : m_profiles) {
            QStringList row{QStringLiteral("!re")};
            // Same proplist rule as the user print; profile print takes no queries.
            const QStringList keys = proplist.isEmpty() ? p.keys() : proplist;
            for (const QString& k : keys) {
                if (p.contains(k)) row.append(QLatin1Char('=') + k + QLatin1Char('=') + p.value(k));
            }
            out.append(row);
        }
        out.append({kDone});
        return out;
    }
    // ".id" is skipped, so a row's identity never changes through its attributes.
    const auto apply = [](Item& item, const QMap<QString, QString>& changes) {
        for (auto it = changes.begin(); it != changes.end(); ++it) {
            if (it.key() == QLatin1String(".id")) continue;
            if (it.value().isEmpty()) {
                item.remove(it.key());  // an empty value unsets the property
            } else {
                item.insert(it.key(), it.value());
            }
        }
    };
    if (command == QLatin1String("/ip/hotspot/user/profile/add")) {
        const QString name = attrs.value(QStringLiteral("name"));
        if (name.isEmpty()) return trap(QStringLiteral("failure: name must be set"));
        if (findBy(m_profiles, QStringLiteral("name"), name)) {
            return trap(QStringLiteral("failure: profile with the same name already exists"));
        }
        Item item;
        // Applying the attributes to an empty row drops those sent with empty values.
        apply(item, attrs);
        const QString id = nextId();
        item.insert(QStringLiteral(".id"), id);
        m_profiles.append(item);
        return {{kDone, QStringLiteral("=ret=") + id}};
    }
    if (command == QLatin1String("/ip/hotspot/user/profile/set")) {
        Item* item = findBy(m_profiles, QStringLiteral(".id"), attrs.value(QStringLiteral(".id")));
        if (!item) return trap(QStringLiteral("no such item"));
        if (attrs.contains(QStringLiteral("name"))) {
            // Renaming a profile to its own name is allowed; only another row holding the name is
            // refused, and this check runs before the empty-name check.
            Item* other = findBy(m_profiles, QStringLiteral("name"), attrs.value(QStringLiteral("name")));
            if (other && other != item) return trap(QStringLiteral("failure: profile with the same name already exists"));
            if (attrs.value(QStringLiteral("name")).isEmpty()) return trap(QStringLiteral("failure: name must be set"));
        }
        apply(*item, attrs);
        return {{kDone}};
    }
    if (command == QLatin1String("/ip/hotspot/user/profile/remove")) {
        const QString id = attrs.value(QStringLiteral(".id"));
        for (qsizetype i = 0; i < m_profiles.size(); ++i) {
            if (m_profiles[i].value(QStringLiteral(".id")) != id) continue;
            // Protection goes by name, not by ".id" "*0", so a renamed default can be removed.
            if (m_profiles[i].value(QStringLiteral("name")) == QLatin1String("default")) {
                return trap(QStringLiteral("failure: cannot remove default profile"));
            }
            m_profiles.removeAt(i);
            return {{kDone}};
        }
        return trap(QStringLiteral("no such item"));
    }
    // Any other command path gets this trap.
    return trap(QStringLiteral("no such command prefix"));
}

void FakeRouter::reply(Connection* c, QByteArray bytes) {
    if (!c->socket) return;
    // Captures bytes by value. With a delay it runs from a timer whose context is the socket, so
    // deleting the socket in the meantime cancels it.
    const auto enqueue = [this, c, bytes] {
        if (!c->socket) return;
        c->out.append(bytes);
        if (m_chunkSize == 0) {
            // In whole-reply mode everything queued is written at once and out is left empty.
            writeNow(c->socket, std::exchange(c->out, QByteArray()));
        } else if (!c->pumping) {
            c->pumping = true;
            pump(c);
        }
    };
    if (m_delayMs > 0) {
        QTimer::singleShot(m_delayMs, c->socket, enqueue);
    } else {
        enqueue();
    }
}

// Writes one chunk per event-loop turn until out is empty. With chunk size 3 and 7 bytes queued it
// writes 3, 3 and 1 on three turns, and the fourth turn clears pumping.
void FakeRouter::pump(Connection* c) {
    if (!c->socket || c->out.isEmpty()) {
        c->pumping = false;
        return;
    }
    // At least one byte per chunk, even if the chunk size was set to 0 while a chain was running.
    const int n = std::max(1, m_chunkSize);
    c->socket->write(c->out.left(n));
    c->out.remove(0, std::min<qsizetype>(n, c->out.size()));
    c->socket->flush();
    // The socket is the timer's context, so the chain stops once the socket is deleted.
    QTimer::singleShot(0, c->socket, [this, c] { pump(c); });
}

}  // namespace fakes
