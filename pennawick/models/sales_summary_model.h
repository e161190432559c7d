#pragma once
// Sales figures built in memory from the vendos' transactions.
#include <QtQml/qqmlregistration.h>
#include <QDate>
#include <QList>
#include <QMap>
#include <QObject>
#include <QString>

#include <utility>

namespace pennawick {

// The sum and number of a set of sales.
class SalesAggregateModel {
    Q_GADGET
    QML_ANONYMOUS
    Q_PROPERTY(double total READ total CONSTANT)
    Q_PROPERTY(qint64 count READ count CONSTANT)

public:
    SalesAggregateModel() = default;
    SalesAggregateModel(double total, qint64 count) : m_total(total), m_count(count) {}

    double total() const { return m_total; }
    qint64 count() const { return m_count; }

    bool operator==(const SalesAggregateModel&) const = default;

private:
    double m_total = 0.0;
    qint64 m_count = 0;
};

// One vendo's sales total.
class VendoSalesBreakdownModel {
    Q_GADGET
    QML_ANONYMOUS
    Q_PROPERTY(QString vendoName READ vendoName CONSTANT)
    Q_PROPERTY(double total READ total CONSTANT)

public:
    VendoSalesBreakdownModel() = default;
    VendoSalesBreakdownModel(QString vendoName, double total) : m_vendoName(std::move(vendoName)), m_total(total) {}

    const QString& vendoName() const { return m_vendoName; }
    double total() const { return m_total; }

    bool operator==(const VendoSalesBreakdownModel&) const = default;

private:
    QString m_vendoName;
    double m_total = 0.0;
};

// The dashboard's figures for a chosen range.
class DashboardSalesSummaryModel {
    Q_GADGET
    QML_ANONYMOUS
    Q_PROPERTY(pennawick::SalesAggregateModel rangeAggregate READ rangeAggregate CONSTANT)
    Q_PROPERTY(pennawick::SalesAggregateModel dayAggregate READ dayAggregate CONSTANT)
    Q_PROPERTY(pennawick::SalesAggregateModel monthAggregate READ monthAggregate CONSTANT)

public:
    DashboardSalesSummaryModel() = default;
    DashboardSalesSummaryModel(SalesAggregateModel rangeAggregate, SalesAggregateModel dayAggregate,
                               SalesAggregateModel monthAggregate, QMap<QDate, double> dailyTotals,
                               QList<VendoSalesBreakdownModel> topVendos)
        : m_rangeAggregate(rangeAggregate), m_dayAggregate(dayAggregate), m_monthAggregate(monthAggregate),
          m_dailyTotals(std::move(dailyTotals)), m_topVendos(std::move(topVendos)) {}

    const SalesAggregateModel& rangeAggregate() const { return m_rangeAggregate; }
    const SalesAggregateModel& dayAggregate() const { return m_dayAggregate; }
    const SalesAggregateModel& monthAggregate() const { return m_monthAggregate; }
    // Total per local calendar day.
    const QMap<QDate, double>& dailyTotals() const { return m_dailyTotals; }
    const QList<VendoSalesBreakdownModel>& topVendos() const { return m_topVendos; }

    bool operator==(const DashboardSalesSummaryModel&) const = default;

private:
    SalesAggregateModel m_rangeAggregate;
    SalesAggregateModel m_dayAggregate;
    SalesAggregateModel m_monthAggregate;
    QMap<QDate, double> m_dailyTotals;
    QList<VendoSalesBreakdownModel> m_topVendos;
};

}  // namespace pennawick
