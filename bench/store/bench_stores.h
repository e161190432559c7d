#pragma once
// The document stores the benchmark measures. Add one here and every workload runs on it too.
#include "platform/document_store.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace store_bench {

struct BenchStore {
    std::string name;
    // Opens the store that keeps its data in (or for) the folder `dir`; the data set is written
    // through the store itself the first time.
    std::function<std::unique_ptr<pennawick::DocumentStore>(const QString& dir)> open;
};

const std::vector<BenchStore>& benchStores();

}  // namespace store_bench
