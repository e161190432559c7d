#pragma once
// The document store on Cloud Firestore, over its gRPC API: Commit (server timestamps as field
// transforms, preconditions inside transactions), BatchGetDocuments, RunQuery, RunAggregationQuery,
// BeginTransaction/Rollback, and Listen for the live streams. Every call carries the signed-in
// user's ID token as its bearer credential; a refused token is refreshed and the call made again.
#include "core/backend_options.h"
#include "core/install_settings.h"
#include "platform/document_store.h"
#include "platform/token_source.h"

#include <memory>

namespace pennawick {

namespace firestore {
class Client;
}

struct FirestoreEndpoint {
    QString projectId;
    QString host = QStringLiteral("firestore.googleapis.com:443");
    bool tls = true;
};

class FirestoreDocumentStore : public DocumentStore {
public:
    FirestoreDocumentStore(FirestoreEndpoint endpoint, std::shared_ptr<TokenSource> tokens);
    ~FirestoreDocumentStore() override;

    // The store of the default backend app's project, on the Firestore emulator that the settings
    // or FIRESTORE_EMULATOR_HOST name (plain TCP) when there is one, else on the production service
    // with TLS. Calls carry the user's tokens (on the emulator its owner credential when none are
    // given). Fails without a project id.
    static std::unique_ptr<FirestoreDocumentStore> fromBackendApp(const BackendOptions& app,
                                                                  const InstallSettings& settings,
                                                                  std::shared_ptr<TokenSource> userTokens);

    QCoro::Task<DocumentSnapshot> get(QString path) override;
    QCoro::Task<void> set(QString path, ValueMap data) override;
    QCoro::Task<void> merge(QString path, ValueMap data) override;
    QCoro::Task<void> remove(QString path) override;
    QString newId() override;

    QCoro::Task<QuerySnapshot> query(Query q) override;
    QCoro::Task<qint64> count(Query q) override;
    QCoro::Task<SumAndCount> sumAndCount(Query q, QString field) override;

    QCoro::Task<void> commit(WriteBatch batch) override;
    QCoro::Task<void> runTransaction(TransactionBody body, int maxAttempts = 5) override;

    Stream<DocumentSnapshot> watchDocument(QString path) override;
    Stream<QuerySnapshot> watchQuery(Query q) override;

private:
    std::shared_ptr<firestore::Client> m_client;
};

}  // namespace pennawick
