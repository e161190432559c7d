/*
 * Runs the page that generates vouchers on one connection. start calls bindAndCheck, which selects
 * the page's connection on the state object; until that ends, the button list stays empty and the
 * tiles are disabled. Each change of the state object, the connection id or the flags runs sync,
 * which refreshes the buttons and emits stateChanged so every derived property is read again. A
 * tile press runs generateFor, which shows progress, asks for a voucher and, on success, stores it
 * and shows the result. copyVoucher then puts its code on the clipboard.
 */
#include "screens/generate/generate_connection_controller.h"

#include "core/errors.h"
#include "core/formats.h"
#include "platform/clipboard.h"
#include "providers/app_provider.h"
#include "screens/generate/voucher_rules.h"
#include "widgets/app_notification.h"

namespace pennawick {

GenerateConnectionController::GenerateConnectionController(QObject* parent) : PageController(parent) {
    // Declares the record kind so views have the button roles while the list is still empty. The
    // connect is made only if a state object exists at construction.
    m_buttons.setRecordType<VoucherButtonModel>();
    if (AppProvider* p = provider()) connect(p, &AppProvider::changed, this, &GenerateConnectionController::sync);
    sync();
}

void GenerateConnectionController::setConnectionId(const QString& id) {
    if (id == m_connectionId) return;
    m_connectionId = id;
    Q_EMIT connectionIdChanged();
    sync();
}

void GenerateConnectionController::sync() {
    const AppProvider* p = provider();
    // Only the page's own connection's buttons, and only once it is bound.
    m_buttons.setList(p && bound() ? p->buttons() : QList<VoucherButtonModel>());
    Q_EMIT stateChanged();
}

// Each flag change runs sync, because bound and tilesEnabled depend on m_binding.
void GenerateConnectionController::setFlags(bool binding, bool checking) {
    m_binding = binding;
    m_checking = checking;
    sync();
}

bool GenerateConnectionController::online() const {
    const AppProvider* p = provider();
    return p && p->mikrotikConnected() && !p->settings().testMode();
}

bool GenerateConnectionController::bound() const {
    const AppProvider* p = provider();
    // The selected id is dereferenced only after its presence is tested, and never while a binding
    // is in progress.
    return p && !m_binding && p->selectedConnectionId() && *p->selectedConnectionId() == m_connectionId;
}

bool GenerateConnectionController::unreachable() const {
    const AppProvider* p = provider();
    return p && bound() && !p->mikrotikConnected() && !p->settings().testMode();
}

bool GenerateConnectionController::hostMissing() const {
    const AppProvider* p = provider();
    return !p || p->settings().mikrotikHost().trimmed().isEmpty();
}

QString GenerateConnectionController::title() const {
    const AppProvider* p = provider();
    const auto c = p ? p->selectedConnection() : std::nullopt;
    const QString name = c ? c->name().trimmed() : QString();
    return name.isEmpty() ? QStringLiteral("MikroTik") : name;
}

QString GenerateConnectionController::addressLine() const {
    const AppProvider* p = provider();
    // hostMissing is true when there is no state object, so p is known to be non-null below it.
    if (hostMissing()) return QStringLiteral("No IP configured");
    return p->settings().mikrotikHost().trimmed() + QLatin1Char(':') + QString::number(p->settings().mikrotikPort());
}

QString GenerateConnectionController::bannerText() const {
    if (connecting()) return QStringLiteral("Connecting to MikroTik...");
    if (unreachable()) return hostMissing() ? QStringLiteral("MikroTik address is missing") : QStringLiteral("Disconnected");
    return QString();
}

bool GenerateConnectionController::tilesEnabled() const {
    const AppProvider* p = provider();
    return p && !p->isGenerating() && !m_binding;
}

QString GenerateConnectionController::voucherAmount() const {
    return m_voucher ? formatPesoWhole(m_voucher->amount()) : QString();
}

QString GenerateConnectionController::voucherExpiry() const {
    return m_voucher ? GeneratedVoucherModel::formatMinutes(m_voucher->expiryMinutes()) : QString();
}

void GenerateConnectionController::start() {
    if (m_started) return;
    m_started = true;
    launch(bindAndCheck(), QStringLiteral("Opening connection"));
}

QCoro::Task<void> GenerateConnectionController::bindAndCheck() {
    const auto alive = lifetime();
    m_started = true;
    setFlags(true, true);
    std::exception_ptr failure;
    try {
        // Hotspot profiles are fetched only when a host is set and test mode is off.
        co_await provider()->selectConnection(m_connectionId);
        if (!alive) co_return;
        const AppSettingsModel settings = provider()->settings();
        if (!settings.mikrotikHost().trimmed().isEmpty() && !settings.testMode()) {
            co_await provider()->ensureHotspotProfilesCached();
            if (!alive) co_return;
        }
    } catch (...) {
        failure = std::current_exception();
    }
    // The failure is kept rather than reported inside catch, so both paths reset the flags once,
    // after the alive check.
    if (!alive) co_return;
    // A refused selection still ends the binding, so the page stays usable.
    setFlags(false, false);
    if (failure) notifyError(pennawick::errorText(failure));
}

void GenerateConnectionController::generate(const QString& buttonId) {
    // Presses are ignored while progress or a result is showing; an unknown buttonId does nothing.
    if (!tilesEnabled() || m_progressShown || m_resultShown) return;
    for (const auto& b : provider()->buttons()) {
        if (b.buttonId() == buttonId) {
            launch(generateFor(b), QStringLiteral("Generating voucher"));
            return;
        }
    }
}

// button is taken by value, so the coroutine frame holds its own copy across the suspension.
QCoro::Task<void> GenerateConnectionController::generateFor(VoucherButtonModel button) {
    const auto alive = lifetime();
    const AppSettingsModel settings = provider()->settings();
    // Checked before progress is shown, so a missing host never flashes the progress state.
    if (settings.mikrotikHost().trimmed().isEmpty() && !settings.testMode()) {
        notifyError(QStringLiteral("Configure the MikroTik address first"));
        co_return;
    }
    m_progressShown = true;
    Q_EMIT stateChanged();
    std::optional<GeneratedVoucherModel> result;
    std::exception_ptr failure;
    try {
        result = co_await provider()->generateVoucher(button, voucher_rules::defaultComment(button));
    } catch (...) {
        failure = std::current_exception();
    }
    if (!alive) co_return;
    // Progress is cleared before either the error or the result is shown.
    m_progressShown = false;
    Q_EMIT stateChanged();
    if (failure) {
        notifyError(pennawick::errorText(failure));
        co_return;
    }
    // An empty result with no exception still gets its own failure message.
    if (!result) {
        notifyError(failureText(QStringLiteral("Failed to generate voucher")));
        co_return;
    }
    m_voucher = result;
    m_resultShown = true;
    Q_EMIT voucherChanged();
    Q_EMIT voucherGenerated();
}

void GenerateConnectionController::copyVoucher() {
    // Does nothing until a voucher has been generated.
    if (!m_voucher) return;
    Clipboard::current().setText(m_voucher->code());
    notify(QStringLiteral("Voucher code copied"), AppNotificationVariant::Copy);
}

}  // namespace pennawick
