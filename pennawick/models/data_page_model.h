#pragma once
// One page of a longer result, with the cursor to continue after.
#include <QDateTime>
#include <QList>
#include <QString>

#include <optional>
#include <utility>

namespace pennawick {

// Where a page of sales ends: the last document's `createdAt` and its id. Sales of one millisecond
// are ordered by id, so the next page starts right after that document, not after the millisecond.
struct PageCursor {
    QDateTime createdAt;
    QString documentId;

    bool operator==(const PageCursor&) const = default;
};

template<typename T>
class DataPage {
public:
    DataPage() = default;
    DataPage(QList<T> items, bool hasMore, std::optional<PageCursor> nextCursor)
        : m_items(std::move(items)), m_hasMore(hasMore), m_nextCursor(std::move(nextCursor)) {}

    // No items, nothing more, no cursor.
    static DataPage empty() { return DataPage(); }

    const QList<T>& items() const { return m_items; }
    // More results may follow.
    bool hasMore() const { return m_hasMore; }
    // The last document walked, to continue after.
    const std::optional<PageCursor>& nextCursor() const { return m_nextCursor; }

    bool operator==(const DataPage&) const = default;

private:
    QList<T> m_items;
    bool m_hasMore = false;
    std::optional<PageCursor> m_nextCursor;
};

}  // namespace pennawick
