// The operating system's credential store as this machine has it: it keeps a secret and gives it
// back, or fails with a CredentialStoreError (a headless machine has no secret service); either
// way it answers promptly.
#include "platform/credential_store.h"

#include "support/test_support.h"

#include <QElapsedTimer>

#include "qt_printers.h"

#include <gtest/gtest.h>

using namespace pennawick;
using testing_support::run;

TEST(KeychainCredentialStore, KeepsAndForgetsASecretOrReportsThatThereIsNoStore) {
    KeychainCredentialStore store(QStringLiteral("pennawick-tests"), std::chrono::seconds(10));
    const QString key = QStringLiteral("test-entry-%1").arg(QCoreApplication::applicationPid());
    QElapsedTimer t;
    t.start();
    try {
        run(store.write(key, QStringLiteral("s3cret")));
    } catch (const CredentialStoreError& e) {
        EXPECT_FALSE(e.message().isEmpty());
        EXPECT_THROW(run(store.read(key)), CredentialStoreError);
        EXPECT_LT(t.elapsed(), 10000);
        return;
    }
    EXPECT_EQ(run(store.read(key)), std::optional<QString>(QStringLiteral("s3cret")));
    run(store.remove(key));
    EXPECT_EQ(run(store.read(key)), std::nullopt);
    run(store.remove(key));
}
