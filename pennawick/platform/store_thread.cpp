/*
 * Builds the "unavailable" error reported by calls on a closed store.
 */
#include "platform/store_thread.h"

namespace pennawick {

StoreError storeClosedError() { return StoreError(QStringLiteral("unavailable"), QStringLiteral("The store is closed.")); }

}  // namespace pennawick
