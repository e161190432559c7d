// The keyed list model: a new list becomes exactly the row signals that turn the old one into it,
// checked under QAbstractItemModelTester.
#include "models/vendo_model.h"
#include "screens/common/record_list_model.h"
#include "support/test_support.h"

#include <QAbstractItemModelTester>
#include <QStringList>
#include <QVariantMap>

#include <gtest/gtest.h>

#include <ostream>

namespace pennawick {
namespace {

// "id" or "id=value" for a record whose value differs from its id's default.
QVariantList records(const QStringList& items) {
    QVariantList out;
    for (const QString& item : items) {
        const QStringList parts = item.split(QLatin1Char('='));
        out.append(QVariantMap{{"id", parts.at(0)}, {"value", parts.value(1, parts.at(0))}});
    }
    return out;
}

// The row signals of a model, in order, as short texts.
class SignalLog : public QObject {
public:
    explicit SignalLog(QAbstractItemModel* m) {
        connect(m, &QAbstractItemModel::rowsInserted, this,
                [this](const QModelIndex&, int a, int b) { log << QStringLiteral("insert %1-%2").arg(a).arg(b); });
        connect(m, &QAbstractItemModel::rowsRemoved, this,
                [this](const QModelIndex&, int a, int b) { log << QStringLiteral("remove %1-%2").arg(a).arg(b); });
        connect(m, &QAbstractItemModel::rowsMoved, this,
                [this](const QModelIndex&, int a, int, const QModelIndex&, int to) {
                    log << QStringLiteral("move %1>%2").arg(a).arg(to);
                });
        connect(m, &QAbstractItemModel::dataChanged, this, [this](const QModelIndex& a, const QModelIndex& b) {
            log << QStringLiteral("change %1-%2").arg(a.row()).arg(b.row());
        });
        connect(m, &QAbstractItemModel::modelReset, this, [this] { log << QStringLiteral("reset"); });
    }
    QStringList log;
};

QStringList idsOf(const RecordListModel& m) {
    QStringList out;
    for (int i = 0; i < m.count(); ++i) out << m.data(m.index(i), RecordListModel::RecordRole).toMap().value("id").toString();
    return out;
}

struct DiffCase {
    const char* name;
    QStringList before;
    QStringList after;
    QStringList signals_;
    friend void PrintTo(const DiffCase& c, std::ostream* os) { *os << c.name; }
};

class RecordListDiff : public ::testing::TestWithParam<DiffCase> {};

TEST_P(RecordListDiff, GivesExactlyTheRowSignals) {
    const DiffCase& c = GetParam();
    RecordListModel model(QStringLiteral("id"), nullptr);
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    model.setRecords(records(c.before));
    SignalLog log(&model);
    model.setRecords(records(c.after));
    EXPECT_EQ(log.log, c.signals_);
    QStringList expectedIds;
    for (const QString& item : c.after) expectedIds << item.split(QLatin1Char('=')).at(0);
    EXPECT_EQ(idsOf(model), expectedIds);
    // Every row holds the new record, changed or not.
    for (int i = 0; i < model.count(); ++i)
        EXPECT_EQ(model.data(model.index(i), RecordListModel::RecordRole), records(c.after).at(i)) << "row " << i;
}

INSTANTIATE_TEST_SUITE_P(
    Lists, RecordListDiff,
    ::testing::Values(
        DiffCase{"same", {"a", "b", "c"}, {"a", "b", "c"}, {}},
        DiffCase{"one changed", {"a", "b", "c"}, {"a", "b=new", "c"}, {"change 1-1"}},
        DiffCase{"inserted in the middle", {"a", "c"}, {"a", "b", "c"}, {"insert 1-1"}},
        DiffCase{"appended", {"a"}, {"a", "b"}, {"insert 1-1"}},
        DiffCase{"removed", {"a", "b", "c"}, {"a", "c"}, {"remove 1-1"}},
        DiffCase{"two runs removed", {"a", "b", "c", "d", "e"}, {"a", "d"}, {"remove 4-4", "remove 1-2"}},
        DiffCase{"moved to the front", {"a", "b", "c"}, {"c", "a", "b"}, {"move 2>0"}},
        DiffCase{"moved and changed", {"a", "b", "c"}, {"c=new", "a", "b"}, {"move 2>0", "change 0-0"}},
        DiffCase{"swapped", {"a", "b"}, {"b", "a"}, {"move 1>0"}},
        DiffCase{"all new", {"a", "b"}, {"x", "y"}, {"remove 0-1", "insert 0-0", "insert 1-1"}},
        DiffCase{"emptied", {"a", "b"}, {}, {"remove 0-1"}},
        // The first record of a kind brings the roles, which views read afresh on a reset.
        DiffCase{"first fill of a kind", {}, {"a"}, {"reset"}},
        DiffCase{"repeated ids", {"a", "b"}, {"a", "a"}, {"reset"}}));

TEST(RecordListModel, RolesComeFromTheGadgetsProperties) {
    RecordListModel model(QStringLiteral("vendoId"), nullptr);
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    model.setRecordType<VendoModel>();
    SignalLog firstFill(&model);
    const QDateTime t = QDateTime::fromMSecsSinceEpoch(1'700'000'000'000);
    const VendoModel a(QStringLiteral("v1"), QStringLiteral("Lobby"), QStringLiteral("ABCDE"), QStringLiteral("vlan10"), t, t);
    const VendoModel b(QStringLiteral("v2"), QStringLiteral("Canteen"), QStringLiteral("FGHJK"), QString(), t, t);
    model.setList(QList<VendoModel>{a, b});
    // A declared kind fills by inserts.
    EXPECT_EQ(firstFill.log, (QStringList{"insert 0-0", "insert 1-1"}));
    const auto roles = model.roleNames();
    ASSERT_TRUE(roles.values().contains("name"));
    ASSERT_TRUE(roles.values().contains("record"));
    EXPECT_EQ(model.data(model.index(1), roles.key("name")).toString(), "Canteen");
    EXPECT_EQ(model.data(model.index(0), roles.key("vendoKey")).toString(), "ABCDE");
    EXPECT_EQ(model.data(model.index(0), RecordListModel::RecordRole).value<VendoModel>(), a);
    EXPECT_EQ(model.indexOfId("v2"), 1);

    // The same records again: no signal; a renamed one: one change.
    SignalLog log(&model);
    model.setList(QList<VendoModel>{a, b});
    EXPECT_TRUE(log.log.isEmpty()) << log.log.join(", ").toStdString();
    const VendoModel renamed(QStringLiteral("v2"), QStringLiteral("Canteen 2"), QStringLiteral("FGHJK"), QString(), t, t);
    model.setList(QList<VendoModel>{a, renamed});
    EXPECT_EQ(log.log, QStringList{"change 1-1"});
}

TEST(RecordListModel, AppendAddsAPageAfterTheLastRow) {
    RecordListModel model(QStringLiteral("id"), nullptr);
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    model.setRecords(records({"a", "b"}));
    SignalLog log(&model);
    model.append(records({"c", "d"}));
    model.append({});
    EXPECT_EQ(log.log, QStringList{"insert 2-3"});
    EXPECT_EQ(idsOf(model), (QStringList{"a", "b", "c", "d"}));
    model.clear();
    EXPECT_EQ(model.count(), 0);
}

}  // namespace
}  // namespace pennawick
