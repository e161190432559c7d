#include "platform/connectivity.h"

#include "core/log.h"

#include <QNetworkInformation>

namespace pennawick {

Connectivity::Connectivity() : m_hub(std::make_shared<Hub>()) {}

Stream<QList<ConnectivityResult>> Connectivity::onConnectivityChanged() {
    std::weak_ptr<Hub> weak = m_hub;
    return Stream<QList<ConnectivityResult>>([weak](StreamSink<QList<ConnectivityResult>> sink) -> std::function<void()> {
        auto hub = weak.lock();
        if (!hub) {
            sink.close();
            return {};
        }
        const int id = hub->next++;
        hub->sinks.emplace(id, sink);
        return [weak, id] {
            if (auto h = weak.lock()) h->sinks.erase(id);
        };
    });
}

void Connectivity::publish(const QList<ConnectivityResult>& results) {
    // A copy: a listener may stop listening while we go through them.
    const auto sinks = m_hub->sinks;
    for (auto [id, sink] : sinks) sink.add(results);
}

NetworkInformationConnectivity::NetworkInformationConnectivity(QObject* parent) : QObject(parent) {}

void NetworkInformationConnectivity::start() {
    if (m_started) return;
    m_started = true;
    if (!QNetworkInformation::loadBackendByFeatures(QNetworkInformation::Feature::Reachability) &&
        !QNetworkInformation::loadDefaultBackend()) {
        qCInfo(lcApp) << "No network information backend; connectivity changes are not followed.";
        return;
    }
    auto* info = QNetworkInformation::instance();
    if (!info) return;
    connect(info, &QNetworkInformation::reachabilityChanged, this, [this] { publishCurrent(); });
    connect(info, &QNetworkInformation::transportMediumChanged, this, [this] { publishCurrent(); });
}

QList<ConnectivityResult> NetworkInformationConnectivity::resultsFor(int reachability, int transportMedium) {
    using R = QNetworkInformation::Reachability;
    using T = QNetworkInformation::TransportMedium;
    if (static_cast<R>(reachability) == R::Disconnected) return {ConnectivityResult::none};
    switch (static_cast<T>(transportMedium)) {
    case T::Ethernet:
        return {ConnectivityResult::ethernet};
    case T::WiFi:
        return {ConnectivityResult::wifi};
    case T::Cellular:
        return {ConnectivityResult::mobile};
    case T::Bluetooth:
        return {ConnectivityResult::bluetooth};
    default:
        return {ConnectivityResult::other};
    }
}

void NetworkInformationConnectivity::publishCurrent() {
    auto* info = QNetworkInformation::instance();
    if (!info) return;
    publish(resultsFor(static_cast<int>(info->reachability()), static_cast<int>(info->transportMedium())));
}

}  // namespace pennawick
