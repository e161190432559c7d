/*
 * Makes throw-away TLS identities by running the openssl command as a child process and reading
 * the PEM files it writes back into QSslCertificate and QSslKey. create() writes a CA key and
 * certificate into a temporary directory that every copy of the authority shares. issue() signs a
 * server certificate with that CA through a key-and-request step and then a signing step.
 * selfSigned() makes a certificate in a temporary directory of its own. Any openssl failure leaves
 * its text in g_lastError, which lastError() returns.
 */
#include "fakes/test_ca.h"

#include <QFile>
#include <QProcess>

namespace fakes {

namespace {

// Only written when a command fails and never cleared, so after a later success lastError() still
// reports the old failure.
QString g_lastError;

// stdout and stderr are merged so the failure text carries openssl's own diagnostics. A missing
// executable makes waitForFinished return false, and errorString() then says why. A run longer
// than 30 s, a crash or a nonzero exit also count as failure.
bool openssl(const QStringList& args) {
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(QStringLiteral("openssl"), args);
    if (!p.waitForFinished(30000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        g_lastError = QStringLiteral("openssl %1: %2 %3")
                          .arg(args.join(QLatin1Char(' ')), p.errorString(), QString::fromLocal8Bit(p.readAll()));
        return false;
    }
    return true;
}

// An unreadable file gives an empty buffer, which load() turns into a null certificate or key
// rather than an error.
QByteArray readFile(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// True only when the file opened and every byte was written.
bool writeFile(const QString& path, const QByteArray& data) {
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(data) == data.size();
}

// These key options are shared by all three generating commands. They make a new EC key on the
// P-256 curve, and -nodes leaves it unencrypted so QSslKey can read it without a passphrase.
const QStringList kEcKey{QStringLiteral("-newkey"), QStringLiteral("ec"), QStringLiteral("-pkeyopt"),
                         QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes")};

// Only the first certificate in the PEM file is kept. If parsing fails, the identity keeps a
// default certificate, and the key is always parsed as EC.
TlsIdentity load(const QString& certPath, const QString& keyPath) {
    TlsIdentity id;
    const auto certs = QSslCertificate::fromData(readFile(certPath), QSsl::Pem);
    if (!certs.isEmpty()) id.certificate = certs.first();
    id.key = QSslKey(readFile(keyPath), QSsl::Ec, QSsl::Pem);
    return id;
}

QByteArray sanLine(const QStringList& names) { return "subjectAltName=" + names.join(QLatin1Char(',')).toUtf8() + "\n"; }

}  // namespace

QString TestCertificateAuthority::lastError() { return g_lastError; }

// m_dir is a shared_ptr so the optional's copies keep one directory, holding ca.key, which issue()
// needs later.
std::optional<TestCertificateAuthority> TestCertificateAuthority::create(const QString& commonName) {
    TestCertificateAuthority ca;
    ca.m_dir = std::make_shared<QTemporaryDir>();
    // Returns nullopt here without setting lastError().
    if (!ca.m_dir->isValid()) return std::nullopt;
    const QString dir = ca.m_dir->path();
    // -x509 writes a self-signed certificate directly. CA:TRUE with keyCertSign lets it sign the
    // server certificates made by issue().
    if (!openssl(QStringList{QStringLiteral("req"), QStringLiteral("-x509")} + kEcKey +
                 QStringList{QStringLiteral("-keyout"), dir + QStringLiteral("/ca.key"), QStringLiteral("-out"),
                             dir + QStringLiteral("/ca.crt"), QStringLiteral("-days"), QStringLiteral("2"),
                             QStringLiteral("-subj"), QStringLiteral("/CN=") + commonName, QStringLiteral("-addext"),
                             QStringLiteral("basicConstraints=critical,CA:TRUE"), QStringLiteral("-addext"),
                             QStringLiteral("keyUsage=critical,keyCertSign,cRLSign")})) {
        return std::nullopt;
    }
    // Reads the certificate back so that an unparsable file also fails create().
    const auto certs = QSslCertificate::fromData(readFile(dir + QStringLiteral("/ca.crt")), QSsl::Pem);
    if (certs.isEmpty()) return std::nullopt;
    ca.m_certificate = certs.first();
    return ca;
}

TlsIdentity TestCertificateAuthority::issue(const QStringList& subjectAltNames) const {
    // A function-level static, so its count is shared by every authority in the process.
    static int serial = 0;
    const QString dir = m_dir->path();
    // The first call in a process gives ".../server1", the second ".../server2".
    const QString base = dir + QStringLiteral("/server%1").arg(++serial);
    const QString ext = base + QStringLiteral(".ext");
    // openssl x509 -req takes the certificate's extensions from this file: the SAN line plus the
    // constraints of a leaf used for server authentication.
    if (!writeFile(ext, sanLine(subjectAltNames) +
                            "basicConstraints=CA:FALSE\nkeyUsage=digitalSignature\nextendedKeyUsage=serverAuth\n")) {
        return TlsIdentity();
    }
    if (!openssl(QStringList{QStringLiteral("req")} + kEcKey +
                 QStringList{QStringLiteral("-keyout"), base + QStringLiteral(".key"), QStringLiteral("-out"),
                             base + QStringLiteral(".csr"), QStringLiteral("-subj"), QStringLiteral("/CN=fake router")})) {
        return TlsIdentity();
    }
    // Signs the request with the CA files written by create(). The serial is 1000 plus the
    // counter, so the second issued certificate gets 1002.
    if (!openssl({QStringLiteral("x509"), QStringLiteral("-req"), QStringLiteral("-in"), base + QStringLiteral(".csr"),
                  QStringLiteral("-CA"), dir + QStringLiteral("/ca.crt"), QStringLiteral("-CAkey"),
                  dir + QStringLiteral("/ca.key"), QStringLiteral("-set_serial"), QString::number(1000 + serial),
                  QStringLiteral("-days"), QStringLiteral("2"), QStringLiteral("-extfile"), ext, QStringLiteral("-out"),
                  base + QStringLiteral(".crt")})) {
        return TlsIdentity();
    }
    return load(base + QStringLiteral(".crt"), base + QStringLiteral(".key"));
}

TlsIdentity TestCertificateAuthority::selfSigned(const QStringList& subjectAltNames) {
    // A local directory, so the files exist only until return. load() reads them into memory
    // before that.
    QTemporaryDir dir;
    if (!dir.isValid()) return TlsIdentity();
    const QString base = dir.path() + QStringLiteral("/self");
    // -addext takes one line, so the SAN line is trimmed of its trailing newline.
    if (!openssl(QStringList{QStringLiteral("req"), QStringLiteral("-x509")} + kEcKey +
                 QStringList{QStringLiteral("-keyout"), base + QStringLiteral(".key"), QStringLiteral("-out"),
                             base + QStringLiteral(".crt"), QStringLiteral("-days"), QStringLiteral("2"),
                             QStringLiteral("-subj"), QStringLiteral("/CN=self-signed router"), QStringLiteral("-addext"),
                             QString::fromUtf8(sanLine(subjectAltNames)).trimmed()})) {
        return TlsIdentity();
    }
    return load(base + QStringLiteral(".crt"), base + QStringLiteral(".key"));
}

}  // namespace fakes
