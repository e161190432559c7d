#include "platform/cloud_store.h"

#include "core/errors.h"
#include "theme/app_fonts.h"

#include <QCoreApplication>
#include <QLibrary>

namespace pennawick {

namespace {

QString moduleFile() {
#if defined(Q_OS_WIN)
    const QString name = QStringLiteral("firestore.dll");
#else
    const QString name = QStringLiteral("firestore.so");
#endif
    QString dir = appModuleDir();
    if (dir.isEmpty() && QCoreApplication::instance()) dir = QCoreApplication::applicationDirPath() + QStringLiteral("/data");
    return dir.isEmpty() ? name : dir + QLatin1Char('/') + name;
}

}  // namespace

std::unique_ptr<DocumentStore> openCloudStore(const BackendOptions& app, const InstallSettings& settings,
                                              std::shared_ptr<TokenSource> userTokens) {
    // Loaded once and kept for the life of the process: the store's threads run its code.
    static QLibrary module(moduleFile());
    auto entry = reinterpret_cast<CloudStoreEntry>(module.resolve(kCloudStoreEntry));
    if (!entry) throw StateError(QStringLiteral("The cloud store module could not be loaded: %1").arg(module.errorString()));
    std::unique_ptr<DocumentStore> store;
    entry(app, settings, std::move(userTokens), store);
    return store;
}

}  // namespace pennawick
