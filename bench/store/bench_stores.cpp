/*
 * Lists the stores under benchmark: one entry, "embedded", whose opener builds an
 * EmbeddedDocumentStore on embedded.sqlite inside the given folder.
 */
#include "bench_stores.h"

#include "platform/embedded_store.h"

namespace store_bench {

const std::vector<BenchStore>& benchStores() {
    static const std::vector<BenchStore> stores = {
        {"embedded",
         [](const QString& dir) -> std::unique_ptr<pennawick::DocumentStore> {
             return std::make_unique<pennawick::EmbeddedDocumentStore>(dir + QStringLiteral("/embedded.sqlite"));
         }},
    };
    return stores;
}

}  // namespace store_bench
