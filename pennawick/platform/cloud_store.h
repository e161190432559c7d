#pragma once
// The cloud document store, from its own module (firestore.so beside app.so): it alone needs gRPC
// and protobuf, whose loading would otherwise cost every start on the embedded store.
#include "core/backend_options.h"
#include "core/install_settings.h"
#include "platform/document_store.h"
#include "platform/token_source.h"

#include <memory>

namespace pennawick {

// The Firestore store for the backend app (see FirestoreDocumentStore::fromBackendApp). Throws when
// the module cannot be loaded, with the loader's reason.
std::unique_ptr<DocumentStore> openCloudStore(const BackendOptions& app, const InstallSettings& settings,
                                              std::shared_ptr<TokenSource> userTokens);

// The module's entry point, by the name it is looked up with.
inline constexpr const char* kCloudStoreEntry = "pennawick_open_firestore_store";
using CloudStoreEntry = void (*)(const BackendOptions& app, const InstallSettings& settings,
                                 std::shared_ptr<TokenSource> userTokens, std::unique_ptr<DocumentStore>& out);

}  // namespace pennawick
