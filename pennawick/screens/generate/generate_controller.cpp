#include "screens/generate/generate_controller.h"

#include "core/errors.h"
#include "providers/app_provider.h"
#include "widgets/app_notification.h"

namespace pennawick {

GenerateController::GenerateController(QObject* parent) : PageController(parent) {
    m_connections.setRecordType<MikrotikConnectionModel>();
    if (AppProvider* p = provider()) connect(p, &AppProvider::changed, this, &GenerateController::sync);
    sync();
}

void GenerateController::sync() {
    const AppProvider* p = provider();
    const QList<MikrotikConnectionModel> list = p ? p->connections() : QList<MikrotikConnectionModel>();
    m_connections.setList(list);
    int configured = 0;
    for (const auto& c : list)
        if (!c.settings().mikrotikHost().trimmed().isEmpty()) ++configured;
    if (m_connectionCount == list.size() && m_configuredCount == configured) return;
    m_connectionCount = static_cast<int>(list.size());
    m_configuredCount = configured;
    Q_EMIT stateChanged();
}

std::optional<MikrotikConnectionModel> GenerateController::find(const QString& connectionId) const {
    if (const AppProvider* p = provider())
        for (const auto& c : p->connections())
            if (c.connectionId() == connectionId) return c;
    return std::nullopt;
}

QVariant GenerateController::connection(const QString& connectionId) const {
    const auto c = find(connectionId);
    return c ? QVariant::fromValue(*c) : QVariant();
}

std::optional<qint64> GenerateController::parseWhole(const QString& text) {
    bool ok = false;
    const qint64 n = text.trimmed().toLongLong(&ok);
    if (!ok) return std::nullopt;
    return n;
}

QString GenerateController::connectionDetailsError(const QString& name, const QString& address,
                                                   const QString& portText, const QString& username) {
    if (name.trimmed().isEmpty()) return QStringLiteral("MikroTik name is required");
    if (address.trimmed().isEmpty()) return QStringLiteral("MikroTik address is required");
    const auto port = parseWhole(portText);
    if (!port || *port < 1 || *port > 65535) return QStringLiteral("Enter a valid API port");
    if (username.trimmed().isEmpty()) return QStringLiteral("MikroTik username is required");
    return QString();
}

void GenerateController::refresh() {
    if (m_refreshing) return;
    launch(refreshConnections(), QStringLiteral("Refreshing connections"));
}

QCoro::Task<void> GenerateController::refreshConnections() {
    const auto alive = lifetime();
    if (m_refreshing) co_return;
    m_refreshing = true;
    Q_EMIT stateChanged();
    std::exception_ptr failure;
    try {
        co_await provider()->refreshConnections();
    } catch (...) {
        failure = std::current_exception();
    }
    if (!alive) co_return;
    m_refreshing = false;
    Q_EMIT stateChanged();
    // A failed reload leaves the page usable: the next refresh runs again.
    if (failure) notifyError(pennawick::errorText(failure));
}

void GenerateController::saveConnection(const QVariant& connection, const QString& name, const QString& address,
                                        const QString& portText, const QString& username, const QString& password,
                                        const QString& credentialMode) {
    std::optional<MikrotikConnectionModel> editing;
    if (connection.canConvert<MikrotikConnectionModel>()) editing = connection.value<MikrotikConnectionModel>();
    launch(save(std::move(editing), name, address, portText, username, password, credentialMode),
           QStringLiteral("Saving connection"));
}

QCoro::Task<void> GenerateController::save(std::optional<MikrotikConnectionModel> editing, QString name,
                                           QString address, QString portText, QString username, QString password,
                                           QString credentialMode) {
    const auto alive = lifetime();
    if (m_saving) co_return;
    const QString error = connectionDetailsError(name, address, portText, username);
    if (!error.isEmpty()) {
        notifyError(error);
        co_return;
    }
    // An edit stays an edit: a connection that a reload has dropped was deleted, and saving it
    // must not bring it back as a new one.
    if (editing && !find(editing->connectionId())) {
        notifyError(QStringLiteral("This connection no longer exists."));
        co_return;
    }
    const std::optional<MikrotikConnectionModel> existing = editing;
    const bool adding = !existing;
    m_saving = true;
    Q_EMIT stateChanged();
    std::exception_ptr failure;
    std::optional<MikrotikConnectionModel> saved;
    try {
        saved = co_await provider()->saveMikrotikConnectionDetails(
            address.trimmed(), existing, name.trimmed(), password, static_cast<int>(*parseWhole(portText)),
            username.trimmed(), credentialMode);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!alive) co_return;
    m_saving = false;
    Q_EMIT stateChanged();
    if (failure) {
        notifyError(pennawick::errorText(failure));
        co_return;
    }
    if (!saved) {
        notifyError(failureText(QStringLiteral("Failed to save connection")));
        co_return;
    }
    Q_EMIT connectionSaved(adding);
    notify(adding ? QStringLiteral("Connection added") : QStringLiteral("Connection updated"),
           AppNotificationVariant::Success);
}

void GenerateController::deleteConnection(const QString& connectionId) {
    launch(remove(connectionId), QStringLiteral("Deleting connection"));
}

QCoro::Task<void> GenerateController::remove(QString connectionId) {
    const auto alive = lifetime();
    const auto connection = find(connectionId);
    if (!connection) co_return;
    bool deleted = false;
    std::exception_ptr failure;
    try {
        deleted = co_await provider()->deleteConnection(*connection);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!alive) co_return;
    if (failure)
        notifyError(pennawick::errorText(failure));
    else if (deleted)
        notify(QStringLiteral("Connection deleted"), AppNotificationVariant::Delete);
    else
        notifyError(failureText(QStringLiteral("Delete failed")));
}

}  // namespace pennawick
