#pragma once
// Wall and monotonic time behind one interface, so time rules are tested without waiting.
#include <QDateTime>

namespace pennawick {

class Clock {
public:
    virtual ~Clock() = default;
    // Milliseconds since the epoch.
    virtual qint64 nowMs() const = 0;
    // Milliseconds on a clock that never goes back; only differences mean anything.
    virtual qint64 monotonicMs() const = 0;
    QDateTime now() const { return QDateTime::fromMSecsSinceEpoch(nowMs()); }

    static const Clock& system();
};

class ManualClock : public Clock {
public:
    explicit ManualClock(qint64 nowMs = 0, qint64 monotonicMs = 0) : m_now(nowMs), m_mono(monotonicMs) {}
    qint64 nowMs() const override { return m_now; }
    qint64 monotonicMs() const override { return m_mono; }
    void setNowMs(qint64 ms) { m_now = ms; }
    void advance(qint64 ms) {
        m_now += ms;
        m_mono += ms;
    }

private:
    qint64 m_now;
    qint64 m_mono;
};

}  // namespace pennawick
