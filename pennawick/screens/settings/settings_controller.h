#pragma once
// The settings page of the bound connection: the voucher code and router fields with their checks,
// the connection test, and the voucher buttons with their dialog.
#include "models/voucher_button_model.h"
#include "screens/common/page_controller.h"
#include "screens/common/record_list_model.h"

#include <QStringList>

#include <optional>

namespace pennawick {

// What the voucher button dialog holds while it is open.
class VoucherButtonForm : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The settings page's controller owns the form.")
    Q_PROPERTY(bool editing READ editing NOTIFY changed)
    Q_PROPERTY(QString buttonId READ buttonId NOTIFY changed)
    Q_PROPERTY(QString priceText READ priceText NOTIFY changed)
    Q_PROPERTY(QString validityHours READ validityHours NOTIFY changed)
    Q_PROPERTY(QString validityMinutes READ validityMinutes NOTIFY changed)
    Q_PROPERTY(QString expiryHours READ expiryHours NOTIFY changed)
    Q_PROPERTY(QString expiryMinutes READ expiryMinutes NOTIFY changed)
    Q_PROPERTY(QString orderText READ orderText NOTIFY changed)
    Q_PROPERTY(QStringList profileNames READ profileNames NOTIFY changed)
    Q_PROPERTY(QString profile READ profile WRITE setProfile NOTIFY changed)
    // The drop-down shows the chosen profile when the router has it, else the first name.
    Q_PROPERTY(int profileIndex READ profileIndex NOTIFY changed)
    Q_PROPERTY(QString errorText READ errorText NOTIFY changed)
    Q_PROPERTY(bool saving READ saving NOTIFY changed)

public:
    using QObject::QObject;

    bool editing() const { return m_editing; }
    const QString& buttonId() const { return m_buttonId; }
    const QString& priceText() const { return m_priceText; }
    const QString& validityHours() const { return m_validityHours; }
    const QString& validityMinutes() const { return m_validityMinutes; }
    const QString& expiryHours() const { return m_expiryHours; }
    const QString& expiryMinutes() const { return m_expiryMinutes; }
    const QString& orderText() const { return m_orderText; }
    const QStringList& profileNames() const { return m_profileNames; }
    const QString& profile() const { return m_profile; }
    void setProfile(const QString& profile);
    int profileIndex() const;
    const QString& errorText() const { return m_errorText; }
    bool saving() const { return m_saving; }

    // Each fill opens the dialog anew; a save's result reaches only the dialog it started in.
    quint64 session() const { return m_session; }
    // Fills the fields for a button (none to add one, with `order` as its order).
    void fill(const std::optional<VoucherButtonModel>& button, qint64 order, QStringList profileNames);
    void setErrorText(const QString& text);
    void setSaving(bool saving);

Q_SIGNALS:
    void changed();

private:
    bool m_editing = false;
    QString m_buttonId;
    QString m_priceText;
    QString m_validityHours = QStringLiteral("0");
    QString m_validityMinutes = QStringLiteral("0");
    QString m_expiryHours = QStringLiteral("0");
    QString m_expiryMinutes = QStringLiteral("0");
    QString m_orderText = QStringLiteral("0");
    QStringList m_profileNames{QStringLiteral("default")};
    QString m_profile = QStringLiteral("default");
    QString m_errorText;
    bool m_saving = false;
    quint64 m_session = 0;
};

class SettingsController : public pennawick::PageController {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool hasConnection READ hasConnection NOTIFY stateChanged)
    Q_PROPERTY(bool saving READ saving NOTIFY stateChanged)
    Q_PROPERTY(bool testing READ testing NOTIFY stateChanged)
    Q_PROPERTY(bool connected READ connected NOTIFY stateChanged)
    Q_PROPERTY(QString statusText READ statusText NOTIFY stateChanged)
    Q_PROPERTY(pennawick::RecordListModel* buttons READ buttons CONSTANT)
    Q_PROPERTY(pennawick::VoucherButtonForm* buttonForm READ buttonForm CONSTANT)
    // The fields as the page opens (taken once).
    Q_PROPERTY(QString address READ address CONSTANT)
    Q_PROPERTY(QString portText READ portText CONSTANT)
    Q_PROPERTY(QString username READ username CONSTANT)
    Q_PROPERTY(QString password READ password CONSTANT)
    Q_PROPERTY(QString prefix READ prefix CONSTANT)
    Q_PROPERTY(QString codeLengthText READ codeLengthText CONSTANT)
    Q_PROPERTY(QString credentialMode READ credentialMode CONSTANT)

public:
    explicit SettingsController(QObject* parent = nullptr);

    bool hasConnection() const;
    bool saving() const { return m_saving; }
    bool testing() const { return m_testing; }
    bool connected() const;
    QString statusText() const;
    RecordListModel* buttons() { return &m_buttons; }
    VoucherButtonForm* buttonForm() { return &m_form; }
    const QString& address() const { return m_address; }
    const QString& portText() const { return m_portText; }
    const QString& username() const { return m_username; }
    const QString& password() const { return m_password; }
    const QString& prefix() const { return m_prefix; }
    const QString& codeLengthText() const { return m_codeLengthText; }
    const QString& credentialMode() const { return m_credentialMode; }

    // The settings check in its order; empty when the fields pass.
    Q_INVOKABLE static QString settingsError(const QString& codeLengthText, const QString& portText);
    // The prefix as stored: trimmed, upper case, at most 5 characters.
    Q_INVOKABLE static QString prefixToStore(const QString& text);
    // The port of the field: empty is 8728; none when it is not one from 1 to 65535.
    static std::optional<qint64> portOf(const QString& text);
    // The button check in its order; empty when the fields pass.
    Q_INVOKABLE static QString buttonError(const QString& priceText, const QString& orderText,
                                           const QString& validityHours, const QString& validityMinutes,
                                           const QString& expiryHours, const QString& expiryMinutes);
    // Hours and minutes texts (each 0 when not a whole number) as seconds; none when the result
    // would not fit a stored duration.
    static std::optional<qint64> durationSeconds(const QString& hoursText, const QString& minutesText);
    // "PHP " and the whole pesos.
    Q_INVOKABLE static QString amountText(double amount);

    // Saves the fields, then (with an address) tests the router and reads its profiles.
    Q_INVOKABLE void save(const QString& prefix, const QString& codeLength, const QString& address,
                          const QString& port, const QString& username, const QString& password,
                          const QString& credentialMode);
    // Saves without reconnecting, then tests when the save stored.
    Q_INVOKABLE void test(const QString& prefix, const QString& codeLength, const QString& address,
                          const QString& port, const QString& username, const QString& password,
                          const QString& credentialMode);
    // Fills the button form (empty id: a new button) and emits buttonDialogReady.
    Q_INVOKABLE void openButtonDialog(const QString& buttonId);
    Q_INVOKABLE void saveButton(const QString& priceText, const QString& validityHours,
                                const QString& validityMinutes, const QString& expiryHours,
                                const QString& expiryMinutes, const QString& orderText, const QString& profile);
    // After the confirmation said yes.
    Q_INVOKABLE void deleteButton(const QString& buttonId);

    struct SettingsFields {
        QString prefix, codeLength, address, port, username, password, credentialMode;
    };
    // True when the settings were stored.
    QCoro::Task<bool> saveSettings(SettingsFields fields, bool reconnectAfterSave);
    QCoro::Task<void> saveFromPage(SettingsFields fields);
    QCoro::Task<void> testConnection(SettingsFields fields);
    QCoro::Task<void> prepareButtonDialog(QString buttonId);
    QCoro::Task<void> storeButton(QString priceText, QString validityHours, QString validityMinutes,
                                  QString expiryHours, QString expiryMinutes, QString orderText, QString profile);
    QCoro::Task<void> removeButton(QString buttonId);

Q_SIGNALS:
    void stateChanged();
    void buttonDialogReady();
    void buttonDialogDone();

private:
    void sync();
    std::optional<VoucherButtonModel> findButton(const QString& buttonId) const;

    bool m_saving = false;
    bool m_testing = false;
    RecordListModel m_buttons{QStringLiteral("buttonId"), this};
    VoucherButtonForm m_form{this};
    QString m_address, m_portText, m_username, m_password, m_prefix, m_codeLengthText, m_credentialMode;
};

}  // namespace pennawick
