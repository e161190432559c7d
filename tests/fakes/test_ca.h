#pragma once
// A throw-away certificate authority for TLS tests, made with the openssl command at run time
// (nothing secret is kept in the repository). Keys are EC P-256, valid for two days.
//
//   auto ca = fakes::TestCertificateAuthority::create();   // nullopt when openssl fails
//   fakes::TlsIdentity server = ca->issue({"IP:127.0.0.1", "DNS:localhost"});
//   QSslConfiguration client = QSslConfiguration::defaultConfiguration();
//   client.addCaCertificate(ca->certificate());
#include "fakes/fake_router.h"

#include <QSslCertificate>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>
#include <optional>

namespace fakes {

class TestCertificateAuthority {
public:
    // A new authority; none when the openssl command is missing or fails (see lastError()).
    static std::optional<TestCertificateAuthority> create(const QString& commonName = QStringLiteral("Pennawick Test CA"));
    static QString lastError();

    QSslCertificate certificate() const { return m_certificate; }
    // A server certificate signed by this authority for the given subjectAltName entries
    // ("IP:127.0.0.1", "DNS:localhost"). An empty identity when openssl fails.
    TlsIdentity issue(const QStringList& subjectAltNames) const;
    // A certificate that signs itself, trusted by nobody.
    static TlsIdentity selfSigned(const QStringList& subjectAltNames);

private:
    std::shared_ptr<QTemporaryDir> m_dir;
    QSslCertificate m_certificate;
};

}  // namespace fakes
