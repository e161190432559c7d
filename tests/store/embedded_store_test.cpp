// What only the embedded store promises: its file, its indexes and its durability.
#include "platform/embedded_store.h"

#include "support/test_support.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <csignal>
#include <functional>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace pennawick;
using testing_support::run;
using testing_support::waitUntil;

namespace {

class EmbeddedStore : public ::testing::Test {
protected:
    QString file(const QString& name = QStringLiteral("store.sqlite")) const { return m_dir.filePath(name); }

    static QByteArray digest(const QString& path) {
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly)) return {};
        return QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256);
    }
    static void writeFile(const QString& path, const QByteArray& bytes) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
    }
    // Runs SQL straight on a file, as another program (or damage) would.
    static void rawSql(const QString& path, const char* sql) {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(QFile::encodeName(path).constData(), &db), SQLITE_OK);
        char* err = nullptr;
        const int rc = sqlite3_exec(db, sql, nullptr, nullptr, &err);
        const std::string msg = err ? err : "";
        sqlite3_free(err);
        sqlite3_close(db);
        ASSERT_EQ(rc, SQLITE_OK) << msg;
    }
    static QString ids(const QuerySnapshot& s) {
        QStringList out;
        for (const auto& d : s.docs) out << d.id;
        return out.join(QLatin1Char(' '));
    }

    QTemporaryDir m_dir;
};

Query salesPage(const QString& uid, const QString& vendo, qint64 from, qint64 to) {
    return Query(QStringLiteral("users/%1/vendo_transactions").arg(uid))
        .where("vendoId", FilterOp::Equal, vendo)
        .where("createdAt", FilterOp::GreaterOrEqual, from)
        .where("createdAt", FilterOp::LessOrEqual, to)
        .orderBy("createdAt", true)
        .limit(26);
}

QCoro::Task<void> conflictEveryTime(Transaction& tx, QString path, DocumentStore* store, std::shared_ptr<int> runs) {
    ++*runs;
    co_await tx.get(path);
    ValueMap outside{{"n", *runs}};  // g++ 12 cannot keep a braced list across co_await
    co_await store->set(path, std::move(outside));
    tx.set(path, {{"n", -1}});
}

// Reads the document, which another writer creates during the first attempt only, and records
// what it saw.
QCoro::Task<void> readWhileAnotherCreates(Transaction& tx, QString path, DocumentStore* store, std::shared_ptr<std::vector<bool>> seen) {
    const auto snap = co_await tx.get(path);
    seen->push_back(snap.exists);
    if (seen->size() == 1) {
        ValueMap created{{"n", 1}};
        co_await store->set(path, std::move(created));
    }
    ValueMap result{{"sawIt", snap.exists}};
    tx.set(path + QStringLiteral("-result"), std::move(result));
}
}  // namespace

TEST_F(EmbeddedStore, ReopenedFileHasEveryWriteKeyOrderAndIndex) {
    const QString path = m_dir.filePath(QStringLiteral("nested/folder/store.sqlite"));
    const ValueMap doc = {{"z", 1}, {"a", 2.0}, {"m", ValueMap{{"y", 1}, {"b", Timestamp{3, 4}}}}};
    {
        EmbeddedDocumentStore s(path);
        run(s.set("users/u1/vendo_transactions/t1", {{"vendoId", "v1"}, {"createdAt", 150}}));
        run(s.set("users/u1/vendo_transactions/t2", {{"vendoId", "v1"}, {"createdAt", 250}}));
        run(s.set("docs/d", doc));
    }
    EXPECT_TRUE(QFile::exists(path));
    EmbeddedDocumentStore s(path);
    const auto got = run(s.get("docs/d"));
    EXPECT_EQ(got.data, doc);
    EXPECT_EQ(got.data.keys(), (QStringList{"z", "a", "m"}));
    EXPECT_EQ(got.data.value("m").toMap().keys(), (QStringList{"y", "b"}));
    EXPECT_EQ(ids(run(s.query(salesPage("u1", "v1", 100, 300)))), "t2 t1");
}

// The file holds router passwords: only its owner may read it, its log and shared memory too.
TEST_F(EmbeddedStore, FilesAndTheFoldersItMakesAreTheOwnersOnly) {
    auto mode = [](const QString& p) {
        struct stat st {};
        return ::stat(QFile::encodeName(p).constData(), &st) == 0 ? int(st.st_mode & 07777) : -1;
    };
    const QString made = m_dir.filePath(QStringLiteral("made"));
    const QString path = made + QStringLiteral("/inner/store.sqlite");
    const QString old = file(QStringLiteral("old.sqlite"));
    {
        EmbeddedDocumentStore s(old);
        run(s.set("c/d", {{"password", "secret"}}));
    }
    for (const auto& f : {old, old + "-wal", old + "-shm"})
        if (QFile::exists(f)) ::chmod(QFile::encodeName(f).constData(), 0644);
    const mode_t was = ::umask(0);  // the most open mask a user could have
    {
        EmbeddedDocumentStore fresh(path);
        run(fresh.set("c/d", {{"password", "secret"}}));
        EmbeddedDocumentStore reopened(old);
        run(reopened.set("c/e", {{"password", "secret"}}));
        ::umask(was);
        const std::pair<QString, int> expected[] = {
            {made, 0700}, {made + "/inner", 0700}, {path, 0600}, {path + "-wal", 0600}, {path + "-shm", 0600},
            {old, 0600}, {old + "-wal", 0600}, {old + "-shm", 0600},
        };
        for (const auto& [f, want] : expected) {
            SCOPED_TRACE(f.toStdString());
            EXPECT_EQ(mode(f), want);
        }
    }
    ::umask(was);
    EXPECT_EQ(mode(m_dir.path()), 0700) << "a folder that was there is left alone";
}

TEST_F(EmbeddedStore, ForeignOrDamagedFilesAreRefusedAndLeftAsTheyAre) {
    struct Case {
        const char* name;
        std::function<void(const QString&)> make;
        const char* code;
    };
    auto makeStore = [](const QString& p) {
        EmbeddedDocumentStore s(p);
        for (int i = 0; i < 200; ++i) run(s.set(QStringLiteral("c/d%1").arg(i), {{"i", i}, {"pad", QString(300, QLatin1Char('x'))}}));
    };
    const Case cases[] = {
        {"text file", [](const QString& p) { writeFile(p, "hello, this is not a database\n"); }, "failed-precondition"},
        {"random bytes",
         [](const QString& p) {
             QByteArray b(8192, '\0');
             for (auto& c : b) c = char(QRandomGenerator::global()->bounded(256));
             writeFile(p, b);
         },
         "failed-precondition"},
        {"header only", [](const QString& p) { writeFile(p, QByteArray("SQLite format 3\0", 16)); }, "failed-precondition"},
        {"database of another program", [](const QString& p) { rawSql(p, "CREATE TABLE t(x); INSERT INTO t VALUES(1);"); },
         "failed-precondition"},
        {"WAL database of another program",
         [](const QString& p) { rawSql(p, "PRAGMA journal_mode=WAL; CREATE TABLE t(x); INSERT INTO t VALUES(1);"); },
         "failed-precondition"},
        {"empty database with another application id", [](const QString& p) { rawSql(p, "PRAGMA application_id=42;"); },
         "failed-precondition"},
        {"store of a newer version",
         [&](const QString& p) {
             makeStore(p);
             rawSql(p, "PRAGMA user_version=2;");
         },
         "failed-precondition"},
        {"store with a damaged schema page",
         [&](const QString& p) {
             makeStore(p);
             QFile f(p);
             ASSERT_TRUE(f.open(QIODevice::ReadWrite));
             f.seek(100);
             f.write(QByteArray(3000, char(0xab)));
         },
         "data-loss"},
        {"store cut short",
         [&](const QString& p) {
             makeStore(p);
             QFile::resize(p, 60);
         },
         "failed-precondition"},
        {"store cut in the middle",
         [&](const QString& p) {
             makeStore(p);
             QFile::resize(p, QFileInfo(p).size() / 2);
         },
         "data-loss"},
        {"store missing a table", [&](const QString& p) {
             makeStore(p);
             rawSql(p, "DROP TABLE field_index;");
         },
         "data-loss"},
        {"store missing an index", [&](const QString& p) {
             makeStore(p);
             rawSql(p, "DROP INDEX collections_cid;");
         },
         "data-loss"},
        {"store with a changed table", [&](const QString& p) {
             makeStore(p);
             rawSql(p, "DROP TABLE fields; CREATE TABLE fields(id INTEGER PRIMARY KEY, name TEXT);");
         },
         "data-loss"},
        {"store with a damaged page in the middle",
         [&](const QString& p) {
             makeStore(p);
             QFile f(p);
             ASSERT_TRUE(f.open(QIODevice::ReadWrite));
             const qint64 pages = f.size() / 4096;
             f.seek((pages / 2) * 4096 + 200);
             f.write(QByteArray(1000, char(0x5a)));
         },
         "data-loss"},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString p = file(QStringLiteral("case%1.sqlite").arg(n++));
        c.make(p);
        const QByteArray before = digest(p);
        ASSERT_FALSE(before.isEmpty());
        try {
            EmbeddedDocumentStore s(p);
            ADD_FAILURE() << "the file was accepted";
        } catch (const StoreError& e) {
            EXPECT_EQ(e.code(), c.code) << e.text().toStdString();
            EXPECT_TRUE(e.message().contains(p)) << e.text().toStdString();
            EXPECT_TRUE(e.message().contains("left as it is")) << e.text().toStdString();
        }
        EXPECT_EQ(digest(p), before) << "the file was changed";
    }
}

TEST_F(EmbeddedStore, DamagedDocumentIsADataLossErrorAndTheRestStaysReadable) {
    {
        EmbeddedDocumentStore s(file());
        run(s.set("c/good", {{"v", 1}}));
        run(s.set("c/bad", {{"v", 2}}));
    }
    rawSql(file(), "UPDATE documents SET data = x'0107' WHERE id = 'bad';");
    EmbeddedDocumentStore s(file());
    try {
        run(s.get("c/bad"));
        ADD_FAILURE() << "a damaged document was read";
    } catch (const StoreError& e) {
        EXPECT_EQ(e.code(), "data-loss");
        EXPECT_TRUE(e.message().contains("c/bad"));
    }
    EXPECT_THROW(run(s.query(Query("c"))), StoreError);
    try {
        run(s.sumAndCount(Query("c"), "v"));
        ADD_FAILURE() << "a damaged document was summed";
    } catch (const StoreError& e) {
        EXPECT_EQ(e.code(), "data-loss");
    }
    EXPECT_EQ(run(s.get("c/good")).data, (ValueMap{{"v", 1}}));
    // A damaged document can still be replaced.
    run(s.set("c/bad", {{"v", 3}}));
    EXPECT_EQ(ids(run(s.query(Query("c")))), "bad good");
}

TEST_F(EmbeddedStore, KilledWriterLosesNoCommittedWrite) {
    const QString path = file();
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        close(fds[0]);
        try {
            EmbeddedDocumentStore s(path);
            for (int i = 0;; ++i) {
                if (i % 10 == 0) {
                    WriteBatch b;
                    for (int k = 0; k < 20; ++k) b.set(QStringLiteral("batch/b%1_%2").arg(i).arg(k), {{"i", i}});
                    run(s.commit(b));
                }
                run(s.set(QStringLiteral("w/d%1").arg(i), {{"i", i}, {"pad", QString(500, QLatin1Char('x'))}}));
                if (write(fds[1], &i, sizeof i) != sizeof i) _exit(3);
            }
        } catch (...) {
            _exit(2);
        }
    }
    close(fds[1]);
    int last = -1, got = 0;
    while (last < 300 && read(fds[0], &got, sizeof got) == sizeof got) last = got;
    kill(pid, SIGKILL);
    while (read(fds[0], &got, sizeof got) == sizeof got) last = got;
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the writer stopped by itself with " << WEXITSTATUS(status);
    ASSERT_GE(last, 300);

    EmbeddedDocumentStore s(path);
    for (int i = 0; i <= last; ++i) {
        const auto d = run(s.get(QStringLiteral("w/d%1").arg(i)));
        ASSERT_TRUE(d.exists) << "committed write " << i << " of " << last << " lost";
        ASSERT_EQ(d.data.value("i"), Value(i));
    }
    EXPECT_GE(run(s.count(Query("batch"))), (last / 10 + 1) * 20);
    EXPECT_EQ(run(s.count(Query("batch"))) % 20, 0) << "a batch was written in part";
}

TEST_F(EmbeddedStore, TransactionGivesUpAfterItsAttemptsAndWritesNothing) {
    EmbeddedDocumentStore s(file());
    auto runs = std::make_shared<int>(0);
    DocumentStore* store = &s;
    try {
        run(s.runTransaction([store, runs](Transaction& tx) { return conflictEveryTime(tx, "c/d", store, runs); }, 3));
        ADD_FAILURE() << "the transaction committed";
    } catch (const StoreError& e) {
        EXPECT_EQ(e.code(), "aborted");
    }
    EXPECT_EQ(*runs, 3);
    EXPECT_EQ(run(s.get("c/d")).data.value("n"), Value(3));
}

TEST_F(EmbeddedStore, ATransactionThatReadADocumentAsAbsentRunsAgainWhenItWasCreated) {
    EmbeddedDocumentStore s(file());
    auto seen = std::make_shared<std::vector<bool>>();
    DocumentStore* store = &s;
    run(s.runTransaction([store, seen](Transaction& tx) { return readWhileAnotherCreates(tx, "c/d", store, seen); }));
    EXPECT_EQ(*seen, (std::vector<bool>{false, true}));
    EXPECT_EQ(run(s.get("c/d-result")).data.value("sawIt"), Value(true));
    EXPECT_EQ(run(s.get("c/d")).data.value("n"), Value(1));
}

TEST_F(EmbeddedStore, ProgramQueriesReadIndexRangesNotTheCollection) {
    EmbeddedDocumentStore s(file());
    WriteBatch b;
    for (int i = 0; i < 50; ++i) {
        b.set(QStringLiteral("users/u1/vendo_transactions/t%1").arg(i), {{"vendoId", i % 2 ? "v1" : "v2"}, {"createdAt", i}});
        b.set(QStringLiteral("users/u1/vendo_coins_outs/c%1").arg(i), {{"vendoId", "v1"}, {"createdAt", i}});
        b.set(QStringLiteral("users/u1/billing/wallet/topups/p%1").arg(i), {{"createdAtMs", i}});
        b.set(QStringLiteral("users/u1/mikrotik_connections/m%1").arg(i), {{"name", "x"}});
    }
    run(s.commit(b));
    const auto page = run(s.query(salesPage("u1", "v1", 0, 40)));
    const std::vector<std::pair<const char*, Query>> queries = {
        {"transaction page", salesPage("u1", "v1", 0, 40)},
        {"next transaction page", salesPage("u1", "v1", 0, 40).startAfterDocument(page.docs.back())},
        {"transaction page after a time",
         Query("users/u1/vendo_transactions").where("vendoId", FilterOp::Equal, "v1").where("createdAt", FilterOp::Less, 30).orderBy("createdAt", true).limit(26)},
        {"all transactions of a range",
         Query("users/u1/vendo_transactions").where("createdAt", FilterOp::GreaterOrEqual, 5).where("createdAt", FilterOp::LessOrEqual, 40).orderBy("createdAt", true).limit(500)},
        {"newest coin-out", Query("users/u1/vendo_coins_outs").where("vendoId", FilterOp::Equal, "v1").orderBy("createdAt", true).limit(1)},
        {"top-ups", Query("users/u1/billing/wallet/topups").orderBy("createdAtMs", true).limit(25)},
        {"a vendo's transactions", Query("users/u1/vendo_transactions").where("vendoId", FilterOp::Equal, "v1").limit(450)},
        {"connections", Query("users/u1/mikrotik_connections").limit(1)},
    };
    for (const auto& [name, q] : queries) {
        const QString plan = s.explainQuery(q);
        SCOPED_TRACE(std::string(name) + ":\n" + plan.toStdString());
        EXPECT_FALSE(plan.contains("SCAN"));
        EXPECT_FALSE(plan.contains("TEMP B-TREE"));
        EXPECT_TRUE(plan.contains("SEARCH d USING PRIMARY KEY") || plan.contains("SEARCH d USING INDEX"));
    }
    EXPECT_TRUE(s.explainQuery(salesPage("u1", "v1", 0, 40)).contains("ix=?"));
}

// Queries over random data agree with a plain evaluation of the same rules, whichever index serves
// them, and the composite index follows updates, deletes and a rebuild from existing documents.
TEST_F(EmbeddedStore, IndexedQueriesAgreeWithAPlainEvaluation) {
    const QString c = "users/u/vendo_transactions";
    std::map<QString, ValueMap> docs;
    auto* rng = QRandomGenerator::global();
    auto randomDoc = [&] {
        ValueMap m;
        if (rng->bounded(10) > 0) m.insert("vendoId", QStringLiteral("v%1").arg(rng->bounded(3)));
        switch (rng->bounded(10)) {
        case 0: break;
        case 1: m.insert("createdAt", QStringLiteral("t%1").arg(rng->bounded(5))); break;
        case 2: m.insert("createdAt", rng->bounded(40) + 0.5); break;
        case 3: m.insert("createdAt", double(rng->bounded(40))); break;
        default: m.insert("createdAt", rng->bounded(40)); break;
        }
        m.insert("amount", 5.0);
        return m;
    };
    auto reference = [&](const QString& vendo, const Value& lo, const Value& hi, bool desc) {
        std::vector<std::pair<Value, QString>> rows;
        for (const auto& [id, m] : docs) {
            const Value* v = m.find("vendoId");
            const Value* t = m.find("createdAt");
            if (!v || !t || *v != Value(vendo) || !t->isNumber()) continue;
            if (Value::compare(*t, lo) < 0 || Value::compare(*t, hi) > 0) continue;
            rows.emplace_back(*t, id);
        }
        std::sort(rows.begin(), rows.end(), [&](const auto& a, const auto& b) {
            const auto o = Value::compare(a.first, b.first);
            if (o != 0) return desc ? o > 0 : o < 0;
            return desc ? a.second > b.second : a.second < b.second;
        });
        QStringList out;
        for (const auto& r : rows) out << r.second;
        return out.join(QLatin1Char(' '));
    };
    auto paged = [&](EmbeddedDocumentStore& s, const QString& vendo, const Value& lo, const Value& hi, bool desc) {
        QStringList all;
        std::optional<DocumentSnapshot> last;
        for (int guard = 0; guard < 200; ++guard) {
            Query q = Query(c).where("vendoId", FilterOp::Equal, vendo).where("createdAt", FilterOp::GreaterOrEqual, lo)
                          .where("createdAt", FilterOp::LessOrEqual, hi).orderBy("createdAt", desc).limit(7);
            if (last) q.startAfterDocument(*last);
            const auto page = run(s.query(q));
            if (page.isEmpty()) break;
            for (const auto& d : page.docs) all << d.id;
            last = page.docs.back();
        }
        return all.join(QLatin1Char(' '));
    };
    auto check = [&](EmbeddedDocumentStore& s, const char* what) {
        SCOPED_TRACE(what);
        for (int round = 0; round < 12; ++round) {
            const QString vendo = QStringLiteral("v%1").arg(round % 3);
            const Value lo = round % 2 ? Value(rng->bounded(20)) : Value(rng->bounded(20) + 0.25);
            const Value hi = Value(20 + rng->bounded(25));
            const bool desc = round % 4 < 2;
            const QString want = reference(vendo, lo, hi, desc);
            ASSERT_EQ(paged(s, vendo, lo, hi, desc), want) << vendo.toStdString() << " " << lo.textForm().toStdString();
            const auto n = run(s.count(Query(c).where("vendoId", FilterOp::Equal, vendo).where("createdAt", FilterOp::GreaterOrEqual, lo)
                                           .where("createdAt", FilterOp::LessOrEqual, hi)));
            ASSERT_EQ(n, want.isEmpty() ? 0 : want.count(' ') + 1);
            const auto sum = run(s.sumAndCount(Query(c).where("vendoId", FilterOp::Equal, vendo).where("createdAt", FilterOp::GreaterOrEqual, lo)
                                                   .where("createdAt", FilterOp::LessOrEqual, hi), "amount"));
            ASSERT_EQ(sum, (SumAndCount{5.0 * double(n), n}));
        }
    };

    const QString plain = file("plain.sqlite"), indexed = file("indexed.sqlite");
    {
        EmbeddedDocumentStore a(plain, {});
        EmbeddedDocumentStore b(indexed);
        WriteBatch batch;
        for (int i = 0; i < 400; ++i) {
            const QString id = QStringLiteral("d%1").arg(rng->bounded(100000), 5, 10, QLatin1Char('0'));
            docs[id] = randomDoc();
            batch.set(joinPath(c, id), docs[id]);
        }
        run(a.commit(batch));
        run(b.commit(batch));
        check(a, "single-field index");
        check(b, "composite index");
        // Changes: merges that move documents between groups and times, deletes, new documents.
        WriteBatch changes;
        int k = 0;
        for (auto it = docs.begin(); it != docs.end(); ++k) {
            if (k % 5 == 0) {
                changes.remove(joinPath(c, it->first));
                it = docs.erase(it);
                continue;
            }
            if (k % 3 == 0) {
                ValueMap m = randomDoc();
                changes.merge(joinPath(c, it->first), m);
                for (const auto& [key, v] : m) it->second.insert(key, v);
            }
            ++it;
        }
        run(a.commit(changes));
        run(b.commit(changes));
        check(a, "single-field index after changes");
        check(b, "composite index after changes");
    }
    EmbeddedDocumentStore rebuilt(plain);  // the composite index is built from the stored documents
    check(rebuilt, "composite index built on open");
}

TEST_F(EmbeddedStore, StreamsOutliveTheStoreHarmlessly) {
    auto s = std::make_unique<EmbeddedDocumentStore>(file());
    int seen = 0;
    auto sub = s->watchDocument("c/d").listen([&](const DocumentSnapshot&) { ++seen; });
    const auto later = s->watchQuery(Query("c"));
    ASSERT_TRUE(waitUntil([&] { return seen == 1; }));
    s.reset();
    run(sub.cancel());
    QString error;
    auto sub2 = later.listen([](const QuerySnapshot&) {}, [&](const std::exception_ptr& e) { error = errorText(e); });
    ASSERT_TRUE(waitUntil([&] { return !error.isEmpty(); }));
    EXPECT_EQ(error, "[cloud_firestore/unavailable] The store is closed.");
}
