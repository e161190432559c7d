#include "screens/settings/settings_controller.h"

#include "core/errors.h"
#include "core/formats.h"
#include "providers/app_provider.h"
#include "services/ticket_script.h"
#include "widgets/app_notification.h"

#include <QDateTime>

#include <cmath>
#include <limits>

namespace pennawick {

namespace {
constexpr qint64 kDefaultPort = 8728;
constexpr int kMaxPrefixLength = 5;

std::optional<qint64> wholeNumber(const QString& text) {
    bool ok = false;
    const qint64 n = text.trimmed().toLongLong(&ok);
    if (!ok) return std::nullopt;
    return n;
}

// Hours and minutes of a stored duration, seconds dropped.
QString wholeHours(qint64 seconds) { return QString::number(seconds / 3600); }
QString minutesOfHour(qint64 seconds) { return QString::number((seconds / 60) % 60); }
}  // namespace

// --- the button form ---

void VoucherButtonForm::setProfile(const QString& profile) {
    if (profile == m_profile) return;
    m_profile = profile;
    Q_EMIT changed();
}

int VoucherButtonForm::profileIndex() const {
    const auto i = m_profileNames.indexOf(m_profile);
    return i < 0 ? 0 : static_cast<int>(i);
}

void VoucherButtonForm::fill(const std::optional<VoucherButtonModel>& button, qint64 order, QStringList profileNames) {
    if (profileNames.isEmpty()) profileNames = QStringList{QStringLiteral("default")};
    m_profileNames = profileNames;
    ++m_session;
    m_editing = button.has_value();
    m_errorText.clear();
    m_saving = false;
    if (button) {
        m_buttonId = button->buttonId();
        m_priceText = std::isfinite(button->amount()) ? QString::number(std::round(button->amount()), 'f', 0)
                                                       : QString();
        m_validityHours = wholeHours(button->validitySeconds());
        m_validityMinutes = minutesOfHour(button->validitySeconds());
        m_expiryHours = wholeHours(button->expirySeconds());
        m_expiryMinutes = minutesOfHour(button->expirySeconds());
        m_orderText = QString::number(button->order());
        m_profile = button->profile();
    } else {
        m_buttonId.clear();
        m_priceText.clear();
        m_validityHours = m_validityMinutes = m_expiryHours = m_expiryMinutes = QStringLiteral("0");
        m_orderText = QString::number(order);
        m_profile = m_profileNames.first();
    }
    Q_EMIT changed();
}

void VoucherButtonForm::setErrorText(const QString& text) {
    if (text == m_errorText) return;
    m_errorText = text;
    Q_EMIT changed();
}

void VoucherButtonForm::setSaving(bool saving) {
    if (saving == m_saving) return;
    m_saving = saving;
    Q_EMIT changed();
}

// --- the page ---

SettingsController::SettingsController(QObject* parent) : PageController(parent) {
    m_buttons.setRecordType<VoucherButtonModel>();
    if (AppProvider* p = provider()) {
        const AppSettingsModel& s = p->settings();
        m_address = s.mikrotikHost();
        m_portText = QString::number(s.mikrotikPort());
        m_username = s.mikrotikUsername();
        m_password = s.mikrotikPassword();
        m_prefix = s.prefix().toUpper();
        m_codeLengthText = QString::number(s.codeLength());
        m_credentialMode = s.voucherCredentialMode();
        connect(p, &AppProvider::changed, this, &SettingsController::sync);
    }
    sync();
}

void SettingsController::sync() {
    const AppProvider* p = provider();
    m_buttons.setList(p ? p->buttons() : QList<VoucherButtonModel>());
    Q_EMIT stateChanged();
}

bool SettingsController::hasConnection() const {
    const AppProvider* p = provider();
    return p && p->selectedConnection().has_value();
}

bool SettingsController::connected() const {
    const AppProvider* p = provider();
    return p && p->mikrotikConnected();
}

QString SettingsController::statusText() const {
    if (!connected()) return QStringLiteral("Not connected");
    return QStringLiteral("Connected - %1 profile(s) loaded").arg(provider()->hotspotProfileNames().size());
}

std::optional<VoucherButtonModel> SettingsController::findButton(const QString& buttonId) const {
    if (const AppProvider* p = provider())
        for (const auto& b : p->buttons())
            if (b.buttonId() == buttonId) return b;
    return std::nullopt;
}

QString SettingsController::amountText(double amount) { return formatPhpWhole(amount); }

std::optional<qint64> SettingsController::portOf(const QString& text) {
    if (text.trimmed().isEmpty()) return kDefaultPort;
    const auto port = wholeNumber(text);
    if (!port || *port < 1 || *port > 65535) return std::nullopt;
    return port;
}

QString SettingsController::settingsError(const QString& codeLengthText, const QString& portText) {
    const auto length = wholeNumber(codeLengthText);
    if (!length || *length < 5 || *length > 7) return QStringLiteral("Code length must be between 5 and 7");
    if (!portOf(portText)) return QStringLiteral("Enter a valid API port");
    return QString();
}

QString SettingsController::prefixToStore(const QString& text) {
    return text.trimmed().toUpper().left(kMaxPrefixLength);
}

std::optional<qint64> SettingsController::durationSeconds(const QString& hoursText, const QString& minutesText) {
    const qint64 hours = wholeNumber(hoursText).value_or(0);
    const qint64 minutes = wholeNumber(minutesText).value_or(0);
    // A stored duration is held in microseconds.
    constexpr qint64 kMaxSeconds = std::numeric_limits<qint64>::max() / 1000000;
    qint64 fromHours = 0;
    qint64 fromMinutes = 0;
    qint64 total = 0;
    if (__builtin_mul_overflow(hours, qint64(3600), &fromHours) ||
        __builtin_mul_overflow(minutes, qint64(60), &fromMinutes) ||
        __builtin_add_overflow(fromHours, fromMinutes, &total) || total > kMaxSeconds || total < -kMaxSeconds)
        return std::nullopt;
    return total;
}

QString SettingsController::buttonError(const QString& priceText, const QString& orderText,
                                        const QString& validityHours, const QString& validityMinutes,
                                        const QString& expiryHours, const QString& expiryMinutes) {
    bool ok = false;
    double price = priceText.trimmed().toDouble(&ok);
    if (!ok) price = 0;
    // "nan" and "inf" read as numbers; neither is a price.
    if (!std::isfinite(price) || price < 1) return QStringLiteral("Amount must be at least PHP 1");
    if (!ticket_script::amountFitsRouterOs(price)) return QStringLiteral("Amount is too large for RouterOS");
    if (!wholeNumber(orderText)) return QStringLiteral("Order must be a number");
    for (const QString* t : {&validityHours, &validityMinutes, &expiryHours, &expiryMinutes})
        if (wholeNumber(*t).value_or(0) < 0) return QStringLiteral("Hours and minutes cannot be negative");
    const auto validity = durationSeconds(validityHours, validityMinutes);
    const auto expiry = durationSeconds(expiryHours, expiryMinutes);
    if (!validity || !expiry) return QStringLiteral("Validity or expiry is too long");
    if (*validity < 60 && *expiry < 60) return QStringLiteral("Set a validity or expiry time first");
    return QString();
}

void SettingsController::save(const QString& prefix, const QString& codeLength, const QString& address,
                              const QString& port, const QString& username, const QString& password,
                              const QString& credentialMode) {
    SettingsFields fields{prefix, codeLength, address, port, username, password, credentialMode};
    launch(saveFromPage(std::move(fields)), QStringLiteral("Saving settings"));
}

void SettingsController::test(const QString& prefix, const QString& codeLength, const QString& address,
                              const QString& port, const QString& username, const QString& password,
                              const QString& credentialMode) {
    launch(testConnection(SettingsFields{prefix, codeLength, address, port, username, password, credentialMode}),
           QStringLiteral("Testing connection"));
}

QCoro::Task<void> SettingsController::saveFromPage(SettingsFields fields) {
    const auto alive = lifetime();
    const bool stored = co_await saveSettings(std::move(fields), true);
    if (!alive) co_return;
    Q_UNUSED(stored);
}

QCoro::Task<bool> SettingsController::saveSettings(SettingsFields fields, bool reconnectAfterSave) {
    const auto alive = lifetime();
    const QString error = settingsError(fields.codeLength, fields.port);
    if (!error.isEmpty()) {
        notifyError(error);
        co_return false;
    }
    const qint64 port = *portOf(fields.port);
    const qint64 codeLength = *wholeNumber(fields.codeLength);
    m_saving = true;
    Q_EMIT stateChanged();
    const QString address = fields.address.trimmed();
    const AppSettingsModel settings =
        provider()->settings().copyWith(address, fields.password, port, fields.username.trimmed(),
                                        Value(fields.credentialMode), codeLength, prefixToStore(fields.prefix));
    std::exception_ptr failure;
    try {
        co_await provider()->updateSettings(settings);
        if (!alive) co_return false;
        if (reconnectAfterSave && !address.isEmpty()) {
            const bool ok = co_await provider()->testConnection();
            if (!alive) co_return false;
            if (ok) {
                co_await provider()->fetchHotspotProfiles();
                if (!alive) co_return false;
            }
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (!alive) co_return false;
    m_saving = false;
    Q_EMIT stateChanged();
    if (failure) {
        notifyError(pennawick::errorText(failure));
        co_return false;
    }
    notify(QStringLiteral("Connection settings saved"), AppNotificationVariant::Success);
    co_return true;
}

QCoro::Task<void> SettingsController::testConnection(SettingsFields fields) {
    const auto alive = lifetime();
    const bool stored = co_await saveSettings(std::move(fields), false);
    if (!alive || !stored) co_return;
    m_testing = true;
    Q_EMIT stateChanged();
    bool ok = false;
    std::exception_ptr failure;
    try {
        ok = co_await provider()->testConnection();
        if (!alive) co_return;
        if (ok) {
            co_await provider()->fetchHotspotProfiles();
            if (!alive) co_return;
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (!alive) co_return;
    m_testing = false;
    Q_EMIT stateChanged();
    if (failure)
        notifyError(pennawick::errorText(failure));
    else if (ok)
        notify(QStringLiteral("MikroTik connection successful"), AppNotificationVariant::Success);
    else
        notifyError(failureText(QStringLiteral("Could not connect to MikroTik")));
}

void SettingsController::openButtonDialog(const QString& buttonId) {
    launch(prepareButtonDialog(buttonId), QStringLiteral("Opening voucher button"));
}

QCoro::Task<void> SettingsController::prepareButtonDialog(QString buttonId) {
    const auto alive = lifetime();
    const QStringList names = provider()->hotspotProfileNames();
    if (!provider()->settings().mikrotikHost().trimmed().isEmpty() && names.size() == 1 &&
        names.first().trimmed().toLower() == QStringLiteral("default")) {
        co_await provider()->fetchHotspotProfiles();
        if (!alive) co_return;
    }
    std::optional<VoucherButtonModel> button;
    if (!buttonId.isEmpty()) button = findButton(buttonId);
    m_form.fill(button, provider()->buttons().size(), provider()->hotspotProfileNames());
    Q_EMIT buttonDialogReady();
}

void SettingsController::saveButton(const QString& priceText, const QString& validityHours,
                                    const QString& validityMinutes, const QString& expiryHours,
                                    const QString& expiryMinutes, const QString& orderText, const QString& profile) {
    launch(storeButton(priceText, validityHours, validityMinutes, expiryHours, expiryMinutes, orderText, profile),
           QStringLiteral("Saving voucher button"));
}

QCoro::Task<void> SettingsController::storeButton(QString priceText, QString validityHours, QString validityMinutes,
                                                  QString expiryHours, QString expiryMinutes, QString orderText,
                                                  QString profile) {
    const auto alive = lifetime();
    if (m_form.saving()) co_return;
    const QString error =
        buttonError(priceText, orderText, validityHours, validityMinutes, expiryHours, expiryMinutes);
    if (!error.isEmpty()) {
        m_form.setErrorText(error);
        co_return;
    }
    m_form.setSaving(true);
    m_form.setErrorText(QString());
    // The result belongs to this dialog only; one opened since starts afresh.
    const quint64 session = m_form.session();
    const bool editing = m_form.editing();
    const QString id = editing ? m_form.buttonId() : QString::number(QDateTime::currentMSecsSinceEpoch());
    using std::chrono::seconds;
    const VoucherButtonModel button(id, seconds(*durationSeconds(validityHours, validityMinutes)),
                                    seconds(*durationSeconds(expiryHours, expiryMinutes)),
                                    priceText.trimmed().toDouble(), profile, *wholeNumber(orderText));
    bool stored = false;
    std::exception_ptr failure;
    try {
        if (editing) {
            const bool updated = co_await provider()->updateVoucherButton(button);
            stored = updated;
        } else {
            const bool added = co_await provider()->addVoucherButton(button);
            stored = added;
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (!alive || m_form.session() != session) co_return;
    m_form.setSaving(false);
    if (failure) {
        m_form.setErrorText(pennawick::errorText(failure));
        co_return;
    }
    // A failed add stays open with its text, as a failed edit does.
    if (!stored) {
        m_form.setErrorText(failureText(QStringLiteral("Failed to save voucher button.")));
        co_return;
    }
    Q_EMIT buttonDialogDone();
}

void SettingsController::deleteButton(const QString& buttonId) {
    launch(removeButton(buttonId), QStringLiteral("Deleting voucher button"));
}

QCoro::Task<void> SettingsController::removeButton(QString buttonId) {
    const auto alive = lifetime();
    std::exception_ptr failure;
    try {
        co_await provider()->deleteVoucherButton(buttonId);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!alive) co_return;
    if (failure) notifyError(pennawick::errorText(failure));
}

}  // namespace pennawick
