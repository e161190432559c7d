// The entry point app.so looks up when it loads this module.
#include "platform/cloud_store.h"
#include "platform/firestore_store.h"

#if defined(_WIN32)
#define PENNAWICK_MODULE_ENTRY extern "C" __declspec(dllexport)
#else
#define PENNAWICK_MODULE_ENTRY extern "C" __attribute__((visibility("default")))
#endif

PENNAWICK_MODULE_ENTRY void pennawick_open_firestore_store(const pennawick::BackendOptions& app,
                                                           const pennawick::InstallSettings& settings,
                                                           std::shared_ptr<pennawick::TokenSource> userTokens,
                                                           std::unique_ptr<pennawick::DocumentStore>& out) {
    out = pennawick::FirestoreDocumentStore::fromBackendApp(app, settings, std::move(userTokens));
}

// The entry point has the type app.so calls it by.
static_assert(std::is_same_v<decltype(&pennawick_open_firestore_store), pennawick::CloudStoreEntry>);
