/*
 * A list model over records held as QVariants: gadgets with a meta-object, or values convertible
 * to QVariantMap. Each record is identified by the string read from the property named by the id
 * property. Roles are learned from the first record: "record" gives the whole value, followed by
 * one role per property or map key. setRecords compares the new list with the current one by id
 * and emits removals, moves, inserts and dataChanged, falling back to a reset only when roles
 * change or ids repeat. m_ids and m_rows stay parallel through every step.
 */
#include "screens/common/record_list_model.h"

#include <QMetaProperty>
#include <QSet>

namespace pennawick {

RecordListModel::RecordListModel(QObject* parent) : QAbstractListModel(parent) {}

RecordListModel::RecordListModel(QString idProperty, QObject* parent)
    : QAbstractListModel(parent), m_idProperty(std::move(idProperty)) {}

void RecordListModel::setIdProperty(const QString& name) {
    if (name == m_idProperty) return;
    m_idProperty = name;
    Q_EMIT idPropertyChanged();
    // Rows are matched by the new id from here on.
    resetTo(m_rows, {});
}

QString RecordListModel::idOf(const QVariant& record) const {
    // For a gadget the id comes only from its meta-object; if it lacks the property the id is
    // empty, and map conversion is not tried.
    if (const QMetaObject* mo = record.metaType().metaObject()) {
        const int index = mo->indexOfProperty(m_idProperty.toLatin1().constData());
        if (index >= 0) return mo->property(index).readOnGadget(record.constData()).toString();
        return {};
    }
    if (record.canConvert<QVariantMap>()) return record.toMap().value(m_idProperty).toString();
    return {};
}

bool RecordListModel::learnRoles(const QVariant& record) {
    const QMetaType type = record.metaType();
    // Roles are relearned only when none are known or the metatype changes, so two QVariantMap
    // records with different keys share the first one's roles.
    if (!m_roleKeys.isEmpty() && type == m_recordType) return false;
    QList<QByteArray> keys;
    if (const QMetaObject* mo = type.metaObject()) {
        // Starting at propertyOffset keeps only the type's own properties, not inherited ones.
        for (int i = mo->propertyOffset(); i < mo->propertyCount(); ++i) keys.append(mo->property(i).name());
    } else if (record.canConvert<QVariantMap>()) {
        const QVariantMap map = record.toMap();
        for (auto it = map.cbegin(); it != map.cend(); ++it) keys.append(it.key().toUtf8());
    }
    const bool changed = keys != m_roleKeys;
    m_recordType = type;
    m_roleKeys = keys;
    m_roleNames.clear();
    m_roleNames.insert(RecordRole, "record");
    // Roles follow key order: keys id and name become RecordRole + 1 "id" and RecordRole + 2
    // "name".
    for (int i = 0; i < m_roleKeys.size(); ++i) m_roleNames.insert(RecordRole + 1 + i, m_roleKeys.at(i));
    return changed;
}

void RecordListModel::resetTo(const QVariantList& records, QStringList ids) {
    beginResetModel();
    m_rows = records;
    // Given ids are used only when their count matches; otherwise every id is recomputed.
    if (ids.size() != records.size()) {
        ids.clear();
        for (const auto& r : records) ids.append(idOf(r));
    }
    m_ids = std::move(ids);
    endResetModel();
    Q_EMIT countChanged();
}

void RecordListModel::setRecords(const QVariantList& records) {
    // New roles: views must read them afresh, so the first fill of a kind is a reset.
    if (!records.isEmpty() && learnRoles(records.constFirst())) {
        resetTo(records, {});
        return;
    }
    QStringList newIds;
    newIds.reserve(records.size());
    for (const auto& r : records) newIds.append(idOf(r));
    const QSet<QString> wanted(newIds.cbegin(), newIds.cend());
    // Repeated ids, several empty ones included, make matching by id ambiguous, so the list is
    // reset instead.
    if (wanted.size() != newIds.size()) {
        resetTo(records, newIds);
        return;
    }
    const int before = count();

    // Rows that are gone, as contiguous runs from the end.
    for (int i = static_cast<int>(m_ids.size()) - 1; i >= 0; --i) {
        if (wanted.contains(m_ids.at(i))) continue;
        const int last = i;
        while (i > 0 && !wanted.contains(m_ids.at(i - 1))) --i;
        beginRemoveRows(QModelIndex(), i, last);
        m_ids.remove(i, last - i + 1);
        m_rows.remove(i, last - i + 1);
        endRemoveRows();
    }

    // Then row by row: in place, moved up from further down, or new.
    for (int i = 0; i < newIds.size(); ++i) {
        const QString& id = newIds.at(i);
        if (i >= m_ids.size() || m_ids.at(i) != id) {
            // The search starts after i because rows 0 to i - 1 already match newIds.
            const int from = static_cast<int>(m_ids.indexOf(id, i + 1));
            if (from >= 0) {
                beginMoveRows(QModelIndex(), from, from, QModelIndex(), i);
                m_ids.move(from, i);
                m_rows.move(from, i);
                endMoveRows();
            } else {
                beginInsertRows(QModelIndex(), i, i);
                m_ids.insert(i, id);
                m_rows.insert(i, records.at(i));
                endInsertRows();
                // An inserted row already holds the new record, so the comparison below is
                // skipped.
                continue;
            }
        }
        // A row kept under the same id is updated only when its value compares unequal, signalling
        // every role of that row.
        if (!(m_rows.at(i) == records.at(i))) {
            m_rows[i] = records.at(i);
            const QModelIndex at = index(i);
            Q_EMIT dataChanged(at, at);
        }
    }
    // Emitted once at most, and only when the row count differs from before.
    if (count() != before) Q_EMIT countChanged();
}

void RecordListModel::append(const QVariantList& records) {
    if (records.isEmpty()) return;
    if (learnRoles(records.constFirst())) {
        // New roles after an append make views reread everything, so the old and new rows are
        // reset together.
        resetTo(m_rows + records, {});
        return;
    }
    const int first = count();
    // Appended rows are not checked for ids that are already present.
    beginInsertRows(QModelIndex(), first, first + static_cast<int>(records.size()) - 1);
    for (const auto& r : records) {
        m_rows.append(r);
        m_ids.append(idOf(r));
    }
    endInsertRows();
    Q_EMIT countChanged();
}

void RecordListModel::clear() {
    if (m_rows.isEmpty()) return;
    beginRemoveRows(QModelIndex(), 0, count() - 1);
    m_rows.clear();
    m_ids.clear();
    endRemoveRows();
    Q_EMIT countChanged();
}

QVariant RecordListModel::get(int row) const { return m_rows.value(row); }

int RecordListModel::indexOfId(const QString& id) const { return static_cast<int>(m_ids.indexOf(id)); }

int RecordListModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : count(); }

QVariant RecordListModel::data(const QModelIndex& index, int role) const {
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) return {};
    const QVariant& record = m_rows.at(index.row());
    // The display role gives the row's id.
    if (role == Qt::DisplayRole) return m_ids.at(index.row());
    if (role == RecordRole) return record;
    const int key = role - RecordRole - 1;
    if (key < 0 || key >= m_roleKeys.size()) return {};
    if (const QMetaObject* mo = record.metaType().metaObject()) {
        const int prop = mo->indexOfProperty(m_roleKeys.at(key).constData());
        return prop >= 0 ? mo->property(prop).readOnGadget(record.constData()) : QVariant();
    }
    // A record without a meta-object is read as a map by the role's key.
    return record.toMap().value(QString::fromUtf8(m_roleKeys.at(key)));
}

QHash<int, QByteArray> RecordListModel::roleNames() const {
    // Before any record has been seen, only the "record" role is offered.
    if (m_roleNames.isEmpty()) return {{RecordRole, "record"}};
    return m_roleNames;
}

}  // namespace pennawick
