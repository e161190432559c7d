/*
 * Backs OneShotTimer with a single-shot, precise QTimer, created without a parent and owned by the
 * wrapper. qt() hands out one static factory. Destroying a wrapper stops the QTimer, cuts its
 * callback and deletes it later.
 */
#include "platform/one_shot_timer.h"

#include <QTimer>

#include <algorithm>

namespace pennawick {

namespace {

class QtOneShotTimer final : public OneShotTimer {
public:
    QtOneShotTimer(std::chrono::milliseconds delay, std::function<void()> onFire) : m_timer(new QTimer) {
        m_timer->setSingleShot(true);
        m_timer->setTimerType(Qt::PreciseTimer);
        QObject::connect(m_timer, &QTimer::timeout, [f = std::move(onFire)] { f(); });
        // QTimer takes an int, so the delay is clamped to 0 through INT_MAX ms, and a negative
        // delay fires as soon as the event loop runs.
        m_timer->start(static_cast<int>(std::clamp<std::chrono::milliseconds::rep>(delay.count(), 0, INT_MAX)));
    }
    ~QtOneShotTimer() override {
        m_timer->stop();
        // Disconnecting means a timeout still queued can no longer call the callback.
        m_timer->disconnect();
        // The owner may drop the timer from inside its timeout.
        m_timer->deleteLater();
    }

private:
    QTimer* m_timer;
};

class QtTimerFactory final : public TimerFactory {
public:
    std::unique_ptr<OneShotTimer> startOneShot(std::chrono::milliseconds delay, std::function<void()> onFire) override {
        return std::make_unique<QtOneShotTimer>(delay, std::move(onFire));
    }
};

}  // namespace

TimerFactory& TimerFactory::qt() {
    static QtTimerFactory factory;
    return factory;
}

}  // namespace pennawick
