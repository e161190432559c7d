// Router connections, their settings and voucher buttons. The list reload and the binding live
// with the user-data load in app_provider.cpp.
#include "providers/app_provider.h"

#include "core/errors.h"
#include "core/log.h"
#include "services/database_service.h"
#include "services/mikrotik_service.h"

#include <QUrl>

#include <algorithm>

namespace pennawick {

namespace {

QString failureText(const QString& lead, const std::exception_ptr& e) { return lead + errorText(e); }

}  // namespace

// Binds connectionId as the selected connection through _bindSelectedConnection and raises
// m_isLoading for the length of that await. It returns at once only when the id already matches
// and selectedConnection() still resolves it. A failure of the bind is held until the flag is
// cleared and listeners are told, and is then rethrown to the caller.
QCoro::Task<void> AppProvider::selectConnection(QString connectionId) {
    // Checked after every await: once it reads false the coroutine returns before touching any
    // member.
    const Alive alive = _alive();
    // Both tests are needed: an id that matches but no longer resolves to a connection is bound
    // again.
    if (m_selectedConnectionId == connectionId && selectedConnection()) co_return;
    m_isLoading = true;
    notifyListeners();
    std::exception_ptr failure;
    try {
        co_await _bindSelectedConnection(connectionId);
        if (!alive) co_return;
    } catch (...) {
        if (!alive) co_return;
        failure = std::current_exception();
    }
    // Also on failure, so that a page is not left behind a spinner.
    m_isLoading = false;
    notifyListeners();
    if (failure) std::rethrow_exception(failure);
}

QString AppProvider::_addressToStore(const QString& address, int port) {
    const MikrotikEndpoint endpoint = MikrotikService::normalizeEndpoint(address, port);
    // The host alone loses a TLS choice that only the scheme made.
    if (!endpoint.useTls || endpoint.host.isEmpty()) return endpoint.host;
    if (MikrotikService::normalizeEndpoint(endpoint.host, endpoint.port).useTls) return endpoint.host;
    const QString host = endpoint.host.contains(QLatin1Char(':')) ? QLatin1Char('[') + endpoint.host + QLatin1Char(']')
                                                                  : endpoint.host;
    return QStringLiteral("api-ssl://") + host;
}

// Creates a connection when existing is empty and edits it otherwise. The inputs are trimmed and
// checked, the name must be free, the details are written, the list is reloaded and the connection
// is selected. It returns the saved model, or nullopt with m_errorMessage set. With no signed-in
// user it returns nullopt and sets no message.
QCoro::Task<std::optional<MikrotikConnectionModel>> AppProvider::saveMikrotikConnectionDetails(
    QString address, std::optional<MikrotikConnectionModel> existing, QString name, QString password, int port,
    QString username, QString credentialMode) {
    const Alive alive = _alive();
    if (!m_user) co_return std::nullopt;
    const QString uid = m_user->uid;
    name = name.trimmed();
    address = address.trimmed();
    username = username.trimmed();
    // Validation reads the normalized endpoint rather than the raw address and port.
    const MikrotikEndpoint endpoint = MikrotikService::normalizeEndpoint(address, port);

    std::optional<QString> invalid;
    // Only the first failing check is reported; a blank name and a blank username together show
    // just the name message.
    if (name.isEmpty())
        invalid = QStringLiteral("MikroTik name is required.");
    else if (endpoint.host.isEmpty())
        invalid = QStringLiteral("MikroTik address is required.");
    else if (endpoint.port < 1 || endpoint.port > 65535)
        invalid = QStringLiteral("Enter a valid API port.");
    else if (username.isEmpty())
        invalid = QStringLiteral("MikroTik username is required.");
    if (invalid) {
        m_errorMessage = invalid;
        notifyListeners();
        co_return std::nullopt;
    }
    // A failure of the check itself reaches the caller.
    const std::optional<QString> excluded =
        existing ? std::optional<QString>(existing->connectionId()) : std::optional<QString>();
    const bool available = co_await m_databaseService->isConnectionNameAvailable(uid, name, excluded);
    if (!alive) co_return {};
    if (!available) {
        m_errorMessage = QStringLiteral("Connection name already exists.");
        notifyListeners();
        co_return std::nullopt;
    }

    // detailsWritten marks the point after which a row created here is kept even if a later step
    // fails.
    const bool isNew = !existing;
    std::optional<MikrotikConnectionModel> created;
    bool detailsWritten = false;
    std::exception_ptr failure;
    std::optional<MikrotikConnectionModel> result;
    try {
        // A new row is created first so that its id exists for the details write.
        if (isNew) created = co_await m_databaseService->createMikrotikConnection(name, uid);
        if (!alive) co_return {};
        const MikrotikConnectionModel connection = isNew ? *created : *existing;
        // The stored address comes from _addressToStore, so a scheme-only TLS choice survives,
        // while the port is the normalized one.
        const AppSettingsModel settings = connection.settings().copyWith(
            _addressToStore(address, port), password, endpoint.port, username, Value(credentialMode));
        co_await m_databaseService->updateMikrotikConnectionDetails(connection, name, settings, uid);
        if (!alive) co_return {};
        detailsWritten = true;
        co_await refreshConnections();
        if (!alive) co_return {};
        // Selecting after the reload binds the model as the reloaded list holds it.
        co_await selectConnection(connection.connectionId());
        if (!alive) co_return {};
        _consumeUsage(usage_events::connectionDetailsSaved(isNew, connection.connectionId()));
        result = selectedConnection();
        // Fallback when the reloaded list does not resolve the selection: a model built from the
        // saved settings, the clock's current time and the trimmed name.
        if (!result) result = connection.copyWith(settings, m_clock->now(), name);
    } catch (...) {
        if (!alive) co_return {};
        failure = std::current_exception();
    }
    if (!failure) co_return result;

    // A new connection without its details would block its own name on the next try.
    if (created && !detailsWritten) {
        try {
            co_await m_databaseService->deleteMikrotikConnection(created->connectionId(), uid);
            if (!alive) co_return {};
        } catch (...) {
            if (!alive) co_return {};
            // A failed clean-up is only logged; the message shown is still the original failure.
            qCWarning(lcApp).noquote() << QStringLiteral("Could not remove the unfinished connection: ") +
                                              errorText(std::current_exception());
        }
    }
    m_errorMessage = failureText(QStringLiteral("Failed to save connection: "), failure);
    notifyListeners();
    co_return std::nullopt;
}

// Deletes the connection in the database, reloads the list and records usage, returning true. On
// any failure it sets the message, notifies and returns false. With no user it returns false
// without a message.
QCoro::Task<bool> AppProvider::deleteConnection(MikrotikConnectionModel connection) {
    const Alive alive = _alive();
    if (!m_user) co_return false;
    const QString uid = m_user->uid;
    try {
        co_await m_databaseService->deleteMikrotikConnection(connection.connectionId(), uid);
        if (!alive) co_return {};
        co_await refreshConnections();
        if (!alive) co_return {};
        _consumeUsage(usage_events::connectionDeleted(connection.connectionId()));
        co_return true;
    } catch (...) {
        if (!alive) co_return {};
        m_errorMessage = failureText(QStringLiteral("Failed to delete connection: "), std::current_exception());
    }
    notifyListeners();
    co_return false;
}

// Replaces the selected connection's entry in m_connections with a copy that carries the current
// m_settings and time. It then sorts the list by name, ignoring case. The stable sort keeps equal
// names in their earlier order. With nothing selected the list is left as it is.
void AppProvider::_syncSelectedConnectionInList() {
    const auto selected = selectedConnection();
    if (!selected) return;
    QList<MikrotikConnectionModel> list;
    list.reserve(m_connections.size());
    for (const auto& c : m_connections)
        list.append(c.connectionId() == selected->connectionId() ? c.copyWith(m_settings, m_clock->now()) : c);
    std::stable_sort(list.begin(), list.end(), [](const auto& a, const auto& b) {
        return a.name().compare(b.name(), Qt::CaseInsensitive) < 0;
    });
    m_connections = list;
}

// Applies the settings locally, syncs the list entry, resets router state for a different router
// and notifies before the database write, so the page updates without waiting. An exception from
// the write reaches the caller.
QCoro::Task<void> AppProvider::updateSettings(AppSettingsModel settings) {
    const Alive alive = _alive();
    if (!m_user || !m_selectedConnectionId) co_return;
    const QString uid = m_user->uid;
    // Captured before the await so the save targets the connection selected at the call, even if
    // the selection changes meanwhile.
    const QString connectionId = *m_selectedConnectionId;
    // A code prefix or length changed reaches the same router: its state stays true.
    const bool sameRouter = _sameRouter(m_settings, settings);
    m_settings = settings;
    _syncSelectedConnectionInList();
    if (!sameRouter) _resetRouterState();
    notifyListeners();
    co_await m_databaseService->saveConnectionSettings(uid, connectionId, settings);
    if (!alive) co_return;
    _consumeUsage(usage_events::settingsUpdated(connectionId));
}

// Stores the button, re-reads the whole button list into m_buttons and reloads the connections. It
// returns true on success. On failure it sets and logs the message, notifies and returns false.
QCoro::Task<bool> AppProvider::addVoucherButton(VoucherButtonModel button) {
    const Alive alive = _alive();
    if (!m_user || !m_selectedConnectionId) co_return false;
    const QString uid = m_user->uid;
    const QString connectionId = *m_selectedConnectionId;
    try {
        co_await m_databaseService->addVoucherButton(uid, connectionId, button);
        if (!alive) co_return false;
        // The list is read back rather than changed locally, so m_buttons matches what the
        // database holds.
        auto buttons = co_await m_databaseService->getVoucherButtonsList(uid, connectionId);
        if (!alive) co_return false;
        m_buttons = buttons;
        co_await refreshConnections();
        if (!alive) co_return false;
        _consumeUsage(usage_events::voucherButtonAdded(connectionId, button.buttonId()));
        co_return true;
    } catch (...) {
        if (!alive) co_return false;
        const QString text = errorText(std::current_exception());
        m_errorMessage = QStringLiteral("Failed to save button: ") + text;
        qCWarning(lcApp).noquote() << QStringLiteral("Error saving button: ") + text;
    }
    notifyListeners();
    co_return false;
}

// Same sequence as adding a button, with an update write in place of the insert.
QCoro::Task<bool> AppProvider::updateVoucherButton(VoucherButtonModel button) {
    const Alive alive = _alive();
    if (!m_user || !m_selectedConnectionId) co_return false;
    const QString uid = m_user->uid;
    const QString connectionId = *m_selectedConnectionId;
    try {
        co_await m_databaseService->updateVoucherButton(uid, connectionId, button);
        if (!alive) co_return {};
        auto buttons = co_await m_databaseService->getVoucherButtonsList(uid, connectionId);
        if (!alive) co_return {};
        m_buttons = buttons;
        co_await refreshConnections();
        if (!alive) co_return {};
        _consumeUsage(usage_events::voucherButtonUpdated(connectionId, button.buttonId()));
        co_return true;
    } catch (...) {
        if (!alive) co_return {};
        const QString text = errorText(std::current_exception());
        m_errorMessage = QStringLiteral("Failed to save button: ") + text;
        qCWarning(lcApp).noquote() << QStringLiteral("Error saving button: ") + text;
    }
    notifyListeners();
    co_return false;
}

// Has no catch: any failure from the delete or the re-read reaches the caller with no message set,
// and m_buttons stays unchanged.
QCoro::Task<void> AppProvider::deleteVoucherButton(QString buttonId) {
    const Alive alive = _alive();
    if (!m_user || !m_selectedConnectionId) co_return;
    const QString uid = m_user->uid;
    const QString connectionId = *m_selectedConnectionId;
    co_await m_databaseService->deleteVoucherButton(uid, connectionId, buttonId);
    if (!alive) co_return;
    auto buttons = co_await m_databaseService->getVoucherButtonsList(uid, connectionId);
    if (!alive) co_return;
    m_buttons = buttons;
    co_await refreshConnections();
    if (!alive) co_return;
    _consumeUsage(usage_events::voucherButtonDeleted(connectionId, buttonId));
}

}  // namespace pennawick
