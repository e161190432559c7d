#include "core/async.h"

#include "core/log.h"

#include <QCoro/QCoroTimer>

namespace pennawick {

namespace {
QCoro::Task<void> guard(QCoro::Task<void> task, QString what) {
    try {
        co_await task;
    } catch (...) {
        qCWarning(lcApp).noquote() << what << "failed:" << errorText(std::current_exception());
    }
}
}  // namespace

void runDetached(QCoro::Task<void> task, QString what) { guard(std::move(task), std::move(what)); }

QCoro::Task<void> delay(std::chrono::milliseconds d) { co_await QCoro::sleepFor(d); }

}  // namespace pennawick
