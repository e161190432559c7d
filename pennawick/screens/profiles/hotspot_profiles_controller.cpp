#include "screens/profiles/hotspot_profiles_controller.h"

#include "core/errors.h"
#include "providers/app_provider.h"
#include "services/ticket_script.h"
#include "theme/app_fonts.h"
#include "widgets/app_notification.h"

#include <QFile>
#include <QRegularExpression>

namespace pennawick {

namespace {

// Seconds per unit of a RouterOS time token.
qint64 unitSeconds(QChar unit) {
    switch (unit.unicode()) {
    case 'w': return 604800;
    case 'd': return 86400;
    case 'h': return 3600;
    case 'm': return 60;
    default: return 1;
    }
}

qint64 minutesRoundedUp(qint64 seconds) { return seconds / 60 + (seconds % 60 != 0 ? 1 : 0); }

}  // namespace

HotspotProfilesController::HotspotProfilesController(QObject* parent) : PageController(parent) {
    m_profiles.setRecordType<HotspotUserProfileModel>();
    // The demo card follows the bound connection's settings.
    if (AppProvider* p = provider()) {
        m_lastDemoMode = demoMode();
        connect(p, &AppProvider::changed, this, [this] {
            const bool now = demoMode();
            if (now == m_lastDemoMode) return;
            m_lastDemoMode = now;
            Q_EMIT demoModeChanged();
        });
    }
}

std::optional<qint64> HotspotProfilesController::routerOsTimeToMinutes(const QString& text) {
    // ASCII digits only, as RouterOS writes them.
    static const QRegularExpression clock(
        QRegularExpression::anchoredPattern(QStringLiteral("([0-9]{1,5}):([0-9]{2}):([0-9]{2})")));
    static const QRegularExpression token(QStringLiteral("([0-9]+)([wdhms])"));

    const QString t = text.trimmed().toLower();
    if (const auto m = clock.match(t); m.hasMatch()) {
        const qint64 hours = m.captured(1).toLongLong();
        const qint64 minutes = m.captured(2).toLongLong();
        const qint64 seconds = m.captured(3).toLongLong();
        if (minutes >= 60 || seconds >= 60) return std::nullopt;
        return minutesRoundedUp(hours * 3600 + minutes * 60 + seconds);
    }
    if (t == QLatin1String("0")) return 0;

    QString joined;
    qint64 total = 0;
    bool found = false;
    for (auto it = token.globalMatch(t); it.hasNext();) {
        const auto m = it.next();
        found = true;
        joined += m.captured(0);
        bool ok = false;
        qint64 n = m.captured(1).toLongLong(&ok);
        if (!ok) n = 0;  // a number beyond 64 bits counts as 0
        qint64 seconds = 0;
        if (__builtin_mul_overflow(n, unitSeconds(m.captured(2).at(0)), &seconds)) return std::nullopt;
        if (__builtin_add_overflow(total, seconds, &total)) return std::nullopt;
    }
    if (!found || joined != t) return std::nullopt;
    return minutesRoundedUp(total);
}

ValidityInput HotspotProfilesController::validityInputFromRouterOs(const QString& text) {
    if (text.trimmed().isEmpty()) return {};
    const std::optional<qint64> minutes = routerOsTimeToMinutes(text);
    if (!minutes || *minutes <= 0) return {};
    if (*minutes % 1440 == 0) return {*minutes / 1440, QString::fromLatin1(ticket_script::kDays)};
    if (*minutes % 60 == 0) return {*minutes / 60, QString::fromLatin1(ticket_script::kHours)};
    return {*minutes, QString::fromLatin1(ticket_script::kMinutes)};
}

QString HotspotProfilesController::profileDeleteKey(const HotspotUserProfileModel& profile) {
    return profile.id().trimmed().isEmpty() ? profile.name() : profile.id();
}

QString HotspotProfilesController::speedText(const QString& rateLimit) {
    return rateLimit.trimmed().isEmpty() ? QStringLiteral("Unlimited speed") : QStringLiteral("Speed ") + rateLimit;
}

bool HotspotProfilesController::isConfigured(const HotspotUserProfileModel& profile) {
    return !profile.validity().isEmpty() && profile.amount() > 0;
}

bool HotspotProfilesController::isKeyed(const HotspotUserProfileModel& profile) {
    return isConfigured(profile) && !profile.vendoKey().trimmed().isEmpty();
}

QString HotspotProfilesController::deleteQuestion(const QString& name) {
    return QStringLiteral("Delete \"") + name + QStringLiteral("\" from this MikroTik?");
}

bool HotspotProfilesController::demoMode() const {
    const AppProvider* p = provider();
    return p && p->settings().testMode();
}

QString HotspotProfilesController::assetsDir() const { return m_assetsDir.isNull() ? appAssetsDir() : m_assetsDir; }

void HotspotProfilesController::setAssetsDir(const QString& dir) {
    if (dir == m_assetsDir) return;
    m_assetsDir = dir;
    Q_EMIT assetsDirChanged();
}

QString HotspotProfilesController::readTemplate() const {
    const QString asset = QStringLiteral("assets/") + QLatin1String(kTemplateAsset);
    QFile f(assetsDir() + QLatin1Char('/') + QLatin1String(kTemplateAsset));
    if (assetsDir().isEmpty() || !f.open(QIODevice::ReadOnly))
        throw AppException(QStringLiteral("Unable to load asset: \"%1\".").arg(asset));
    return QString::fromUtf8(f.readAll());
}

void HotspotProfilesController::setLoading(bool on) {
    if (on == m_loading) return;
    m_loading = on;
    Q_EMIT loadingChanged();
}

void HotspotProfilesController::setSaving(bool on) {
    if (on == m_saving) return;
    m_saving = on;
    Q_EMIT savingChanged();
}

void HotspotProfilesController::load(bool forceRefresh) {
    launch(loadProfiles(forceRefresh), QStringLiteral("hotspot profiles load"));
}

QCoro::Task<void> HotspotProfilesController::loadProfiles(bool forceRefresh) {
    const auto alive = lifetime();
    const quint64 token = m_loads.next();
    setLoading(true);
    try {
        const QString text = readTemplate();
        QList<HotspotUserProfileModel> list = co_await provider()->getHotspotUserProfiles(forceRefresh);
        if (!alive) co_return;
        if (!m_loads.isCurrent(token)) co_return;
        m_template = text;
        m_profileList = list;
        m_profiles.setList(m_profileList);
        setLoading(false);
    } catch (...) {
        const QString error = pennawick::errorText(std::current_exception());
        if (!alive || !m_loads.isCurrent(token)) co_return;
        setLoading(false);
        notifyError(QStringLiteral("Failed to load hotspot profiles: ") + error);
    }
}

void HotspotProfilesController::openDialog(const QVariant& profile) {
    if (m_template.isEmpty()) {
        notifyError(QStringLiteral("Ticket script template is not loaded yet."));
        return;
    }
    m_edited.reset();
    if (profile.canConvert<HotspotUserProfileModel>() && profile.metaType() == QMetaType::fromType<HotspotUserProfileModel>())
        m_edited = profile.value<HotspotUserProfileModel>();
    const ValidityInput input = validityInputFromRouterOs(m_edited ? m_edited->validity() : QString());
    m_dialogName = m_edited ? m_edited->name() : QString();
    m_dialogRateLimit = m_edited ? m_edited->rateLimit() : QString();
    m_dialogValidity = QString::number(input.number);
    m_dialogUnit = input.unit;
    m_dialogOpen = true;
    ++m_dialogToken;
    clearError();
    setSaving(false);
    Q_EMIT dialogChanged();
}

void HotspotProfilesController::closeDialog() {
    if (!m_dialogOpen) return;
    m_dialogOpen = false;
    ++m_dialogToken;
    setSaving(false);
    Q_EMIT dialogChanged();
}

void HotspotProfilesController::save(const QString& name, const QString& rateLimit, const QString& validity,
                                     const QString& unit) {
    launch(saveProfile(name, rateLimit, validity, unit), QStringLiteral("hotspot profile save"));
}

QCoro::Task<void> HotspotProfilesController::saveProfile(QString name, QString rateLimit, QString validity,
                                                         QString unit) {
    const auto alive = lifetime();
    if (!m_dialogOpen || m_saving) co_return;
    const QString trimmedName = name.trimmed();
    const QString trimmedRate = rateLimit.trimmed();
    const qint64 number = ticket_script::parseWholeNumber(validity);
    if (trimmedName.isEmpty()) {
        setErrorText(QStringLiteral("Profile name is required."));
        co_return;
    }
    if (number <= 0) {
        setErrorText(QStringLiteral("Validity must be greater than 0."));
        co_return;
    }
    if (!ticket_script::validityFitsRouterOs(unit, number)) {
        setErrorText(QStringLiteral("Validity is too long for RouterOS."));
        co_return;
    }
    setSaving(true);
    clearError();
    const quint64 dialog = m_dialogToken;
    const bool adding = !m_edited.has_value();
    const QString validityText = ticket_script::validityToRouterOsTime(unit, number);
    // An edit keeps the profile's key and price as they were read from its script or comment.
    const QString vendoKey = m_edited ? m_edited->vendoKey() : QString();
    const double amount = m_edited ? m_edited->amount() : 0.0;
    const QString script = ticket_script::buildTicketScript(m_template, validityText, vendoKey, amount);
    const std::optional<QString> id = m_edited ? std::optional<QString>(m_edited->id()) : std::nullopt;

    const bool ok = co_await provider()->saveHotspotUserProfile(id, trimmedName, script, trimmedRate);
    if (!alive) co_return;
    if (!m_dialogOpen || dialog != m_dialogToken) co_return;
    setSaving(false);
    if (!ok) {
        setErrorText(failureText(QStringLiteral("Failed to save profile.")));
        co_return;
    }
    closeDialog();
    notify(adding ? QStringLiteral("Hotspot profile created.") : QStringLiteral("Hotspot profile updated."),
           AppNotificationVariant::Success);
    co_await loadProfiles(true);
}

void HotspotProfilesController::deleteProfile(const HotspotUserProfileModel& profile) {
    launch(removeProfile(profile), QStringLiteral("hotspot profile delete"));
}

QCoro::Task<void> HotspotProfilesController::removeProfile(HotspotUserProfileModel profile) {
    const auto alive = lifetime();
    const QString key = profileDeleteKey(profile);
    m_deleting.insert(key);
    Q_EMIT deletingKeysChanged();
    std::exception_ptr failure;
    bool reload = false;
    try {
        const bool ok = co_await provider()->deleteHotspotUserProfile(profile);
        if (!alive) co_return;
        if (ok) {
            notify(QStringLiteral("Hotspot profile deleted."), AppNotificationVariant::Delete);
            reload = true;
        } else {
            notifyError(failureText(QStringLiteral("Failed to delete profile.")));
        }
    } catch (...) {
        if (!alive) co_return;
        failure = std::current_exception();
    }
    m_deleting.remove(key);
    Q_EMIT deletingKeysChanged();
    if (failure) std::rethrow_exception(failure);
    if (reload) co_await loadProfiles(true);
}

}  // namespace pennawick
