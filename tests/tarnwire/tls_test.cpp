// TLS against the loopback router, with a certificate authority made for the test run.
#include "tarnwire/routeros_client.h"

#include "fakes/fake_router.h"
#include "fakes/test_ca.h"
#include "support/test_support.h"
#include "await_helpers.h"

#include <gtest/gtest.h>

using namespace tarnwire;
using fakes::FakeRouter;
using fakes::TestCertificateAuthority;
using tarnwire_test::finish;

namespace {

// Each test gets a fresh fake router, while the certificate authority is static and built once per
// suite, so every certificate a test issues chains to the same root.
class TlsTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        ca = TestCertificateAuthority::create();
        // If the authority cannot be made, every test in the suite would be meaningless, so setup
        // stops here and shows the authority's last error.
        ASSERT_TRUE(ca.has_value()) << TestCertificateAuthority::lastError().toStdString();
    }
    static void TearDownTestSuite() { ca.reset(); }

    static QSslConfiguration trustingTestCa() {
        // Starts from the default configuration and only adds the test root, so the client still
        // keeps whatever it trusts by default.
        QSslConfiguration config = QSslConfiguration::defaultConfiguration();
        config.addCaCertificate(ca->certificate());
        return config;
    }

    // Logs in over TLS to a router that presents `identity`.
    bool loginWith(const fakes::TlsIdentity& identity, const QSslConfiguration& config) {
        // A null certificate means issuing failed; the authority's last error says why, so the
        // failure is reported before the handshake muddies it.
        EXPECT_FALSE(identity.certificate.isNull()) << TestCertificateAuthority::lastError().toStdString();
        EXPECT_TRUE(router.listenTls(identity));
        RouterOSClient client(router.host(), QStringLiteral("admin"), QStringLiteral("secret"), router.port(), true, config);
        const bool ok = finish(client.login());
        // The identity query runs only after a successful login, so a refused handshake is seen by
        // callers solely through the returned false.
        if (ok) {
            const QList<Row> rows = finish(client.talk(QStringLiteral("/system/identity/print")));
            EXPECT_EQ(rows.value(0).value(QStringLiteral("name")), QStringLiteral("MikroTik"));
        }
        return ok;
    }

    static inline std::optional<TestCertificateAuthority> ca;
    FakeRouter router;
};

}  // namespace

TEST_F(TlsTest, CertificateFromTrustedAuthorityForThisAddress) {
    EXPECT_TRUE(loginWith(ca->issue({QStringLiteral("IP:127.0.0.1")}), trustingTestCa()));
    EXPECT_EQ(router.received().value(0), (QStringList{"/login", "=name=admin", "=password=secret"}));
}

TEST_F(TlsTest, AuthorityNotTrustedByTheClient) {
    // The default configuration lacks the test root, so the handshake fails before any sentence is
    // sent; the empty received() list shows the login words never left the client.
    EXPECT_FALSE(loginWith(ca->issue({QStringLiteral("IP:127.0.0.1")}), QSslConfiguration::defaultConfiguration()));
    EXPECT_TRUE(router.received().isEmpty());
}

TEST_F(TlsTest, CertificateForAnotherHost) {
    // The certificate names a DNS host instead of the address the client dialled, so the chain is
    // trusted but the name check fails.
    EXPECT_FALSE(loginWith(ca->issue({QStringLiteral("DNS:router.example")}), trustingTestCa()));
    EXPECT_TRUE(router.received().isEmpty());
}

TEST_F(TlsTest, SelfSignedCertificateIsRefusedEvenWhenTheCallerTurnsVerificationOff) {
    QSslConfiguration lax = trustingTestCa();
    lax.setPeerVerifyMode(QSslSocket::VerifyNone);
    // The caller's VerifyNone still does not let a self-signed certificate through: login fails
    // and no sentence reaches the router.
    EXPECT_FALSE(loginWith(TestCertificateAuthority::selfSigned({QStringLiteral("IP:127.0.0.1")}), lax));
    EXPECT_TRUE(router.received().isEmpty());
}
