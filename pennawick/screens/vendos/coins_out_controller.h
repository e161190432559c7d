#pragma once
// One vendo's coin-out records, newest first, 20 a page, and recording a new coin-out.
#include "models/vendo_coins_out_model.h"
#include "models/vendo_model.h"
#include "screens/common/page_controller.h"
#include "screens/common/record_list_model.h"

#include <QDateTime>

namespace pennawick {

class CoinsOutController : public pennawick::PageController {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(pennawick::VendoModel vendo READ vendo WRITE setVendo NOTIFY vendoChanged)
    // Keyed by `createdAt`: pages continue strictly before the last record's time, so within one
    // vendo the time is what tells records apart.
    Q_PROPERTY(pennawick::RecordListModel* records READ records CONSTANT)
    Q_PROPERTY(bool loading READ loading NOTIFY stateChanged)
    Q_PROPERTY(bool loadingMore READ loadingMore NOTIFY stateChanged)
    Q_PROPERTY(bool hasMore READ hasMore NOTIFY stateChanged)
    Q_PROPERTY(bool executing READ executing NOTIFY stateChanged)
    Q_PROPERTY(QString confirmText READ confirmText NOTIFY vendoChanged)
    // Whether the records shown were read; a list never read is not "no records".
    Q_PROPERTY(bool listRead READ listRead NOTIFY stateChanged)
    // Said for as long as the last load from the newest record failed.
    Q_PROPERTY(QString bannerText READ bannerText NOTIFY stateChanged)

public:
    static constexpr int kPageSize = 20;
    static constexpr double kLoadMoreDistance = 360;

    explicit CoinsOutController(QObject* parent = nullptr);

    const VendoModel& vendo() const { return m_vendo; }
    void setVendo(const VendoModel& vendo);
    RecordListModel* records() const { return m_records; }
    bool loading() const { return m_loading; }
    bool loadingMore() const { return m_loadingMore; }
    bool hasMore() const { return m_hasMore; }
    bool executing() const { return m_executing; }
    bool listRead() const { return m_listRead; }
    QString bannerText() const;

    // From the newest record.
    Q_INVOKABLE void reload();
    Q_INVOKABLE void loadMore();
    Q_INVOKABLE void scrolled(double offset, double maxOffset);
    // Records a coin-out (the page has asked first).
    Q_INVOKABLE void execute();

    Q_INVOKABLE static QString dateText(const QDateTime& at);
    // "Beginning" without a time.
    Q_INVOKABLE static QString nullableDateText(const QDateTime& at);
    Q_INVOKABLE static QString countText(qint64 count);
    Q_INVOKABLE static QString amountText(double amount);
    QString confirmText() const;

Q_SIGNALS:
    void vendoChanged();
    void stateChanged();
    // A coin-out was recorded and the list reloaded: the page shows its summary.
    void executed(const pennawick::VendoCoinsOutModel& record);

private:
    QCoro::Task<void> load(bool reset);
    QCoro::Task<void> record();

    VendoModel m_vendo;
    RecordListModel* m_records;
    QList<VendoCoinsOutModel> m_loaded;
    bool m_loading = true;
    bool m_loadingMore = false;
    bool m_hasMore = true;
    bool m_executing = false;
    bool m_listRead = false;
    bool m_stale = false;
    LoadGeneration m_loads;
};

}  // namespace pennawick
