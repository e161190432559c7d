#include "platform/token_source.h"

namespace pennawick {

QCoro::Task<QString> FixedTokenSource::idToken() {
    // A copy: QCoro 0.8 moves from an lvalue that is co_returned, which would empty the member.
    co_return QString(m_token);
}

}  // namespace pennawick
