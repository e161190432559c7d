#pragma once
// The document-store implementations that the conformance suite runs against. Each test opens a
// store through a factory; add a factory to storeFactories() and every conformance test runs on it.
#include "platform/document_store.h"

#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace store_testing {

struct OpenedStore {
    std::unique_ptr<pennawick::DocumentStore> store;
    // Whatever must outlive the store (a temporary folder, an emulator process).
    std::shared_ptr<void> keepAlive;
};

struct StoreFactory {
    std::string name;  // a test-name part: letters and digits only
    // An opened store, or none with *skipReason set when this kind of store cannot run here.
    // Tests write only below a path of their own, so a store may be shared between tests.
    std::function<OpenedStore(std::string* skipReason)> open;
};

const std::vector<StoreFactory>& storeFactories();

// How GoogleTest names a factory in test listings.
inline void PrintTo(const StoreFactory& f, std::ostream* os) { *os << f.name; }

}  // namespace store_testing
