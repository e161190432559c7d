#include "screens/scripts/script_controller.h"

#include "core/errors.h"
#include "core/formats.h"
#include "platform/clipboard.h"
#include "platform/user_folders.h"
#include "providers/app_provider.h"
#include "services/ticket_script.h"
#include "theme/app_fonts.h"
#include "widgets/app_notification.h"

#include <QFile>
#include <QRegularExpression>
#include <QSaveFile>

#include <cmath>
#include <exception>
#include <optional>

namespace pennawick {

namespace {

// Awaits a task and gives the text of what it threw, so two tasks started together can both be
// awaited.
QCoro::Task<std::optional<QString>> failureOf(QCoro::Task<void> task) {
    std::optional<QString> failure;
    try {
        co_await task;
    } catch (...) {
        failure = pennawick::errorText(std::current_exception());
    }
    co_return failure;
}

}  // namespace

ScriptController::ScriptController(QObject* parent) : PageController(parent) {
    m_voucherTypes.setRecordType<VoucherTypeScriptModel>();
    m_pickerVendos.setRecordType<VendoModel>();
    if (AppProvider* p = provider()) {
        connect(p, &AppProvider::changed, this, &ScriptController::syncVoucherTypes);
        syncVoucherTypes();
    }
}

// --- Rules ---

double ScriptController::parseAmountInput(const QString& text) {
    static const QRegularExpression php(QStringLiteral("^php\\s*"), QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression p(QStringLiteral("^p\\s*"), QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression number(QRegularExpression::anchoredPattern(
        QStringLiteral("[+-]?(?:[0-9]+\\.?[0-9]*|\\.[0-9]+)(?:[eE][+-]?[0-9]+)?")));
    QString t = text.trimmed();
    t.remove(QLatin1Char(','));
    t.remove(php);
    t.remove(p);
    if (!number.match(t).hasMatch()) return 0.0;
    bool ok = false;
    const double d = t.toDouble(&ok);
    return ok && std::isfinite(d) ? d : 0.0;
}

QString ScriptController::vendoLabel(const VendoModel& vendo) {
    const QString vlan = vendo.vlan().trimmed().isEmpty() ? QStringLiteral("No VLAN") : QStringLiteral("VLAN ") + vendo.vlan();
    return vendo.name() + QStringLiteral(" - ") + vendo.vendoKey() + QStringLiteral(" - ") + vlan;
}

QList<VendoModel> ScriptController::filterVendos(const QList<VendoModel>& vendos, const QString& query) {
    const QString q = query.trimmed().toLower();
    if (q.isEmpty()) return vendos;
    QList<VendoModel> out;
    for (const VendoModel& v : vendos) {
        if (v.name().toLower().contains(q) || v.vendoKey().toLower().contains(q) || v.vlan().toLower().contains(q))
            out.append(v);
    }
    return out;
}

QString ScriptController::tileSubtitle(const VoucherTypeScriptModel& script) {
    return script.validity() + QStringLiteral(" - key ") + script.vendoKey() + QStringLiteral(" - ") +
           formatMonthDayYearTime(script.createdAt());
}

QString ScriptController::deleteQuestion(const QString& title) {
    return QStringLiteral("Delete \"") + title + QStringLiteral("\"?");
}

QString ScriptController::assetsDir() const { return m_assetsDir.isNull() ? appAssetsDir() : m_assetsDir; }

void ScriptController::setAssetsDir(const QString& dir) {
    if (dir == m_assetsDir) return;
    m_assetsDir = dir;
    Q_EMIT assetsDirChanged();
}

QString ScriptController::pickerMoreText() const {
    const int shown = static_cast<int>(m_pickerVendos.count());
    if (m_pickerMatchCount <= shown) return QString();
    return QStringLiteral("Showing first %1 of %2. Keep typing to narrow results.").arg(shown).arg(m_pickerMatchCount);
}

// --- Loads ---

QByteArray ScriptController::readAsset(const char* name) const {
    const QString dir = assetsDir();
    QFile f(dir + QLatin1Char('/') + QLatin1String(name));
    if (dir.isEmpty() || !f.open(QIODevice::ReadOnly))
        throw AppException(QStringLiteral("Unable to load asset: \"assets/%1\".").arg(QLatin1String(name)));
    return f.readAll();
}

void ScriptController::load() {
    launch(loadLoginScript(), QStringLiteral("login script load"));
    launch(loadTicketTemplate(), QStringLiteral("ticket template load"));
    launch(loadScriptData(), QStringLiteral("script data load"));
}

void ScriptController::refreshScriptData() { launch(loadScriptData(), QStringLiteral("script data load")); }

QCoro::Task<void> ScriptController::loadLoginScript() {
    m_loginScriptLoading = true;
    Q_EMIT loginScriptChanged();
    try {
        m_loginScriptBytes = readAsset(kLoginScriptAsset);
        // Shown as it is: no line-end or other conversion.
        m_loginScript = QString::fromUtf8(m_loginScriptBytes);
        m_loginScriptLoading = false;
        Q_EMIT loginScriptChanged();
    } catch (...) {
        m_loginScriptLoading = false;
        Q_EMIT loginScriptChanged();
        notifyError(QStringLiteral("Failed to load login script: ") + pennawick::errorText(std::current_exception()));
    }
    co_return;
}

QCoro::Task<void> ScriptController::loadTicketTemplate() {
    m_templateLoading = true;
    Q_EMIT loadingChanged();
    try {
        m_template = QString::fromUtf8(readAsset(kTemplateAsset));
        m_templateLoading = false;
        Q_EMIT loadingChanged();
    } catch (...) {
        m_template.clear();
        m_templateLoading = false;
        Q_EMIT loadingChanged();
        notifyError(QStringLiteral("Failed to load ticket script template: ") + pennawick::errorText(std::current_exception()));
    }
    co_return;
}

void ScriptController::setScriptDataLoading(bool on) {
    if (on == m_scriptDataLoading) return;
    m_scriptDataLoading = on;
    Q_EMIT loadingChanged();
}

QCoro::Task<void> ScriptController::loadScriptData() {
    const auto alive = lifetime();
    const quint64 token = m_dataLoads.next();
    setScriptDataLoading(true);
    // Both reads run together; each failure is kept until both are done, and both are awaited
    // before the load stops, even for a page that closed meanwhile.
    QCoro::Task<std::optional<QString>> vendos = failureOf(provider()->refreshVendos(true));
    QCoro::Task<std::optional<QString>> scripts = failureOf(provider()->refreshVoucherTypeScripts());
    const std::optional<QString> vendosFailure = co_await vendos;
    const std::optional<QString> scriptsFailure = co_await scripts;
    if (!alive) co_return;
    if (!m_dataLoads.isCurrent(token)) co_return;
    setScriptDataLoading(false);
    syncVoucherTypes();
    const std::optional<QString> failure = vendosFailure ? vendosFailure : scriptsFailure;
    if (failure) notifyError(QStringLiteral("Failed to load script data: ") + *failure);
}

void ScriptController::syncVoucherTypes() {
    if (const AppProvider* p = provider()) m_voucherTypes.setList(p->voucherTypeScripts());
}

// --- The login script ---

void ScriptController::copyScript(const QString& text) {
    Clipboard::current().setText(text);
    notify(QStringLiteral("Script copied to clipboard."), AppNotificationVariant::Copy);
}

void ScriptController::downloadLoginScript() { saveLoginScript(); }

std::optional<QString> ScriptController::saveLoginScript() {
    const UserFolders& folders = UserFolders::current();
    std::optional<QString> folder = folders.downloads();
    if (!folder) folder = folders.documents();
    if (!folder) {
        notifyError(QStringLiteral("Failed to save script: no downloads or documents folder."));
        return std::nullopt;
    }
    const QString path = *folder + QStringLiteral("/") + QLatin1String(kLoginScriptAsset);
    // Written whole or not at all; an older file of that name is replaced.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(m_loginScriptBytes) != m_loginScriptBytes.size() ||
        !file.commit()) {
        notifyError(QStringLiteral("Failed to save script: ") + file.errorString());
        return std::nullopt;
    }
    notify(QStringLiteral("Script saved to: ") + path, AppNotificationVariant::Download);
    return path;
}

// --- The add dialog ---

void ScriptController::openAddDialog() { launch(showAddDialog(), QStringLiteral("add voucher type")); }

QCoro::Task<void> ScriptController::showAddDialog() {
    const auto alive = lifetime();
    if (m_templateLoading || m_template.isEmpty()) {
        notifyError(QStringLiteral("Ticket script template is not loaded yet."));
        co_return;
    }
    if (provider()->vendos().isEmpty()) {
        const std::optional<QString> failure = co_await failureOf(provider()->refreshVendos(true));
        if (!alive) co_return;
        if (failure) {
            notifyError(*failure);
            co_return;
        }
    }
    m_addDialogOpen = true;
    ++m_addDialogToken;
    m_saving = false;
    m_selectedVendo.reset();
    clearError();
    Q_EMIT addDialogChanged();
}

void ScriptController::closeAddDialog() {
    if (!m_addDialogOpen) return;
    m_addDialogOpen = false;
    ++m_addDialogToken;
    m_saving = false;
    Q_EMIT addDialogChanged();
    closePicker();
}

void ScriptController::create(const QString& amount, const QString& validity, const QString& unit) {
    launch(createVoucherType(amount, validity, unit), QStringLiteral("voucher type create"));
}

QCoro::Task<void> ScriptController::createVoucherType(QString amountText, QString validityText, QString unit) {
    const auto alive = lifetime();
    if (!m_addDialogOpen || m_saving) co_return;
    const double amount = parseAmountInput(amountText);
    const qint64 validity = ticket_script::parseWholeNumber(validityText);
    if (!(amount > 0)) {
        setErrorText(QStringLiteral("Amount must be greater than 0."));
        co_return;
    }
    if (!ticket_script::amountShowsInScript(amount)) {
        setErrorText(QStringLiteral("Amount must be at least P 0.01."));
        co_return;
    }
    if (!ticket_script::amountFitsRouterOs(amount)) {
        setErrorText(QStringLiteral("Amount is too large for RouterOS."));
        co_return;
    }
    if (!m_selectedVendo) {
        setErrorText(QStringLiteral("Please select a vendo."));
        co_return;
    }
    if (validity <= 0) {
        setErrorText(QStringLiteral("Validity must be greater than 0."));
        co_return;
    }
    if (!ticket_script::validityFitsRouterOs(unit, validity)) {
        setErrorText(QStringLiteral("Validity is too long for RouterOS."));
        co_return;
    }
    const VendoModel vendo = *m_selectedVendo;
    const QString routerTime = ticket_script::validityToRouterOsTime(unit, validity);
    const QString script = ticket_script::renderVoucherTypeScript(m_template, routerTime, vendo.vendoKey(), amount);
    const quint64 dialog = m_addDialogToken;
    m_saving = true;
    clearError();
    Q_EMIT addDialogChanged();

    const std::optional<VoucherTypeScriptModel> stored =
        co_await provider()->createVoucherTypeScript(script, routerTime, vendo, amount);
    if (!alive) co_return;
    const bool sameDialog = m_addDialogOpen && dialog == m_addDialogToken;
    if (stored) {
        if (sameDialog) closeAddDialog();
        notify(QStringLiteral("Voucher type script added."), AppNotificationVariant::Success);
        co_return;
    }
    // A dialog closed meanwhile drops the failure text.
    if (!sameDialog) co_return;
    m_saving = false;
    Q_EMIT addDialogChanged();
    setErrorText(failureText(QStringLiteral("Failed to save voucher type.")));
}

// --- The vendo picker ---

void ScriptController::openPicker() {
    if (!m_addDialogOpen || m_saving) return;
    launch(showPicker(), QStringLiteral("vendo picker"));
}

QCoro::Task<void> ScriptController::showPicker() {
    const auto alive = lifetime();
    const std::optional<QString> failure = co_await failureOf(provider()->refreshVendos(true));
    if (!alive) co_return;
    if (failure) {
        notifyError(*failure);
        co_return;
    }
    if (!m_addDialogOpen) co_return;
    m_pickerSource = provider()->vendos();
    m_pickerQuery.clear();
    m_pickerOpen = true;
    applyPickerFilter();
}

void ScriptController::closePicker() {
    if (!m_pickerOpen) return;
    m_pickerOpen = false;
    Q_EMIT pickerChanged();
}

void ScriptController::setPickerQuery(const QString& query) {
    m_pickerQuery = query;
    applyPickerFilter();
}

void ScriptController::applyPickerFilter() {
    const QList<VendoModel> matches = filterVendos(m_pickerSource, m_pickerQuery);
    m_pickerMatchCount = static_cast<int>(matches.size());
    m_pickerVendos.setList(matches.mid(0, kPickerLimit));
    Q_EMIT pickerChanged();
}

void ScriptController::pickVendo(const QString& vendoId) {
    for (const VendoModel& v : m_pickerSource) {
        if (v.vendoId() != vendoId) continue;
        m_selectedVendo = v;
        clearError();
        Q_EMIT addDialogChanged();
        break;
    }
    closePicker();
}

// --- Delete ---

void ScriptController::deleteVoucherType(const QString& scriptId) {
    launch(removeVoucherType(scriptId), QStringLiteral("voucher type delete"));
}

QCoro::Task<void> ScriptController::removeVoucherType(QString scriptId) {
    const auto alive = lifetime();
    const bool ok = co_await provider()->deleteVoucherTypeScript(scriptId);
    if (!alive) co_return;
    if (ok)
        notify(QStringLiteral("Voucher type deleted."), AppNotificationVariant::Delete);
    else
        notifyError(failureText(QStringLiteral("Failed to delete voucher type.")));
}

}  // namespace pennawick
