#include "screens/vendos/vendos_controller.h"

#include "core/errors.h"
#include "core/formats.h"
#include "core/log.h"
#include "platform/clipboard.h"
#include "providers/app_provider.h"
#include "screens/vendos/vendo_texts.h"
#include "widgets/app_notification.h"

#include <QVariantMap>

#include <algorithm>

namespace pennawick {

namespace {
const QString kTotalsUnavailable = QStringLiteral("Vendo sales totals are temporarily unavailable.");
const QString kTotalsNotCurrent =
    QStringLiteral("Vendo sales totals could not be refreshed. The figures shown are from the last successful refresh.");
}

VendosController::VendosController(QObject* parent)
    : PageController(parent), m_tiles(new RecordListModel(QStringLiteral("vendoId"), this)) {
    m_tiles->setRecords({});
    if (AppProvider* p = provider()) connect(p, &AppProvider::changed, this, &VendosController::rebuild);
    rebuild();
}

// --- Rules ---

bool VendosController::matchesSearch(const VendoModel& vendo, const QString& query) {
    if (query.isEmpty()) return true;
    return vendo.name().toLower().contains(query) || vendo.vendoKey().toLower().contains(query) ||
           vendo.vlan().toLower().contains(query);
}

QList<VendoModel> VendosController::sortVendos(QList<VendoModel> vendos, int field, bool ascending,
                                               const QHash<QString, double>& todaySales) {
    const auto compare = [&](const VendoModel& a, const VendoModel& b) -> int {
        if (field == Amount) {
            const double x = todaySales.value(a.vendoId());
            const double y = todaySales.value(b.vendoId());
            return x < y ? -1 : (x > y ? 1 : 0);
        }
        const QString x = a.name().toLower();
        const QString y = b.name().toLower();
        return x < y ? -1 : (x > y ? 1 : 0);
    };
    std::stable_sort(vendos.begin(), vendos.end(), [&](const VendoModel& a, const VendoModel& b) {
        const int c = compare(a, b);
        return ascending ? c < 0 : c > 0;
    });
    return vendos;
}

QString VendosController::sortLabelFor(int field, bool ascending) {
    if (field == Amount) return ascending ? QStringLiteral("Amount low-high") : QStringLiteral("Amount high-low");
    return ascending ? QStringLiteral("Name A-Z") : QStringLiteral("Name Z-A");
}

int VendosController::nextVisibleCount(int current, int matches) {
    return std::clamp(current + kPageStep, 0, std::max(0, matches));
}

double VendosController::tileWidth(double width) {
    const int columns = columnsFor(width);
    return std::max(0.0, (width - (columns - 1) * kTileSpacing) / columns);
}

QString VendosController::vlanLabel(const QString& vlan) {
    const QString trimmed = vlan.trimmed();
    return trimmed.isEmpty() ? QString() : QStringLiteral("vlan") + trimmed;
}

bool VendosController::listRead() const {
    const AppProvider* p = provider();
    if (!p) return false;
    // A list that holds vendos was read; an empty one only when this page's read gave it.
    return !p->vendos().isEmpty() || (p->user() && m_listReadFor == p->user()->uid);
}

QString VendosController::bannerText() const {
    if (!m_figuresStale) return QString();
    return m_figuresRead ? kTotalsNotCurrent : kTotalsUnavailable;
}

QString VendosController::loadMoreText() const {
    const int left = matchCount() - std::min(m_visibleCount, matchCount());
    return left > 0 ? QStringLiteral("Load more (%1 left)").arg(left) : QString();
}

// --- The list ---

void VendosController::rebuild() {
    QList<VendoModel> matching;
    if (const AppProvider* p = provider()) {
        if (!p->user()) {
            // Nothing read for the operator who signed out stays for the next one.
            m_listReadFor.clear();
            m_todaySales.clear();
            m_monthSales.clear();
            m_figuresRead = false;
            m_figuresStale = false;
        }
        for (const auto& v : p->vendos())
            if (matchesSearch(v, m_searchQuery)) matching.append(v);
    }
    m_matches = sortVendos(std::move(matching), m_sortField, m_sortAscending, m_todaySales);
    QVariantList rows;
    const int shown = std::min(m_visibleCount, matchCount());
    rows.reserve(shown);
    for (int i = 0; i < shown; ++i) {
        const VendoModel& v = m_matches.at(i);
        rows.append(QVariantMap{
            {QStringLiteral("vendoId"), v.vendoId()},
            {QStringLiteral("name"), v.name()},
            {QStringLiteral("vendoKey"), v.vendoKey()},
            {QStringLiteral("vlanLabel"), vlanLabel(v.vlan())},
            {QStringLiteral("todayText"), m_figuresRead ? formatPesoPlain(m_todaySales.value(v.vendoId())) : QStringLiteral("P") + unreadFigure()},
            {QStringLiteral("monthText"), m_figuresRead ? formatPesoPlain(m_monthSales.value(v.vendoId())) : QStringLiteral("P") + unreadFigure()},
            {QStringLiteral("vendo"), QVariant::fromValue(v)},
        });
    }
    m_tiles->setRecords(rows);
    Q_EMIT listChanged();
}

void VendosController::setVisibleCount(int count) {
    m_visibleCount = count;
    rebuild();
}

void VendosController::setSearchText(const QString& text) {
    m_searchQuery = text.trimmed().toLower();
    setVisibleCount(kPageStep);
}

void VendosController::applySort(int field, bool ascending) {
    m_sortField = field == Amount ? Amount : Name;
    m_sortAscending = ascending;
    Q_EMIT sortChanged();
    setVisibleCount(kPageStep);
}

void VendosController::showMore() { setVisibleCount(nextVisibleCount(m_visibleCount, matchCount())); }

void VendosController::scrolled(double offset, double maxOffset) {
    if (m_loading || m_visibleCount >= matchCount()) return;
    if (offset >= maxOffset - kLoadMoreDistance) showMore();
}

void VendosController::copyKey(const QString& key) {
    Clipboard::current().setText(key);
    notify(QStringLiteral("Vendo key copied to clipboard."), AppNotificationVariant::Success);
}

// --- Loading ---

void VendosController::setLoading(bool loading) {
    if (m_loading == loading) return;
    m_loading = loading;
    Q_EMIT loadingChanged();
}

void VendosController::load() { launch(loadVendos(), QStringLiteral("Vendos load")); }

QCoro::Task<void> VendosController::loadVendos() {
    const auto alive = lifetime();
    const quint64 token = m_loads.next();
    setLoading(true);
    AppProvider* p = provider();
    std::optional<QHash<QString, double>> today;
    std::optional<QHash<QString, double>> month;
    try {
        co_await p->refreshVendos(true);
        if (!alive) co_return;
        m_listReadFor = p->user() ? p->user()->uid : QString();
        const QDateTime at = now();
        const vendo_texts::Bounds day = vendo_texts::dayOf(at);
        const vendo_texts::Bounds monthBounds = vendo_texts::monthOf(at);
        QHash<QString, double> dayTotals = co_await p->loadVendoSalesTotals(day.end, day.start);
        if (!alive) co_return;
        QHash<QString, double> monthTotals = co_await p->loadVendoSalesTotals(monthBounds.end, monthBounds.start);
        if (!alive) co_return;
        today = std::move(dayTotals);
        month = std::move(monthTotals);
    } catch (...) {
        qCWarning(lcUi).noquote() << QStringLiteral("Vendos load failed: ") + pennawick::errorText(std::current_exception());
    }
    if (!alive || !m_loads.isCurrent(token)) co_return;
    if (today && month) {
        m_todaySales = std::move(*today);
        m_monthSales = std::move(*month);
        m_figuresRead = true;
        m_figuresStale = false;
    } else {
        // Whichever read failed, the figures of the last load stay, marked as not current.
        m_figuresStale = true;
    }
    m_visibleCount = kPageStep;
    setLoading(false);
    rebuild();
    if (!today || !month) notify(kTotalsUnavailable, AppNotificationVariant::Info);
}

// --- The form ---

void VendosController::setFormState(bool saving, const QString& error) {
    if (m_formSaving == saving && m_formError == error) return;
    m_formSaving = saving;
    m_formError = error;
    Q_EMIT formChanged();
}

void VendosController::openForm() {
    m_forms.next();
    setFormState(false, QString());
}

void VendosController::closeForm() {
    m_forms.invalidate();
    setFormState(false, QString());
}

void VendosController::saveForm(const QVariant& editing, const QString& name, const QString& vlan) {
    const QString trimmedName = name.trimmed();
    const QString trimmedVlan = vlan.trimmed();
    if (trimmedName.isEmpty()) {
        setFormState(m_formSaving, QStringLiteral("Vendo name is required"));
        return;
    }
    if (m_formSaving) return;
    std::optional<VendoModel> edited;
    if (editing.canConvert<VendoModel>() && editing.metaType() == QMetaType::fromType<VendoModel>())
        edited = editing.value<VendoModel>();
    // The error of an earlier attempt stays until it is replaced.
    setFormState(true, m_formError);
    launch(save(edited, trimmedName, trimmedVlan, m_forms.next()), QStringLiteral("Vendo save"));
}

QCoro::Task<void> VendosController::save(std::optional<VendoModel> editing, QString name, QString vlan,
                                         quint64 form) {
    const auto alive = lifetime();
    AppProvider* p = provider();
    bool ok = false;
    if (editing) {
        const bool updated = co_await p->updateVendo(name, *editing, vlan);
        ok = updated;
    } else {
        const std::optional<VendoModel> created = co_await p->createVendo(name, vlan);
        ok = created.has_value();
    }
    if (!alive || !m_forms.isCurrent(form)) co_return;
    if (ok) {
        m_forms.invalidate();
        setFormState(false, QString());
        Q_EMIT formSaved();
        load();
        notify(editing ? QStringLiteral("Vendo updated.") : QStringLiteral("Vendo added."),
               AppNotificationVariant::Success);
        co_return;
    }
    setFormState(false, failureText(QStringLiteral("Failed to save vendo")));
}

// --- Delete ---

void VendosController::deleteVendo(const QVariant& vendo) {
    if (vendo.metaType() != QMetaType::fromType<VendoModel>()) return;
    launch(remove(vendo.value<VendoModel>()), QStringLiteral("Vendo delete"));
}

QCoro::Task<void> VendosController::remove(VendoModel vendo) {
    const auto alive = lifetime();
    m_busy = true;
    Q_EMIT busyChanged();
    const bool deleted = co_await provider()->deleteVendo(vendo);
    if (!alive) co_return;
    m_busy = false;
    Q_EMIT busyChanged();
    if (deleted) {
        load();
        notify(QStringLiteral("Vendo deleted."), AppNotificationVariant::Delete);
    } else {
        notifyError(failureText(QStringLiteral("Failed to delete vendo")));
    }
}

}  // namespace pennawick
