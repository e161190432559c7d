#pragma once
// A list of records for QML views, matched by id: a new list becomes the row inserts, removals,
// moves and changes that turn the old one into it, so a row whose record did not change keeps its
// delegate (and the view its scroll position) when the state object notifies.
//
// Records are gadgets (one role per property, plus "record" for the whole value) or maps (roles
// from the first record's keys). The id is the named property, read as text.
#include <QAbstractListModel>
#include <QHash>
#include <QList>
#include <QMetaObject>
#include <QString>
#include <QVariant>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

namespace pennawick {

class RecordListModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString idProperty READ idProperty WRITE setIdProperty NOTIFY idPropertyChanged)
    Q_PROPERTY(QVariantList records READ records WRITE setRecords NOTIFY countChanged)
    Q_PROPERTY(int count READ count NOTIFY countChanged)

public:
    explicit RecordListModel(QObject* parent = nullptr);
    RecordListModel(QString idProperty, QObject* parent);

    const QString& idProperty() const { return m_idProperty; }
    void setIdProperty(const QString& name);

    QVariantList records() const { return m_rows; }
    // Replaces the list, matching rows by id. Ids must be unique; a list with repeated ids is taken
    // as a whole new list.
    void setRecords(const QVariantList& records);
    template<typename T>
    void setList(const QList<T>& list) {
        setRecords(toVariants(list));
    }
    // Adds records after the last row (the next page of a paged list).
    Q_INVOKABLE void append(const QVariantList& records);
    template<typename T>
    void appendList(const QList<T>& list) {
        append(toVariants(list));
    }
    Q_INVOKABLE void clear();
    // Declares the record kind before any record arrives, so views see its roles from the start.
    template<typename T>
    void setRecordType() {
        learnRoles(QVariant::fromValue(T{}));
    }

    int count() const { return static_cast<int>(m_rows.size()); }
    Q_INVOKABLE QVariant get(int row) const;
    Q_INVOKABLE int indexOfId(const QString& id) const;
    QString idAt(int row) const { return m_ids.value(row); }

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    static constexpr int RecordRole = Qt::UserRole + 1;

    template<typename T>
    static QVariantList toVariants(const QList<T>& list) {
        QVariantList out;
        out.reserve(list.size());
        for (const auto& x : list) out.append(QVariant::fromValue(x));
        return out;
    }

Q_SIGNALS:
    void idPropertyChanged();
    void countChanged();

private:
    QString idOf(const QVariant& record) const;
    // Learns the roles from a record the first time there is one; a record of another kind later
    // resets the roles (and the model).
    bool learnRoles(const QVariant& record);
    void resetTo(const QVariantList& records, QStringList ids);

    QString m_idProperty;
    QVariantList m_rows;
    QStringList m_ids;
    QHash<int, QByteArray> m_roleNames;
    QList<QByteArray> m_roleKeys;  // the property or key name behind each role after RecordRole
    QMetaType m_recordType;
};

}  // namespace pennawick
