/*
 * Gives the conformance suite its two store factories. The embedded factory opens a SQLite file in
 * a fresh temporary folder and hands the folder back as the keep-alive. The Firestore factory
 * takes its store from the test environment's helper.
 */
#include "store_factories.h"

#include "firestore_test_env.h"
#include "platform/embedded_store.h"

#include <QTemporaryDir>

namespace store_testing {

namespace {
OpenedStore openEmbedded(std::string* skipReason) {
    // Shared, so OpenedStore::keepAlive can hold it. The folder and the SQLite file in it are
    // removed only when the last holder lets go.
    auto dir = std::make_shared<QTemporaryDir>();
    if (!dir->isValid()) {
        *skipReason = "no temporary folder";
        // An empty OpenedStore with the reason set asks the caller to skip this store rather than
        // fail the test.
        return {};
    }
    OpenedStore out;
    out.store = std::make_unique<pennawick::EmbeddedDocumentStore>(dir->filePath(QStringLiteral("store.sqlite")));
    out.keepAlive = dir;
    return out;
}
// Google's Firestore emulator; a missing emulator fails the test with the environment's message.
OpenedStore openFirestore(std::string*) {
    OpenedStore out;
    out.store = pennawick::testing_firestore::makeFirestoreStoreForTests();
    return out;
}
}  // namespace

const std::vector<StoreFactory>& storeFactories() {
    static const std::vector<StoreFactory> factories = {
        {"Embedded", openEmbedded},
        {"Firestore", openFirestore},
    };
    return factories;
}

}  // namespace store_testing
