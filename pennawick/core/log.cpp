/*
 * Defines the categories declared in log.h, all named under "pennawick." so a single logging rule
 * can switch them together.
 */
#include "core/log.h"

namespace pennawick {
Q_LOGGING_CATEGORY(lcApp, "pennawick.app")
Q_LOGGING_CATEGORY(lcRouter, "pennawick.router")
Q_LOGGING_CATEGORY(lcStore, "pennawick.store")
Q_LOGGING_CATEGORY(lcDatabase, "pennawick.database")
Q_LOGGING_CATEGORY(lcAuth, "pennawick.auth")
Q_LOGGING_CATEGORY(lcUi, "pennawick.ui")
}  // namespace pennawick
