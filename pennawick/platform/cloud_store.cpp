#include "platform/cloud_store.h"

#include "core/errors.h"
#include "theme/app_fonts.h"

#include <QLibrary>

namespace pennawick {

std::unique_ptr<DocumentStore> openCloudStore(const BackendOptions& app, const InstallSettings& settings,
                                              std::shared_ptr<TokenSource> userTokens) {
    // Loaded once and kept for the life of the process: the store's threads run its code.
    static QLibrary module(appModulePath(QStringLiteral("firestore")));
    auto entry = reinterpret_cast<CloudStoreEntry>(module.resolve(kCloudStoreEntry));
    if (!entry) throw StateError(QStringLiteral("The cloud store module could not be loaded: %1").arg(module.errorString()));
    std::unique_ptr<DocumentStore> store;
    entry(app, settings, std::move(userTokens), store);
    return store;
}

}  // namespace pennawick
