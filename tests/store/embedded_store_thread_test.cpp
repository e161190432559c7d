// The embedded store works on a thread of its own: what its callers see of that. A busy file
// never stops their event loop, results come back on the calling thread in the order of the calls,
// the store can go while calls are still on their way, a caller's thread may end before its
// result arrives, and a stream is heard on the thread that listens to it.
#include "platform/embedded_store.h"

#include "support/test_support.h"

#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <atomic>
#include <mutex>
#include <set>

using namespace pennawick;
using testing_support::run;
using testing_support::start;
using testing_support::waitUntil;

namespace {

std::unique_ptr<EmbeddedDocumentStore> openOnItsThread(const QString& path) {
    return std::make_unique<EmbeddedDocumentStore>(path, EmbeddedDocumentStore::programIndexes(),
                                                   EmbeddedDocumentStore::Threading::OwnThread);
}

// Another program's connection to the store file, holding its write lock until released.
class WriteLockHolder {
public:
    explicit WriteLockHolder(const QString& path) {
        if (sqlite3_open(QFile::encodeName(path).constData(), &m_db) == SQLITE_OK)
            m_locked = sqlite3_exec(m_db, "BEGIN IMMEDIATE; INSERT INTO meta(key, value) VALUES('other', 1);", nullptr, nullptr, nullptr) == SQLITE_OK;
    }
    ~WriteLockHolder() { release(); }
    bool locked() const { return m_locked; }
    void release() {
        if (!m_db) return;
        sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
        sqlite3_close(m_db);
        m_db = nullptr;
    }

private:
    sqlite3* m_db = nullptr;
    bool m_locked = false;
};

// What the calls of one thread saw, in the order they finished.
struct Finished {
    std::mutex mutex;
    QStringList order;
    std::set<QThread*> threads;
    Value lastRead;
    bool failed = false;

    void add(const QString& name) {
        std::lock_guard lock(mutex);
        order << name;
        threads.insert(QThread::currentThread());
    }
};

template<typename T>
QCoro::Task<void> noteWhenDone(QCoro::Task<T> task, QString name, std::shared_ptr<Finished> finished) {
    try {
        if constexpr (std::is_void_v<T>) {
            co_await task;
        } else {
            auto result = co_await task;
            if constexpr (std::is_same_v<T, DocumentSnapshot>) {
                std::lock_guard lock(finished->mutex);
                finished->lastRead = result.data.value(QStringLiteral("n"));
            }
        }
    } catch (...) {
        std::lock_guard lock(finished->mutex);
        finished->failed = true;
    }
    finished->add(name);
}

// Two writes, a read and a count, none awaiting the one before.
void callWithoutWaiting(EmbeddedDocumentStore* store, const QString& collection, std::shared_ptr<Finished> finished) {
    const QString doc = collection + QStringLiteral("/d");
    noteWhenDone(store->set(doc, {{"n", 1}}), QStringLiteral("set 1"), finished);
    noteWhenDone(store->set(doc, {{"n", 2}}), QStringLiteral("set 2"), finished);
    noteWhenDone(store->get(doc), QStringLiteral("get"), finished);
    noteWhenDone(store->count(Query(collection)), QStringLiteral("count"), finished);
}

// Reads one document, then (after the store is gone) another, then writes.
QCoro::Task<void> readTwiceThenWrite(Transaction& tx) {
    auto first = co_await tx.get(QStringLiteral("c/a"));
    auto second = co_await tx.get(QStringLiteral("c/b"));
    ValueMap result{{"sawA", first.exists}, {"sawB", second.exists}};
    tx.set(QStringLiteral("c/tx"), std::move(result));
}

// Reads c/a, tells the test, then reads c/b and writes: the store may close anywhere in between.
QCoro::Task<void> readWhileClosing(Transaction& tx, std::shared_ptr<std::atomic<bool>> firstRead) {
    auto first = co_await tx.get(QStringLiteral("c/a"));
    firstRead->store(true);
    auto second = co_await tx.get(QStringLiteral("c/b"));
    tx.set(QStringLiteral("c/tx"), {{"sawA", first.exists}, {"sawB", second.exists}});
}

// What a listener on one thread heard, and what it had heard each time one of its own writes resumed.
struct Heard {
    std::mutex mutex;
    QStringList values;
    QStringList lastWhenResumed;
    std::set<QThread*> threads;
    QString error;
    bool finished = false;
};

QString heardOf(const DocumentSnapshot& s) { return s.data.value(QStringLiteral("n")).textForm(); }
QString heardOf(const QuerySnapshot& s) {
    QStringList ns;
    for (const auto& d : s.docs) ns << heardOf(d);
    return ns.join(QLatin1Char(','));
}

// Listens to `stream` on the calling thread, then writes n = 1, 2, 3 there, one after the other.
template<typename Snapshot>
QCoro::Task<void> listenThenWrite(EmbeddedDocumentStore* store, Stream<Snapshot> stream, std::shared_ptr<Heard> heard) {
    auto listening = stream.listen([heard](const Snapshot& s) {
        std::lock_guard lock(heard->mutex);
        heard->values << heardOf(s);
        heard->threads.insert(QThread::currentThread());
    });
    try {
        for (int n = 1; n <= 3; ++n) {
            auto writing = store->set(QStringLiteral("c/d"), {{"n", n}});
            co_await writing;
            std::lock_guard lock(heard->mutex);
            heard->lastWhenResumed << (heard->values.isEmpty() ? QString() : heard->values.back());
        }
    } catch (...) {
        std::lock_guard lock(heard->mutex);
        heard->error = errorText(std::current_exception());
    }
    auto cancelling = listening.cancel();
    co_await cancelling;
    std::lock_guard lock(heard->mutex);
    heard->finished = true;
}

struct TransactionOutcome {
    std::mutex mutex;
    bool finished = false;
    QString error;
};

}  // namespace

TEST(EmbeddedStoreThread, ABusyFileWaitsOffTheEventLoop) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("store.sqlite"));
    auto opened = openOnItsThread(path);
    EmbeddedDocumentStore& store = *opened;
    run(store.set("c/before", {{"n", 0}}));

    WriteLockHolder other(path);
    ASSERT_TRUE(other.locked());
    auto written = start(store.set("c/d", {{"n", 1}}));
    auto read = start(store.get("c/d"));  // queued behind the write
    int ticks = 0;
    bool doneWhileLocked = true;
    QTimer timer;
    timer.setInterval(5);
    QObject::connect(&timer, &QTimer::timeout, [&] {
        if (++ticks != 5) return;
        doneWhileLocked = written->done || read->done;
        other.release();
    });
    timer.start();
    ASSERT_TRUE(waitUntil([&] { return written->done && read->done; }, 20000));
    EXPECT_GE(ticks, 5) << "the event loop stood still while the file was busy";
    EXPECT_FALSE(doneWhileLocked) << "a call finished while another connection held the file";
    EXPECT_FALSE(written->error) << errorText(written->error).toStdString();
    ASSERT_FALSE(read->error) << errorText(read->error).toStdString();
    EXPECT_EQ(read->value->data.value("n"), Value(1));
}

// A file that another program holds longer than the store waits: the operator reads that the store
// is busy; the file and SQLite's words go to the log only.
TEST(EmbeddedStoreThread, AFileHeldTooLongIsABusyStoreInTheOperatorsWords) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("store.sqlite"));
    auto opened = openOnItsThread(path);
    EmbeddedDocumentStore& store = *opened;
    testing_support::run(store.set("c/d", {{"n", 1}}));
    WriteLockHolder other(path);
    ASSERT_TRUE(other.locked());
    testing_support::CategoryLog log("pennawick.store");
    auto written = start(store.set("c/d", {{"n", 2}}));
    ASSERT_TRUE(waitUntil([&] { return written->done; }, 30000));
    ASSERT_TRUE(written->error) << "the write went through a held file";
    EXPECT_EQ(errorText(written->error), "[cloud_firestore/unavailable] The store is busy. Try again.");
    const QString logged = log.text();
    EXPECT_TRUE(logged.contains(path)) << logged.toStdString();
    EXPECT_TRUE(logged.contains("database is locked")) << logged.toStdString();
    other.release();
    testing_support::run(store.set("c/d", {{"n", 3}}));
    EXPECT_EQ(testing_support::run(store.get("c/d")).data.value("n"), Value(3));
}

TEST(EmbeddedStoreThread, CallsOfAThreadFinishInTheirOrderOnThatThread) {
    QTemporaryDir dir;
    auto opened = openOnItsThread(dir.filePath(QStringLiteral("store.sqlite")));
    EmbeddedDocumentStore& store = *opened;
    const QStringList inOrder{"set 1", "set 2", "get", "count"};

    // From the main thread.
    auto onMain = std::make_shared<Finished>();
    callWithoutWaiting(&store, QStringLiteral("main"), onMain);
    ASSERT_TRUE(waitUntil([&] { return onMain->order.size() == inOrder.size(); }));
    EXPECT_EQ(onMain->order, inOrder);
    EXPECT_EQ(onMain->threads, (std::set<QThread*>{QThread::currentThread()}));
    EXPECT_EQ(onMain->lastRead, Value(2));
    EXPECT_FALSE(onMain->failed);

    // From a thread with an event loop of its own, while the main thread calls too.
    auto onOther = std::make_shared<Finished>();
    const auto finishedOnOther = [onOther, n = inOrder.size()] {
        std::lock_guard lock(onOther->mutex);
        return onOther->order.size() == n;
    };
    std::unique_ptr<QThread> other(QThread::create([&store, onOther, finishedOnOther] {
        callWithoutWaiting(&store, QStringLiteral("other"), onOther);
        waitUntil(finishedOnOther);
    }));
    other->start();
    auto again = std::make_shared<Finished>();
    callWithoutWaiting(&store, QStringLiteral("main"), again);
    ASSERT_TRUE(waitUntil([&] { return finishedOnOther() && again->order.size() == inOrder.size(); }));
    other->wait();
    EXPECT_EQ(onOther->order, inOrder);
    EXPECT_EQ(onOther->threads, (std::set<QThread*>{other.get()}));
    EXPECT_EQ(onOther->lastRead, Value(2));
    EXPECT_FALSE(onOther->failed);
    EXPECT_EQ(again->order, inOrder);
    EXPECT_EQ(again->threads, (std::set<QThread*>{QThread::currentThread()}));
}

TEST(EmbeddedStoreThread, AStoreDestroyedWithCallsOnTheirWayFinishesThemAndKeepsItsWrites) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("store.sqlite"));
    auto store = openOnItsThread(path);
    run(store->set("c/b", {{"n", 0}}));

    auto written = start(store->set("c/a", {{"n", 1}}));
    WriteBatch batch;
    for (int i = 0; i < 50; ++i) batch.set(QStringLiteral("many/d%1").arg(i), {{"i", i}});
    auto committed = start(store->commit(batch));
    auto read = start(store->get("c/a"));
    auto counted = start(store->count(Query("many")));
    auto transaction = start(store->runTransaction([](Transaction& tx) { return readTwiceThenWrite(tx); }));
    int snapshots = 0;
    auto watching = store->watchDocument("c/a").listen([&](const DocumentSnapshot&) { ++snapshots; });
    store.reset();

    ASSERT_TRUE(waitUntil([&] { return written->done && committed->done && read->done && counted->done && transaction->done; }));
    EXPECT_FALSE(written->error);
    EXPECT_FALSE(committed->error);
    ASSERT_FALSE(read->error);
    EXPECT_EQ(read->value->data.value("n"), Value(1));
    ASSERT_FALSE(counted->error);
    EXPECT_EQ(*counted->value, 50);
    // Its first read was queued before the store went; its second came after.
    ASSERT_TRUE(transaction->error);
    EXPECT_EQ(errorText(transaction->error), "[cloud_firestore/unavailable] The store is closed.");
    EXPECT_TRUE(waitUntil([&] { return snapshots == 1; }));
    run(watching.cancel());

    EmbeddedDocumentStore reopened(path);
    EXPECT_EQ(run(reopened.get("c/a")).data.value("n"), Value(1));
    EXPECT_EQ(run(reopened.count(Query("many"))), 50);
    EXPECT_FALSE(run(reopened.get("c/tx")).exists);
}

TEST(EmbeddedStoreThread, ATransactionOnAnotherThreadMeetsTheStoreClosing) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("store.sqlite"));
    auto store = openOnItsThread(path);
    run(store->set("c/a", {{"n", 1}}));
    run(store->set("c/b", {{"n", 2}}));
    auto firstRead = std::make_shared<std::atomic<bool>>(false);
    auto outcome = std::make_shared<TransactionOutcome>();
    std::unique_ptr<QThread> other(QThread::create([store = store.get(), firstRead, outcome] {
        QString error;
        try {
            run(store->runTransaction([firstRead](Transaction& tx) { return readWhileClosing(tx, firstRead); }));
        } catch (...) {
            error = errorText(std::current_exception());
        }
        std::lock_guard lock(outcome->mutex);
        outcome->finished = true;
        outcome->error = error;
    }));
    other->start();
    ASSERT_TRUE(waitUntil([&] { return firstRead->load(); }));
    store.reset();  // while the transaction goes on over there
    ASSERT_TRUE(waitUntil([&] {
        std::lock_guard lock(outcome->mutex);
        return outcome->finished;
    }));
    other->wait();

    // It either got its second read and commit in before the store closed, or it fails as closed.
    EmbeddedDocumentStore reopened(path);
    const bool committed = run(reopened.get("c/tx")).exists;
    std::lock_guard lock(outcome->mutex);
    if (committed)
        EXPECT_EQ(outcome->error, QString());
    else
        EXPECT_EQ(outcome->error, "[cloud_firestore/unavailable] The store is closed.");
}

TEST(EmbeddedStoreThread, ACallerThreadThatEndsBeforeItsResultLeavesTheStoreIdle) {
    struct Case {
        const char* name;
        bool fileBusy;  // the result comes after the thread has ended; else it is queued there as it ends
    };
    for (const Case& c : {Case{"result after the thread ended", true}, Case{"result queued as the thread ended", false}}) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("store.sqlite"));
        auto store = openOnItsThread(path);
        run(store->set("c/before", {{"n", 0}}));
        std::optional<WriteLockHolder> other;
        if (c.fileBusy) {
            other.emplace(path);
            ASSERT_TRUE(other->locked());
        }
        std::unique_ptr<QThread> caller(QThread::create([store = store.get(), busy = c.fileBusy] {
            start(store->set("c/d", {{"n", 1}}));
            // Blocks until the store has done the write and handed its result to this thread.
            if (!busy) store->explainQuery(Query(QStringLiteral("c")));
        }));
        caller->start();
        caller->wait();
        if (other) other->release();
        EXPECT_TRUE(waitUntil([&] { return store->isIdle(); }));
        EXPECT_EQ(run(store->get("c/d")).data.value("n"), Value(1));
    }
}

TEST(EmbeddedStoreThread, AStreamListenedToOnAnotherThreadDeliversThereBeforeTheWriteThatChangedItResumes) {
    using Listen = std::function<void(EmbeddedDocumentStore*, std::shared_ptr<Heard>)>;
    struct Case {
        const char* name;
        Listen listen;
    };
    const Case cases[] = {
        {"document stream",
         [](EmbeddedDocumentStore* s, std::shared_ptr<Heard> h) { listenThenWrite(s, s->watchDocument(QStringLiteral("c/d")), h); }},
        {"query stream",
         [](EmbeddedDocumentStore* s, std::shared_ptr<Heard> h) { listenThenWrite(s, s->watchQuery(Query(QStringLiteral("c"))), h); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        auto store = openOnItsThread(dir.filePath(QStringLiteral("store.sqlite")));
        run(store->set("c/d", {{"n", 0}}));
        auto heard = std::make_shared<Heard>();
        const auto finishedThere = [heard] {
            std::lock_guard lock(heard->mutex);
            return heard->finished;
        };
        std::unique_ptr<QThread> other(QThread::create([s = store.get(), heard, listen = c.listen, finishedThere] {
            listen(s, heard);
            waitUntil(finishedThere);
        }));
        other->start();
        const bool finished = waitUntil(finishedThere);
        other->wait();
        ASSERT_TRUE(finished);
        std::lock_guard lock(heard->mutex);
        EXPECT_EQ(heard->error, QString());
        EXPECT_EQ(heard->threads, (std::set<QThread*>{other.get()}));
        EXPECT_EQ(heard->values, (QStringList{"0", "1", "2", "3"}));
        EXPECT_EQ(heard->lastWhenResumed, (QStringList{"1", "2", "3"}));
    }
}
