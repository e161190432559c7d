#pragma once
// The machine's network connectivity, as a live sequence of results: one list per change.
#include "core/stream.h"

#include <QList>
#include <QObject>

#include <map>
#include <memory>

namespace pennawick {

enum class ConnectivityResult { none, wifi, ethernet, mobile, bluetooth, other };

// Holds the listeners; implementations publish each change of the network state.
class Connectivity {
public:
    Connectivity();
    virtual ~Connectivity() = default;
    Connectivity(const Connectivity&) = delete;
    Connectivity& operator=(const Connectivity&) = delete;

    // One list per change of the network state from the moment of listening on.
    Stream<QList<ConnectivityResult>> onConnectivityChanged();

    // Begins following the platform's network state, where there is one to follow.
    virtual void start() {}

protected:
    void publish(const QList<ConnectivityResult>& results);

private:
    struct Hub {
        std::map<int, StreamSink<QList<ConnectivityResult>>> sinks;
        int next = 0;
    };
    std::shared_ptr<Hub> m_hub;
};

// QNetworkInformation's reachability and transport medium. Without a backend for this platform
// nothing is ever published.
class NetworkInformationConnectivity final : public QObject, public Connectivity {
    Q_OBJECT
public:
    explicit NetworkInformationConnectivity(QObject* parent = nullptr);

    // Loads the platform's backend and follows it from then on; once. Loading it costs a start
    // several milliseconds, so the program does it after its first frame.
    void start() override;

    // The results for a reachability and transport medium of QNetworkInformation.
    static QList<ConnectivityResult> resultsFor(int reachability, int transportMedium);

private:
    void publishCurrent();
    bool m_started = false;
};

}  // namespace pennawick
