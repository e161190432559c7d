#pragma once
// One page of a longer result, with the cursor to continue after.
#include <QDateTime>
#include <QList>

#include <optional>
#include <utility>

namespace pennawick {

template<typename T>
class DataPage {
public:
    DataPage() = default;
    DataPage(QList<T> items, bool hasMore, std::optional<QDateTime> nextCursor)
        : m_items(std::move(items)), m_hasMore(hasMore), m_nextCursor(std::move(nextCursor)) {}

    // No items, nothing more, no cursor.
    static DataPage empty() { return DataPage(); }

    const QList<T>& items() const { return m_items; }
    // More results may follow.
    bool hasMore() const { return m_hasMore; }
    // The `createdAt` of the last item, to continue after.
    const std::optional<QDateTime>& nextCursor() const { return m_nextCursor; }

    bool operator==(const DataPage&) const = default;

private:
    QList<T> m_items;
    bool m_hasMore = false;
    std::optional<QDateTime> m_nextCursor;
};

}  // namespace pennawick
