#pragma once
// Live snapshots over Firestore's Listen stream, one stream per watched document or query.
//
// The stream survives trouble: when it drops it reconnects with backoff and resumes from the last
// consistent point's resume token; a refused credential is refreshed first. The server may answer a
// resume with RESET and the whole result set, or with only the changes since the token; either way a
// snapshot is delivered only at a consistent point (a global NO_CHANGE with a read time while the
// target is CURRENT) and only when the documents differ from the last snapshot delivered, so none is
// delivered twice and the latest state is never missed.
#include "platform/firestore/firestore_client.h"

namespace pennawick::firestore {

Stream<DocumentSnapshot> watchDocument(std::shared_ptr<Client> client, QString path);
Stream<QuerySnapshot> watchQuery(std::shared_ptr<Client> client, Query query);

}  // namespace pennawick::firestore
