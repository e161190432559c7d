#pragma once
// The Vendos destination: the operator's vendos searched, sorted and shown 20 tiles at a time, with
// today's and this month's sales per vendo summed from the raw sales; the vendo form; delete.
#include "core/clock.h"
#include "models/vendo_model.h"
#include "models/vendo_transaction_model.h"
#include "screens/common/page_controller.h"
#include "screens/common/record_list_model.h"

#include <QHash>
#include <QList>
#include <QVariant>

namespace pennawick {

class VendosController : public pennawick::PageController {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool loading READ loading NOTIFY loadingChanged)
    Q_PROPERTY(pennawick::RecordListModel* tiles READ tiles CONSTANT)
    Q_PROPERTY(int visibleCount READ visibleCount NOTIFY listChanged)
    Q_PROPERTY(int matchCount READ matchCount NOTIFY listChanged)
    // Whether the list shown was read from the store: a list never read is not "no vendos".
    Q_PROPERTY(bool listRead READ listRead NOTIFY listChanged)
    Q_PROPERTY(QString loadMoreText READ loadMoreText NOTIFY listChanged)
    // Said for as long as the sales figures shown are not those of the last load.
    Q_PROPERTY(QString bannerText READ bannerText NOTIFY listChanged)
    Q_PROPERTY(int sortField READ sortField NOTIFY sortChanged)
    Q_PROPERTY(bool sortAscending READ sortAscending NOTIFY sortChanged)
    Q_PROPERTY(QString sortLabel READ sortLabel NOTIFY sortChanged)
    Q_PROPERTY(bool formSaving READ formSaving NOTIFY formChanged)
    Q_PROPERTY(QString formError READ formError NOTIFY formChanged)
    Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)

public:
    enum SortField { Name = 0, Amount = 1 };
    Q_ENUM(SortField)
    static constexpr int kPageStep = 20;
    static constexpr double kLoadMoreDistance = 420;
    static constexpr double kTwoColumnsAbove = 900;
    static constexpr double kTileSpacing = 12;

    explicit VendosController(QObject* parent = nullptr);

    bool loading() const { return m_loading; }
    RecordListModel* tiles() const { return m_tiles; }
    int visibleCount() const { return m_visibleCount; }
    int matchCount() const { return static_cast<int>(m_matches.size()); }
    bool listRead() const;
    QString loadMoreText() const;
    QString bannerText() const;
    int sortField() const { return m_sortField; }
    bool sortAscending() const { return m_sortAscending; }
    QString sortLabel() const { return sortLabelFor(m_sortField, m_sortAscending); }
    bool formSaving() const { return m_formSaving; }
    QString formError() const { return m_formError; }
    bool busy() const { return m_busy; }
    double todaySales(const QString& vendoId) const { return m_todaySales.value(vendoId); }
    double monthSales(const QString& vendoId) const { return m_monthSales.value(vendoId); }
    // The matching vendos in their shown order (all of them, not only the visible ones).
    const QList<VendoModel>& matches() const { return m_matches; }

    void setClock(const Clock* clock) { m_clock = clock; }

    // Reloads the vendos and both sales maps.
    Q_INVOKABLE void load();
    // Every change of the search field (its text, or only its cursor).
    Q_INVOKABLE void setSearchText(const QString& text);
    Q_INVOKABLE void applySort(int field, bool ascending);
    Q_INVOKABLE void showMore();
    // The scroll listener: shows more tiles near the end.
    Q_INVOKABLE void scrolled(double offset, double maxOffset);
    Q_INVOKABLE void copyKey(const QString& key);
    // The form: `editing` is the vendo being edited, or null to add one.
    Q_INVOKABLE void openForm();
    Q_INVOKABLE void saveForm(const QVariant& editing, const QString& name, const QString& vlan);
    Q_INVOKABLE void closeForm();
    Q_INVOKABLE void deleteVendo(const QVariant& vendo);

    // Layout: tiles per row and a tile's width for the available width.
    Q_INVOKABLE static int columnsFor(double width) { return width > kTwoColumnsAbove ? 2 : 1; }
    Q_INVOKABLE static double tileWidth(double width);
    // "vlan10" for a VLAN, empty when it is blank.
    Q_INVOKABLE static QString vlanLabel(const QString& vlan);

    // The rules behind the list.
    static bool matchesSearch(const VendoModel& vendo, const QString& query);
    static QList<VendoModel> sortVendos(QList<VendoModel> vendos, int field, bool ascending,
                                        const QHash<QString, double>& todaySales);
    static QString sortLabelFor(int field, bool ascending);
    static int nextVisibleCount(int current, int matches);

Q_SIGNALS:
    void loadingChanged();
    void listChanged();
    void sortChanged();
    void formChanged();
    void busyChanged();
    // The form saved: the page closes it.
    void formSaved();

private:
    QCoro::Task<void> loadVendos();
    QCoro::Task<void> save(std::optional<VendoModel> editing, QString name, QString vlan, quint64 form);
    QCoro::Task<void> remove(VendoModel vendo);
    void rebuild();
    void setVisibleCount(int count);
    void setLoading(bool loading);
    void setFormState(bool saving, const QString& error);
    QDateTime now() const { return m_clock ? m_clock->now() : Clock::system().now(); }

    RecordListModel* m_tiles;
    const Clock* m_clock = nullptr;
    bool m_loading = true;
    QString m_searchQuery;
    int m_visibleCount = kPageStep;
    QHash<QString, double> m_todaySales;
    QHash<QString, double> m_monthSales;
    // Whether the maps hold a read, and whether the last load failed to replace them.
    bool m_figuresRead = false;
    bool m_figuresStale = false;
    int m_sortField = Name;
    bool m_sortAscending = true;
    QList<VendoModel> m_matches;
    LoadGeneration m_loads;
    // Each opening of the form; a save whose form was closed drops its result.
    LoadGeneration m_forms;
    // The user whose vendo list this page's last successful read gave.
    QString m_listReadFor;
    bool m_formSaving = false;
    QString m_formError;
    bool m_busy = false;
};

}  // namespace pennawick
