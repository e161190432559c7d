#pragma once
// The Generate page: the operator's router connections, their summary figures, the add/edit dialog's
// checks and save, and deleting a connection.
#include "models/mikrotik_connection_model.h"
#include "screens/common/page_controller.h"
#include "screens/common/record_list_model.h"

#include <QVariant>

namespace pennawick {

class GenerateController : public pennawick::PageController {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool refreshing READ refreshing NOTIFY stateChanged)
    Q_PROPERTY(bool saving READ saving NOTIFY stateChanged)
    Q_PROPERTY(int connectionCount READ connectionCount NOTIFY stateChanged)
    Q_PROPERTY(int configuredCount READ configuredCount NOTIFY stateChanged)
    Q_PROPERTY(pennawick::RecordListModel* connections READ connections CONSTANT)

public:
    explicit GenerateController(QObject* parent = nullptr);

    bool refreshing() const { return m_refreshing; }
    bool saving() const { return m_saving; }
    int connectionCount() const { return m_connectionCount; }
    int configuredCount() const { return m_configuredCount; }
    RecordListModel* connections() { return &m_connections; }

    // Reloads the connections; ignored while a reload runs.
    Q_INVOKABLE void refresh();
    // The dialog's check in its order; empty when the fields pass.
    Q_INVOKABLE static QString connectionDetailsError(const QString& name, const QString& address,
                                                      const QString& portText, const QString& username);
    // Saves the dialog's fields; `connection` is the connection the dialog was opened with, or null to
    // add a new one. Emits `connectionSaved` when stored (the dialog closes then); a failure is an
    // error notice and the dialog stays. An edited connection that is no longer listed is never
    // stored again as a new one.
    Q_INVOKABLE void saveConnection(const QVariant& connection, const QString& name, const QString& address,
                                    const QString& portText, const QString& username, const QString& password,
                                    const QString& credentialMode);
    // After the confirmation said yes.
    Q_INVOKABLE void deleteConnection(const QString& connectionId);
    // The connection of the list, or null.
    Q_INVOKABLE QVariant connection(const QString& connectionId) const;

    // A whole number from the trimmed text, none otherwise.
    static std::optional<qint64> parseWhole(const QString& text);

    QCoro::Task<void> refreshConnections();
    QCoro::Task<void> save(std::optional<MikrotikConnectionModel> editing, QString name, QString address, QString portText, QString username,
                           QString password, QString credentialMode);
    QCoro::Task<void> remove(QString connectionId);

Q_SIGNALS:
    void stateChanged();
    void connectionSaved(bool added);

private:
    void sync();
    std::optional<MikrotikConnectionModel> find(const QString& connectionId) const;

    RecordListModel m_connections{QStringLiteral("connectionId"), this};
    bool m_refreshing = false;
    bool m_saving = false;
    int m_connectionCount = 0;
    int m_configuredCount = 0;
};

}  // namespace pennawick
