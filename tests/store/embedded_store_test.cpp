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

#include <cmath>
#include <csignal>
#include <functional>
#include <limits>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace pennawick;
using testing_support::run;
using testing_support::waitUntil;

namespace {

// Fixture for these tests. Each test gets its own temporary folder, `m_dir`. The static helpers
// build, damage and inspect store files straight through SQLite or the file system, without going
// through the store. This lets a test set up a file's state and then check how
// `EmbeddedDocumentStore` opens it, reads it or leaves it.
class EmbeddedStore : public ::testing::Test {
protected:
    // Paths are resolved inside this test's own folder. A test that needs more than one store
    // gives each a different name, so their files and logs never share a path.
    QString file(const QString& name = QStringLiteral("store.sqlite")) const { return m_dir.filePath(name); }

    // Hashes the whole file with SHA-256, so two digests are equal only when no byte changed. An
    // unreadable or missing file gives an empty array, which callers check before they compare.
    static QByteArray digest(const QString& path) {
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly)) return {};
        return QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256);
    }
    // Truncates before writing, so the file holds exactly `bytes` and no tail of an earlier file.
    // A failed open ends only this helper; gtest records the failure.
    static void writeFile(const QString& path, const QByteArray& bytes) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
    }
    // Runs SQL straight on a file, as another program (or damage) would.
    static void rawSql(const QString& path, const char* sql) {
        // `sqlite3_open` creates the file when it is missing, which is how the "another program"
        // cases get a fresh database.
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(QFile::encodeName(path).constData(), &db), SQLITE_OK);
        char* err = nullptr;
        const int rc = sqlite3_exec(db, sql, nullptr, nullptr, &err);
        // The message is copied before `sqlite3_free` releases it. The result is checked only
        // after `sqlite3_close`, so the connection is closed even when the SQL failed.
        const std::string msg = err ? err : "";
        sqlite3_free(err);
        sqlite3_close(db);
        ASSERT_EQ(rc, SQLITE_OK) << msg;
    }
    // A program opens the file and ends without closing it, as a killed or crashed one does.
    static void leaveOpenAndDie(const QString& path) {
        // The child opens the store with the program's indexes, then leaves through `_exit` while
        // the store is still in scope. No destructor runs and the store is never closed, so its
        // `-wal` file stays behind. Exit code 2 means the open threw, and the parent reports that.
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            try {
                EmbeddedDocumentStore s(path, EmbeddedDocumentStore::programIndexes(), EmbeddedDocumentStore::Threading::CallersThread);
                _exit(0);
            } catch (...) {
                _exit(2);
            }
        }
        int status = 0;
        waitpid(pid, &status, 0);
        // Success here also proves the store accepted the file at this open. The damaged-page case
        // depends on that: only the next open comes after an unclean shutdown.
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the program could not open the file";
        ASSERT_TRUE(QFileInfo::exists(path + "-wal"));
    }
    // The first column of every row of `sql`, as text. A read-only connection leaves the file's
    // log behind, as an unclean shutdown does; a read-write one removes it when it closes.
    static QStringList rawRows(const QString& path, const char* sql, int flags = SQLITE_OPEN_READONLY) {
        // Without `SQLITE_OPEN_CREATE`, a missing file fails to open and yields an empty list
        // instead of a new database. The loop stops at the first step that is not a row, so a
        // failing statement also gives fewer rows rather than an error.
        sqlite3* db = nullptr;
        QStringList out;
        if (sqlite3_open_v2(QFile::encodeName(path).constData(), &db, flags, nullptr) == SQLITE_OK) {
            sqlite3_stmt* st = nullptr;
            if (sqlite3_prepare_v2(db, sql, -1, &st, nullptr) == SQLITE_OK)
                while (sqlite3_step(st) == SQLITE_ROW) out << QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
            sqlite3_finalize(st);
        }
        // Closes the handle whether or not the open succeeded. `sqlite3_close` accepts a null
        // handle, as `sqlite3_finalize` does.
        sqlite3_close(db);
        return out;
    }
    // Turns a store file into what format 1 left: the same documents and field entries (their
    // tables did not change), and the composite tables of format 1 with the entries of the
    // indexes it could have (none without equalities, none carrying a value).
    static void toFormat1(const QString& path) {
        // Keeps only definitions that have at least one equality field and no carried field,
        // together with their entries. It recreates both composite tables with format 1's columns,
        // refills them with `SELECT *`, and marks the file as version 1. `SELECT *` works because
        // the temp tables list their columns in the new tables' order. The temp tables vanish when
        // this connection closes.
        rawSql(path,
               "CREATE TEMP TABLE defs AS SELECT id, cid, eq_fields, order_field FROM composite_defs"
               " WHERE eq_fields <> '[]' AND sum_field = '';"
               "CREATE TEMP TABLE entries AS SELECT ix, coll, eq, key, id, doc FROM composite_index WHERE ix IN (SELECT id FROM defs);"
               "DROP TABLE composite_index; DROP TABLE composite_defs;"
               "CREATE TABLE composite_defs(id INTEGER PRIMARY KEY, cid TEXT NOT NULL, eq_fields TEXT NOT NULL,"
               " order_field TEXT NOT NULL);"
               "CREATE TABLE composite_index(ix INTEGER NOT NULL, coll INTEGER NOT NULL, eq BLOB NOT NULL,"
               " key BLOB NOT NULL, id TEXT NOT NULL, doc INTEGER NOT NULL,"
               " PRIMARY KEY(ix, coll, eq, key, id)) WITHOUT ROWID;"
               "INSERT INTO composite_defs SELECT * FROM defs; INSERT INTO composite_index SELECT * FROM entries;"
               "PRAGMA user_version=1;");
    }
    // The composite indexes of format 1's program.
    static std::vector<CompositeIndex> format1Indexes() {
        // Both definitions have one equality field and an empty carried field. They therefore
        // survive `toFormat1` unchanged, so a store created with these holds exactly what format 1
        // could have held.
        return {{"vendo_transactions", {"vendoId"}, "createdAt", ""}, {"vendo_coins_outs", {"vendoId"}, "createdAt", ""}};
    }
    // Joins the ids of the result in the order returned. One string comparison then checks both
    // which documents came back and their order.
    static QString ids(const QuerySnapshot& s) {
        QStringList out;
        for (const auto& d : s.docs) out << d.id;
        return out.join(QLatin1Char(' '));
    }

    // Removed with everything in it when the fixture is destroyed, so no file outlives its test.
    QTemporaryDir m_dir;
};

// An equality on `vendoId`, an inclusive `createdAt` range, newest first (`true` sorts descending,
// as the first test's "t2 t1" shows), and a page of 26. Several tests use this shape to check
// indexed reads.
Query salesPage(const QString& uid, const QString& vendo, qint64 from, qint64 to) {
    return Query(QStringLiteral("users/%1/vendo_transactions").arg(uid))
        .where("vendoId", FilterOp::Equal, vendo)
        .where("createdAt", FilterOp::GreaterOrEqual, from)
        .where("createdAt", FilterOp::LessOrEqual, to)
        .orderBy("createdAt", true)
        .limit(26);
}

// Each attempt reads the document inside the transaction, then writes it outside through the store
// with the attempt number. The read is therefore stale at commit every time. `runs` is shared so
// the count survives across attempts and copies of the lambda. The transaction's own write of -1
// must never land.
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
    // Only the first attempt creates the document, so a retry sees it, and `seen` ends as false
    // then true.
    if (seen->size() == 1) {
        ValueMap created{{"n", 1}};
        co_await store->set(path, std::move(created));
    }
    // Only the attempt that commits leaves this result, so `sawIt` shows what the last attempt
    // read.
    ValueMap result{{"sawIt", snap.exists}};
    tx.set(path + QStringLiteral("-result"), std::move(result));
}
}  // namespace

// The folders `nested/folder` do not exist yet, so the store must create them. The document's keys
// are not alphabetical at either level, and it mixes an integer, a double, a nested map and a
// timestamp. The inner scope closes the first store before the second opens the same file.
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
    // Both sales fall in 100..300, and descending order puts t2 (createdAt 250) before t1 (150).
    EXPECT_EQ(ids(run(s.query(salesPage("u1", "v1", 100, 300)))), "t2 t1");
}

// The file holds router passwords: only its owner may read it, its log and shared memory too.
TEST_F(EmbeddedStore, FilesAndTheFoldersItMakesAreTheOwnersOnly) {
    // Keeps the setuid, setgid and sticky bits along with the permission bits, so any extra bit
    // fails the comparison. A failed `stat` gives -1, so a missing file also fails rather than
    // passing.
    auto mode = [](const QString& p) {
        struct stat st {};
        return ::stat(QFile::encodeName(p).constData(), &st) == 0 ? int(st.st_mode & 07777) : -1;
    };
    const QString made = m_dir.filePath(QStringLiteral("made"));
    const QString path = made + QStringLiteral("/inner/store.sqlite");
    const QString old = file(QStringLiteral("old.sqlite"));
    {
        // A store written and closed under the normal mask. Its files are then opened up to 0644,
        // to check that reopening narrows them again.
        EmbeddedDocumentStore s(old);
        run(s.set("c/d", {{"password", "secret"}}));
    }
    // The log and shared-memory files may be gone after a clean close, so only the files that
    // exist are changed.
    for (const auto& f : {old, old + "-wal", old + "-shm"})
        if (QFile::exists(f)) ::chmod(QFile::encodeName(f).constData(), 0644);
    // With a mask of 0 the process strips nothing. A file created with 0644 would stay 0644, so
    // every 0600 or 0700 found must have been set by the store itself.
    const mode_t was = ::umask(0);  // the most open mask a user could have
    {
        EmbeddedDocumentStore fresh(path);
        run(fresh.set("c/d", {{"password", "secret"}}));
        EmbeddedDocumentStore reopened(old);
        run(reopened.set("c/e", {{"password", "secret"}}));
        ::umask(was);
        // Folders the store made are expected as 0700 and every file as 0600. This covers both the
        // new store and the reopened old one.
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
    // `m_dir` existed before any store ran, so its mode must still be what it was.
    EXPECT_EQ(mode(m_dir.path()), 0700) << "a folder that was there is left alone";
}

// Each case builds a file that is not an openable store of this version. Opening it must throw a
// `StoreError` with the case's code, whose message names the path and says the file was left as it
// is. The file's bytes must not change. Files not recognised as this program's store, and newer
// ones, are failed-precondition. Recognised stores whose structure or pages are broken are
// data-loss.
TEST_F(EmbeddedStore, ForeignOrDamagedFilesAreRefusedAndLeftAsTheyAre) {
    struct Case {
        const char* name;
        std::function<void(const QString&)> make;
        const char* code;
    };
    // 200 documents padded with 300 characters each, so the file spans many pages. That leaves
    // room to damage or cut a page well inside the data.
    auto makeStore = [](const QString& p) {
        EmbeddedDocumentStore s(p);
        for (int i = 0; i < 200; ++i) run(s.set(QStringLiteral("c/d%1").arg(i), {{"i", i}, {"pad", QString(300, QLatin1Char('x'))}}));
    };
    const Case cases[] = {
        {"text file", [](const QString& p) { writeFile(p, "hello, this is not a database\n"); }, "failed-precondition"},
        {"random bytes",
         [](const QString& p) {
             // New random bytes on every run, so this case never depends on one fixed pattern.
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
        {"format 1 store missing a table",
         [&](const QString& p) {
             // A genuine format 1 layout that lacks a table its version needs.
             makeStore(p);
             toFormat1(p);
             rawSql(p, "DROP TABLE field_index;");
         },
         "data-loss"},
        {"format 1 store with a composite table of format 2",
         [&](const QString& p) {
             // The composite tables keep format 2's columns while the version says 1, so the file
             // does not match format 1's schema.
             makeStore(p);
             rawSql(p, "PRAGMA user_version=1;");
         },
         "data-loss"},
        {"store of a newer version",
         [&](const QString& p) {
             // Version 3 is newer than what this store reads, and that is refused as a
             // precondition, not as damage.
             makeStore(p);
             rawSql(p, "PRAGMA user_version=3;");
         },
         "failed-precondition"},
        {"store with a damaged schema page",
         [&](const QString& p) {
             // In SQLite's file format, byte 100 is just past the 100-byte header on page 1, where
             // the schema's b-tree starts. The header still identifies the file, but the schema it
             // points to is garbage.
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
             // 60 bytes is shorter than SQLite's 100-byte header, so nothing identifies the file
             // as a store.
             QFile::resize(p, 60);
         },
         "failed-precondition"},
        {"store cut in the middle",
         [&](const QString& p) {
             makeStore(p);
             // Half the pages remain, while the structure still refers to pages past the new end.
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
             // `collections_cid` is an index of the store's own schema. A missing index counts as
             // damage even though every table is there.
             rawSql(p, "DROP INDEX collections_cid;");
         },
         "data-loss"},
        {"store with a changed table", [&](const QString& p) {
             makeStore(p);
             // The table has the right name but other columns.
             rawSql(p, "DROP TABLE fields; CREATE TABLE fields(id INTEGER PRIMARY KEY, name TEXT);");
         },
         "data-loss"},
        {"store with a damaged page in the middle, left open by a killed program",
         [&](const QString& p) {
             // Writes 1000 bytes starting 200 bytes into the middle page. Pages are taken as 4096
             // bytes; for example, 40960 bytes gives 10 pages and writing starts at 5*4096+200.
             // The child then opens the file and dies, so this open is the first after an unclean
             // shutdown.
             makeStore(p);
             QFile f(p);
             ASSERT_TRUE(f.open(QIODevice::ReadWrite));
             const qint64 pages = f.size() / 4096;
             f.seek((pages / 2) * 4096 + 200);
             f.write(QByteArray(1000, char(0x5a)));
             f.close();
             leaveOpenAndDie(p);
         },
         "data-loss"},
    };
    // Each case gets its own file, so one case's leftovers cannot affect another's.
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString p = file(QStringLiteral("case%1.sqlite").arg(n++));
        c.make(p);
        // The digest is taken after `make`, so only the store's own writes could change it. An
        // empty digest would mean there was no file to compare.
        const QByteArray before = digest(p);
        ASSERT_FALSE(before.isEmpty());
        try {
            // The constructor must throw. If it returns, the failure is recorded and the store is
            // closed again.
            EmbeddedDocumentStore s(p);
            ADD_FAILURE() << "the file was accepted";
        } catch (const StoreError& e) {
            EXPECT_EQ(e.code(), c.code) << e.text().toStdString();
            EXPECT_TRUE(e.message().contains(p)) << e.text().toStdString();
            EXPECT_TRUE(e.message().contains("left as it is")) << e.text().toStdString();
        }
        // Checked whether or not the file was refused.
        EXPECT_EQ(digest(p), before) << "the file was changed";
    }
}

// A cleanly closed file is not read through at open: a garbage page in the middle of its documents
// is a data-loss error of every read that meets it, never a document, and the other pages stay
// readable. (After an unclean shutdown the same file is refused at open: see above.)
TEST_F(EmbeddedStore, DamagedPageInTheMiddleOfACleanlyClosedFileIsADataLossErrorWhenRead) {
    // Pads ids to three digits, for example `d007`, so their text order matches their numeric
    // order. All 200 documents are committed in one batch.
    const QString p = file();
    {
        EmbeddedDocumentStore s(p);
        WriteBatch b;
        for (int i = 0; i < 200; ++i) b.set(QStringLiteral("c/d%1").arg(i, 3, 10, QLatin1Char('0')), {{"i", i}, {"pad", QString(300, QLatin1Char('x'))}});
        run(s.commit(b));
    }
    // `dbstat` lists the leaf pages of the documents table in page order. A read-write connection
    // removes the file's log when it closes, so every later byte is in the main file. If the query
    // fails, the list is empty and the next assertion stops the test.
    const QStringList leaves =
        rawRows(p, "SELECT pageno FROM dbstat WHERE name = 'documents' AND pagetype = 'leaf' ORDER BY pageno", SQLITE_OPEN_READWRITE);
    ASSERT_GE(leaves.size(), 3) << "the documents fill too few pages to damage one in the middle";
    {
        QFile f(p);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        // Page numbers start at 1. With leaves [5, 6, 7], the middle one is page 6, which starts
        // at byte 5*4096 = 20480, and the whole page is overwritten.
        f.seek((leaves[leaves.size() / 2].toLongLong() - 1) * 4096);
        f.write(QByteArray(4096, char(0x5a)));
    }
    // With no log left, the damage is all the next open meets, and the file counts as cleanly
    // closed.
    ASSERT_FALSE(QFileInfo::exists(p + "-wal"));

    EmbeddedDocumentStore s(p);
    // The operator reads what happened; the file and SQLite's words are for the log.
    auto expectDataLoss = [&](const char* what, auto call) {
        // Collects the store's log for this call, so the check can find the file's path in it.
        testing_support::CategoryLog log("pennawick.store");
        try {
            call();
            ADD_FAILURE() << what << ": damaged data was read";
        } catch (const StoreError& e) {
            // The operator's text names no file and no SQLite detail. Those are expected only in
            // the log.
            EXPECT_EQ(e.text(), "[cloud_firestore/data-loss] The stored data is damaged and cannot be read.") << what;
        }
        EXPECT_TRUE(log.text().contains(p)) << what << ": " << log.text().toStdString();
    };
    // Both calls read every document, so both must meet the damaged page.
    expectDataLoss("the collection", [&] { run(s.query(Query("c"))); });
    expectDataLoss("a sum over it", [&] { run(s.sumAndCount(Query("c"), "i")); });
    // Every document is either read with its own `i` or reported as data-loss. No garbage is
    // returned as a document.
    int read = 0, lost = 0;
    for (int i = 0; i < 200; ++i) {
        const QString doc = QStringLiteral("c/d%1").arg(i, 3, 10, QLatin1Char('0'));
        try {
            const auto d = run(s.get(doc));
            ASSERT_EQ(d.data.value("i"), Value(i)) << doc.toStdString();
            ++read;
        } catch (const StoreError& e) {
            EXPECT_EQ(e.code(), "data-loss") << e.text().toStdString();
            ++lost;
        }
    }
    EXPECT_GT(lost, 0) << "no document was on the damaged page";
    EXPECT_GT(read, 0) << "the pages beside the damaged one were not readable";
}

TEST_F(EmbeddedStore, DamagedDocumentIsADataLossErrorAndTheRestStaysReadable) {
    {
        EmbeddedDocumentStore s(file());
        run(s.set("c/good", {{"v", 1}}));
        run(s.set("c/bad", {{"v", 2}}));
    }
    // Replaces the stored data of `bad` with two bytes the store fails to decode, while its row
    // and the other rows stay intact.
    rawSql(file(), "UPDATE documents SET data = x'0107' WHERE id = 'bad';");
    EmbeddedDocumentStore s(file());
    testing_support::CategoryLog log("pennawick.store");
    try {
        run(s.get("c/bad"));
        ADD_FAILURE() << "a damaged document was read";
    } catch (const StoreError& e) {
        EXPECT_EQ(e.text(), "[cloud_firestore/data-loss] The stored record c/bad is damaged and cannot be read.");
    }
    try {
        // Listing the collection reaches `bad` as well, so the whole query fails instead of
        // leaving it out.
        run(s.query(Query("c")));
        ADD_FAILURE() << "a damaged document was listed";
    } catch (const StoreError& e) {
        EXPECT_EQ(e.text(), "[cloud_firestore/data-loss] The stored record c/bad is damaged and cannot be read.");
    }
    // Which document, in which file: in the log.
    EXPECT_TRUE(log.text().contains("Document \"c/bad\" is damaged in the store file " + file())) << log.text().toStdString();
    try {
        // The sum reads each document, so the damaged one fails it too.
        run(s.sumAndCount(Query("c"), "v"));
        ADD_FAILURE() << "a damaged document was summed";
    } catch (const StoreError& e) {
        EXPECT_EQ(e.code(), "data-loss");
    }
    EXPECT_EQ(run(s.get("c/good")).data, (ValueMap{{"v", 1}}));
    // A damaged document can still be replaced.
    run(s.set("c/bad", {{"v", 3}}));
    // After the replacement, both are listed again in id order.
    EXPECT_EQ(ids(run(s.query(Query("c")))), "bad good");
}

// The child writes forever. Every tenth step it commits a batch of 20, and each step it sets one
// padded document. It sends the step number down the pipe only after that set returned, so every
// number the parent receives is a write the store had reported committed.
TEST_F(EmbeddedStore, KilledWriterLosesNoCommittedWrite) {
    const QString path = file();
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // Each side closes the end it does not use. Once the child dies, the parent's reads then
        // end instead of waiting on the parent's own write end.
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
                // A failed pipe write ends the child with 3, which the parent reports as stopping
                // by itself.
                if (write(fds[1], &i, sizeof i) != sizeof i) _exit(3);
            }
        } catch (...) {
            _exit(2);
        }
    }
    close(fds[1]);
    int last = -1, got = 0;
    while (last < 300 && read(fds[0], &got, sizeof got) == sizeof got) last = got;
    // `SIGKILL` cannot be caught, so the store gets no chance to close.
    kill(pid, SIGKILL);
    while (read(fds[0], &got, sizeof got) == sizeof got) last = got;
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    // Exit code 2 or 3 would mean the child stopped before the kill, which would void the test.
    ASSERT_TRUE(WIFSIGNALED(status)) << "the writer stopped by itself with " << WEXITSTATUS(status);
    ASSERT_GE(last, 300);

    EmbeddedDocumentStore s(path);
    for (int i = 0; i <= last; ++i) {
        const auto d = run(s.get(QStringLiteral("w/d%1").arg(i)));
        ASSERT_TRUE(d.exists) << "committed write " << i << " of " << last << " lost";
        ASSERT_EQ(d.data.value("i"), Value(i));
    }
    // The batch of step i is committed before the set of step i. So every step up to `last` that
    // divides by 10 has its batch. For example, `last` = 305 gives steps 0 to 300: 31 batches, 620
    // documents. A later batch may also have landed before the kill, hence `>=`.
    EXPECT_GE(run(s.count(Query("batch"))), (last / 10 + 1) * 20);
    // Batches are 20 documents each, so any other remainder means a batch landed in part.
    EXPECT_EQ(run(s.count(Query("batch"))) % 20, 0) << "a batch was written in part";
}

TEST_F(EmbeddedStore, TransactionGivesUpAfterItsAttemptsAndWritesNothing) {
    EmbeddedDocumentStore s(file());
    auto runs = std::make_shared<int>(0);
    DocumentStore* store = &s;
    try {
        // Allows three attempts. Each one conflicts, so the transaction ends with `aborted`.
        run(s.runTransaction([store, runs](Transaction& tx) { return conflictEveryTime(tx, "c/d", store, runs); }, 3));
        ADD_FAILURE() << "the transaction committed";
    } catch (const StoreError& e) {
        EXPECT_EQ(e.code(), "aborted");
    }
    EXPECT_EQ(*runs, 3);
    // Only the outside writes landed, the last with 3. The transaction's -1 never did.
    EXPECT_EQ(run(s.get("c/d")).data.value("n"), Value(3));
}

TEST_F(EmbeddedStore, ATransactionThatReadADocumentAsAbsentRunsAgainWhenItWasCreated) {
    EmbeddedDocumentStore s(file());
    auto seen = std::make_shared<std::vector<bool>>();
    DocumentStore* store = &s;
    // The first attempt read the document as absent, and the document was created before that
    // attempt committed. That read is stale, so the transaction runs again.
    run(s.runTransaction([store, seen](Transaction& tx) { return readWhileAnotherCreates(tx, "c/d", store, seen); }));
    EXPECT_EQ(*seen, (std::vector<bool>{false, true}));
    EXPECT_EQ(run(s.get("c/d-result")).data.value("sawIt"), Value(true));
    EXPECT_EQ(run(s.get("c/d")).data.value("n"), Value(1));
}

TEST_F(EmbeddedStore, ProgramQueriesReadIndexRangesNotTheCollection) {
    EmbeddedDocumentStore s(file());
    WriteBatch b;
    for (int i = 0; i < 50; ++i) {
        // Odd `i` belong to v1 and even ones to v2. Each collection gets 50 documents in one
        // commit, so the plans below face real rows.
        b.set(QStringLiteral("users/u1/vendo_transactions/t%1").arg(i), {{"vendoId", i % 2 ? "v1" : "v2"}, {"createdAt", i}});
        b.set(QStringLiteral("users/u1/vendo_coins_outs/c%1").arg(i), {{"vendoId", "v1"}, {"createdAt", i}});
        b.set(QStringLiteral("users/u1/billing/wallet/topups/p%1").arg(i), {{"createdAtMs", i}});
        b.set(QStringLiteral("users/u1/mikrotik_connections/m%1").arg(i), {{"name", "x"}});
    }
    run(s.commit(b));
    // The last document of this page is the cursor for the "next page" query.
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
    // `SCAN` marks a full read of a table, and `TEMP B-TREE` marks a sort done outside an index.
    // Every query must instead search the table aliased `d` by key or by an index.
    for (const auto& [name, q] : queries) {
        const QString plan = s.explainQuery(q);
        SCOPED_TRACE(std::string(name) + ":\n" + plan.toStdString());
        EXPECT_FALSE(plan.contains("SCAN"));
        EXPECT_FALSE(plan.contains("TEMP B-TREE"));
        EXPECT_TRUE(plan.contains("SEARCH d USING PRIMARY KEY") || plan.contains("SEARCH d USING INDEX"));
    }
    // `ix` is the composite table's index-id column. A constraint on it shows the sales page is
    // served by a composite index.
    EXPECT_TRUE(s.explainQuery(salesPage("u1", "v1", 0, 40)).contains("ix=?"));
}

// Queries over random data agree with a plain evaluation of the same rules, whichever index serves
// them, and the composite index follows updates, deletes and a rebuild from existing documents.
TEST_F(EmbeddedStore, IndexedQueriesAgreeWithAPlainEvaluation) {
    const QString c = "users/u/vendo_transactions";
    std::map<QString, ValueMap> docs;
    auto* rng = QRandomGenerator::global();
    // About one document in ten lacks `vendoId` and one in ten lacks `createdAt`. `createdAt` may
    // also be a string, a value ending in .5, a whole double or an integer. This mix tests how the
    // indexes order mixed types. `amount` is always 5.0, so a sum is 5 times the count.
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
    // The expected answer, computed without the store. It keeps documents of the vendo whose
    // `createdAt` is a number within [lo, hi]. It sorts by that value with `Value::compare`, and
    // by id where values are equal, reversing both for descending order.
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
    // Reads pages of 7, each starting after the last document of the previous page, until a page
    // comes back empty. The cursor must carry on exactly where the last page ended, even across
    // equal `createdAt` values. `guard` caps the loop at 200 pages.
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
        // Twelve rounds cover all three vendos. Odd rounds use an integer lower bound and even
        // rounds one ending in .25, so a bound can fall between stored values. Rounds 0, 1, 4, 5,
        // 8 and 9 are descending.
        for (int round = 0; round < 12; ++round) {
            const QString vendo = QStringLiteral("v%1").arg(round % 3);
            const Value lo = round % 2 ? Value(rng->bounded(20)) : Value(rng->bounded(20) + 0.25);
            const Value hi = Value(20 + rng->bounded(25));
            const bool desc = round % 4 < 2;
            const QString want = reference(vendo, lo, hi, desc);
            ASSERT_EQ(paged(s, vendo, lo, hi, desc), want) << vendo.toStdString() << " " << lo.textForm().toStdString();
            const auto n = run(s.count(Query(c).where("vendoId", FilterOp::Equal, vendo).where("createdAt", FilterOp::GreaterOrEqual, lo)
                                           .where("createdAt", FilterOp::LessOrEqual, hi)));
            // The expected ids are joined by single spaces, so their number is the spaces plus
            // one, or zero for an empty answer.
            ASSERT_EQ(n, want.isEmpty() ? 0 : want.count(' ') + 1);
            const auto sum = run(s.sumAndCount(Query(c).where("vendoId", FilterOp::Equal, vendo).where("createdAt", FilterOp::GreaterOrEqual, lo)
                                                   .where("createdAt", FilterOp::LessOrEqual, hi), "amount"));
            ASSERT_EQ(sum, (SumAndCount{5.0 * double(n), n}));
        }
    };

    const QString plain = file("plain.sqlite"), indexed = file("indexed.sqlite");
    {
        // An empty index list leaves this store with no composite index. The other store opens
        // with its default ones, so the same batch is read through two kinds of index.
        EmbeddedDocumentStore a(plain, {});
        EmbeddedDocumentStore b(indexed);
        WriteBatch batch;
        for (int i = 0; i < 400; ++i) {
            // Random five-digit ids can repeat. The map then keeps the later document, and the
            // batch holds both sets in the same order.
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
        // Walks the expected map while changing it. Entries 0, 5, 10 and so on are deleted.
        // Entries 3, 6, 9, 12 and so on, if not deleted, get a merge with new random fields. `k`
        // counts entries visited, including deleted ones.
        for (auto it = docs.begin(); it != docs.end(); ++k) {
            if (k % 5 == 0) {
                changes.remove(joinPath(c, it->first));
                it = docs.erase(it);
                continue;
            }
            if (k % 3 == 0) {
                ValueMap m = randomDoc();
                changes.merge(joinPath(c, it->first), m);
                // Mirrors a merge: new keys are added or overwrite old ones, and keys the merge
                // lacks are kept.
                for (const auto& [key, v] : m) it->second.insert(key, v);
            }
            ++it;
        }
        run(a.commit(changes));
        run(b.commit(changes));
        check(a, "single-field index after changes");
        check(b, "composite index after changes");
    }
    // Reopening the plain file with the default indexes makes the store fill a composite index
    // from the documents already stored.
    EmbeddedDocumentStore rebuilt(plain);  // the composite index is built from the stored documents
    check(rebuilt, "composite index built on open");
}

// A plan that reads document rows joins them as `docs` or scans them.
bool readsDocuments(const QString& plan) { return plan.contains("docs") || plan.contains("SCAN"); }

// NaN never equals itself, so two NaN sums count as the same.
bool sameSum(const SumAndCount& a, const SumAndCount& b) {
    return a.count == b.count && (a.sum == b.sum || (std::isnan(a.sum) && std::isnan(b.sum)));
}

// Twenty significant digits, so nearby large sums such as 2^53 and 2^53+2 print differently.
std::string text(const SumAndCount& r) { return QStringLiteral("%1 of %2").arg(r.sum, 0, 'g', 20).arg(r.count).toStdString(); }

// Sums read from entries that carry the field give exactly what reading each document gives: for
// every kind of value, after every kind of change, and when the entries are built on open.
TEST_F(EmbeddedStore, SumsFromIndexEntriesAreTheSumsOfTheDocuments) {
    // 2^53+1 is the first integer a double cannot hold. Adding 1 gives 2^53+2, which a double can
    // hold, so the "exact past doubles" case passes only if integers are summed as integers.
    const qint64 beyondDoubles = (qint64(1) << 53) + 1;  // no double holds it
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Step {
        Write::Kind kind;
        const char* id;
        ValueMap data;
    };
    auto sale = [](qint64 t, Value amount) { return ValueMap{{"g", "x"}, {"t", t}, {"amount", amount}}; };
    struct Case {
        const char* name;
        std::vector<Step> steps;  // one commit each
        SumAndCount expected;
    };
    // Each case is written into its own collection. Several cases show the sum's arithmetic.
    // (0.1+0.2)+0.3 is 0.6000000000000001, not 0.6, so values must be added in `t` order. qint64's
    // maximum plus 1 must give 2^63, not wrap around. Once 1.0 is a double, 2^53+1 is rounded to
    // 2^53, and adding 1.0 rounds back to 2^53. Values that are not numbers add nothing but still
    // count.
    const Case cases[] = {
        {"integers", {{Write::Kind::Set, "a", sale(1, 1)}, {Write::Kind::Set, "b", sale(2, 2)}, {Write::Kind::Set, "c", sale(3, 3)}}, {6.0, 3}},
        {"integers exact past doubles", {{Write::Kind::Set, "a", sale(1, beyondDoubles)}, {Write::Kind::Set, "b", sale(2, 1)}}, {9007199254740994.0, 2}},
        {"fractions, in index order",
         {{Write::Kind::Set, "a", sale(1, 0.1)}, {Write::Kind::Set, "b", sale(2, 0.2)}, {Write::Kind::Set, "c", sale(3, 0.3)}},
         {(0.1 + 0.2) + 0.3, 3}},
        {"an integer and a fraction", {{Write::Kind::Set, "a", sale(1, 1)}, {Write::Kind::Set, "b", sale(2, 0.5)}}, {1.5, 2}},
        {"integers past 64 bits",
         {{Write::Kind::Set, "a", sale(1, std::numeric_limits<qint64>::max())}, {Write::Kind::Set, "b", sale(2, 1)}},
         {9223372036854775808.0, 2}},
        {"a NaN", {{Write::Kind::Set, "a", sale(1, 1)}, {Write::Kind::Set, "b", sale(2, nan)}}, {nan, 2}},
        {"values that are not numbers",
         {{Write::Kind::Set, "a", sale(1, 4)}, {Write::Kind::Set, "b", sale(2, "4")}, {Write::Kind::Set, "c", sale(3, nullptr)},
          {Write::Kind::Set, "d", sale(4, true)}, {Write::Kind::Set, "e", sale(5, ValueMap{{"value", 4}})}},
         {4.0, 5}},
        {"a missing field", {{Write::Kind::Set, "a", sale(1, 4)}, {Write::Kind::Set, "b", {{"g", "x"}, {"t", 2}}}}, {4.0, 2}},
        {"an amount changed", {{Write::Kind::Set, "a", sale(1, 5)}, {Write::Kind::Merge, "a", {{"amount", 8}}}}, {8.0, 1}},
        {"a number becoming a non-number",
         {{Write::Kind::Set, "a", sale(1, 7)}, {Write::Kind::Set, "b", sale(2, 2)}, {Write::Kind::Merge, "a", {{"amount", "seven"}}}},
         {2.0, 2}},
        {"an integer becoming an equal double",
         {{Write::Kind::Set, "a", sale(1, beyondDoubles)}, {Write::Kind::Set, "b", sale(2, 1)}, {Write::Kind::Merge, "b", {{"amount", 1.0}}}},
         {9007199254740992.0, 2}},
        {"a NaN replaced", {{Write::Kind::Set, "a", sale(1, nan)}, {Write::Kind::Set, "b", sale(2, 1)}, {Write::Kind::Set, "a", sale(1, 2)}}, {3.0, 2}},
        {"a deleted document", {{Write::Kind::Set, "a", sale(1, 5)}, {Write::Kind::Set, "b", sale(2, 6)}, {Write::Kind::Delete, "b", {}}}, {5.0, 1}},
        {"merges of other fields",
         {{Write::Kind::Set, "a", sale(1, 5)}, {Write::Kind::Set, "b", sale(2, 0.5)}, {Write::Kind::Merge, "a", {{"note", "x"}}},
          {Write::Kind::Merge, "a", {{"t", 3}}}},
         {5.5, 2}},
        {"the field dropped by a set", {{Write::Kind::Set, "a", sale(1, 5)}, {Write::Kind::Set, "a", {{"g", "x"}, {"t", 1}}}}, {0.0, 1}},
    };
    // One index filters on `g` and one has no equality, both ordered by `t`, and both carry
    // `amount`. `plain` has the same shapes without a carried field. `queriesOf` makes one query
    // for each shape.
    const std::vector<CompositeIndex> carrying = {{"c", {"g"}, "t", "amount"}, {"c", {}, "t", "amount"}};
    const std::vector<CompositeIndex> plain = {{"c", {"g"}, "t", ""}, {"c", {}, "t", ""}};
    const QString carryingFile = file("carrying.sqlite"), plainFile = file("plain.sqlite");
    auto queriesOf = [](int n) {
        const QString c = QStringLiteral("cases/%1/c").arg(n);
        return std::vector<Query>{Query(c).where("g", FilterOp::Equal, "x").where("t", FilterOp::GreaterOrEqual, 0),
                                  Query(c).where("t", FilterOp::GreaterOrEqual, 0).where("t", FilterOp::Less, 100)};
    };
    {
        // Every step is committed to both stores, so the sum read from entries can be compared
        // with the sum that reads each document.
        EmbeddedDocumentStore a(carryingFile, carrying), b(plainFile, plain);
        for (size_t n = 0; n < std::size(cases); ++n) {
            const Case& k = cases[n];
            SCOPED_TRACE(k.name);
            for (const auto& step : k.steps) {
                WriteBatch w;
                const QString path = QStringLiteral("cases/%1/c/%2").arg(n).arg(step.id);
                if (step.kind == Write::Kind::Set) w.set(path, step.data);
                else if (step.kind == Write::Kind::Merge) w.merge(path, step.data);
                else w.remove(path);
                run(a.commit(w));
                run(b.commit(w));
            }
            for (const Query& q : queriesOf(static_cast<int>(n))) {
                // With carried entries, the sum's plan must not read documents. Without them it
                // must read them.
                ASSERT_FALSE(readsDocuments(a.explainSumAndCount(q, "amount"))) << a.explainSumAndCount(q, "amount").toStdString();
                ASSERT_TRUE(readsDocuments(b.explainSumAndCount(q, "amount")));
                const SumAndCount fromEntries = run(a.sumAndCount(q, "amount"));
                const SumAndCount fromDocuments = run(b.sumAndCount(q, "amount"));
                EXPECT_TRUE(sameSum(fromEntries, k.expected)) << text(fromEntries);
                EXPECT_TRUE(sameSum(fromDocuments, k.expected)) << text(fromDocuments);
                // Another field is read from the documents, the same as without the entries.
                EXPECT_TRUE(readsDocuments(a.explainSumAndCount(q, "t")));
                EXPECT_EQ(run(a.sumAndCount(q, "t")), run(b.sumAndCount(q, "t")));
            }
        }
    }
    // Opening the plain file with the carrying definitions builds the entries from the documents
    // stored there. Every case must then give the same sums, without reading documents.
    EmbeddedDocumentStore rebuilt(plainFile, carrying);  // entries built from the stored documents
    for (size_t n = 0; n < std::size(cases); ++n) {
        SCOPED_TRACE(cases[n].name);
        for (const Query& q : queriesOf(static_cast<int>(n))) {
            ASSERT_FALSE(readsDocuments(rebuilt.explainSumAndCount(q, "amount")));
            const SumAndCount r = run(rebuilt.sumAndCount(q, "amount"));
            EXPECT_TRUE(sameSum(r, cases[n].expected)) << text(r);
        }
    }
}

// A file of format 1 is brought to format 2 on open: the same figures and query results, sums now
// read from the entries, the schema of a new file; a second open changes nothing.
TEST_F(EmbeddedStore, AFormat1FileIsBroughtToFormat2Once) {
    const QString p = file();
    const QString sales = "users/u1/vendo_transactions", outs = "users/u1/vendo_coins_outs";
    // An empty vendo leaves out the equality, giving a range over every vendo.
    auto between = [&](const QString& vendo, qint64 from, qint64 to) {
        Query q(sales);
        if (!vendo.isEmpty()) q.where("vendoId", FilterOp::Equal, vendo);
        return q.where("createdAt", FilterOp::GreaterOrEqual, from).where("createdAt", FilterOp::LessOrEqual, to);
    };
    const std::vector<Query> sums = {between("", 0, 1'000'000), between("", 1500, 2500), between("v1", 0, 1'000'000),
                                     between("v2", 1200, 3000), between("nobody", 0, 1'000'000)};
    const std::vector<Query> queries = {
        between("v1", 1000, 2000).orderBy("createdAt", true).limit(26),
        between("", 1000, 4000).orderBy("createdAt").limit(500),
        Query(outs).where("vendoId", FilterOp::Equal, "v1").orderBy("createdAt", true).limit(1),
        Query(sales).where("vendoId", FilterOp::Equal, "v0"),
    };
    auto figures = [&](EmbeddedDocumentStore& s) {
        QStringList out;
        for (const auto& q : sums) out << QString::fromStdString(text(run(s.sumAndCount(q, "amount"))));
        for (const auto& q : queries) out << ids(run(s.query(q))) << QString::number(run(s.count(q)));
        return out;
    };
    QStringList before;
    {
        EmbeddedDocumentStore s(p, format1Indexes());
        WriteBatch b;
        // Every 7th sale gets an amount ending in .5; for example, i = 14 gets 14.5. Other sales
        // not divisible by 11 get 5, 10, 15 or 20 by i % 4; i = 5 gets 10. i = 22 gets none. That
        // mixes fractions, integers and missing amounts in the sums.
        for (int i = 0; i < 300; ++i) {
            ValueMap m{{"vendoId", QStringLiteral("v%1").arg(i % 3)}, {"createdAt", 1000 + i * 10}};
            if (i % 7 == 0) m.insert("amount", 0.5 + i);
            else if (i % 11 != 0) m.insert("amount", 5 + i % 4 * 5);
            b.set(joinPath(sales, QStringLiteral("t%1").arg(i, 3, 10, QLatin1Char('0'))), m);
        }
        for (int i = 0; i < 10; ++i)
            b.set(joinPath(outs, QStringLiteral("o%1").arg(i)), {{"vendoId", "v1"}, {"createdAt", 1000 + i * 300}, {"amount", 12}});
        run(s.commit(b));
        // Taken under format 2, from a store created with format 1's own indexes.
        before = figures(s);
    }
    toFormat1(p);
    // A read-only connection reads the version without writing anything.
    ASSERT_EQ(rawRows(p, "PRAGMA user_version"), QStringList{"1"});
    {
        // Opened with its default indexes, the store upgrades the file. The upgraded file must
        // give the same figures and read its sums from entries.
        EmbeddedDocumentStore s(p);
        EXPECT_EQ(figures(s), before);
        for (const auto& q : sums) EXPECT_FALSE(readsDocuments(s.explainSumAndCount(q, "amount"))) << s.explainSumAndCount(q, "amount").toStdString();
    }
    EXPECT_EQ(rawRows(p, "PRAGMA user_version"), QStringList{"2"});
    { EmbeddedDocumentStore fresh(file("fresh.sqlite")); }
    const char* schema = "SELECT type || ' ' || name || ' ' || ifnull(sql, '') FROM sqlite_schema ORDER BY name";
    // A file upgraded from format 1 must have the same tables, indexes and SQL as a newly made
    // one.
    EXPECT_EQ(rawRows(p, schema), rawRows(file("fresh.sqlite"), schema));
    const QByteArray upgraded = digest(p);
    {
        EmbeddedDocumentStore s(p);
        EXPECT_EQ(figures(s), before);
    }
    // A second open finds format 2 and must write nothing, so the bytes stay the same.
    EXPECT_EQ(digest(p), upgraded) << "the second open wrote to the file";
}

// One damaged sale does not keep a format 1 file from opening, nor drops out of its ranges: the
// upgrade builds its entry from the keys the field index kept, so a read over a range that holds it
// is the data-loss error naming it, a sum over that range fails, other ranges read as before, and the
// sale can be replaced.
TEST_F(EmbeddedStore, AFormat1FileWithADamagedSaleKeepsItInItsRanges) {
    const QString p = file();
    const QString sales = "users/u/vendo_transactions";
    {
        EmbeddedDocumentStore s(p, format1Indexes());
        WriteBatch b;
        for (int i = 0; i < 5; ++i)
            b.set(joinPath(sales, QStringLiteral("t%1").arg(i)), {{"vendoId", "v"}, {"createdAt", i}, {"amount", 10 + i}});
        // A document outside the sales collection, which the damage must not affect.
        b.set("connections/c1", {{"host", "10.0.0.1"}});
        run(s.commit(b));
    }
    toFormat1(p);
    // Damages only t2's stored data. Its field-index keys stay intact, and the upgrade builds t2's
    // composite entry from those.
    rawSql(p, "UPDATE documents SET data = x'ff00' WHERE id = 't2';");
    const Query ofVendo = Query(sales).where("vendoId", FilterOp::Equal, "v").orderBy("createdAt");
    auto from = [&](qint64 at) {
        return Query(sales).where("vendoId", FilterOp::Equal, "v").where("createdAt", FilterOp::GreaterOrEqual, at);
    };
    // `named` is false for sums, whose error need not name the sale.
    auto expectDamage = [&](const auto& read, const char* what, bool named) {
        try {
            read();
            ADD_FAILURE() << what << ": the damaged sale was left out";
        } catch (const StoreError& e) {
            EXPECT_EQ(e.code(), "data-loss") << what;
            if (named) {
                EXPECT_TRUE(e.message().contains(joinPath(sales, "t2"))) << what << ": " << e.text().toStdString();
            }
        }
    };
    {
        EmbeddedDocumentStore s(p);
        EXPECT_EQ(rawRows(p, "PRAGMA user_version"), QStringList{"2"});
        EXPECT_EQ(run(s.get("connections/c1")).data, (ValueMap{{"host", "10.0.0.1"}}));
        expectDamage([&] { run(s.query(ofVendo)); }, "the vendo's sales", true);
        // Descending from createdAt 1 still reaches t2 (createdAt 2), so this page must fail too.
        expectDamage([&] { run(s.query(Query(from(1)).orderBy("createdAt", true).limit(26))); }, "a page of them", true);
        expectDamage([&] { run(s.sumAndCount(from(0), "amount")); }, "their sum", false);
        // A range without it reads as before.
        const SumAndCount after = run(s.sumAndCount(from(3), "amount"));
        EXPECT_EQ(after.count, 2);
        EXPECT_EQ(after.sum, 13 + 14);
        EXPECT_EQ(ids(run(s.query(Query(from(3)).orderBy("createdAt")))), "t3 t4");
        expectDamage([&] { run(s.get(joinPath(sales, "t2"))); }, "the sale itself", true);

        // A set replaces the damaged sale without reading it first. Afterwards every range holds
        // all five again, and the sum is 10+11+12+13+14 = 60.
        run(s.set(joinPath(sales, "t2"), {{"vendoId", "v"}, {"createdAt", 2}, {"amount", 12}}));
        EXPECT_EQ(ids(run(s.query(ofVendo))), "t0 t1 t2 t3 t4");
        EXPECT_EQ(run(s.sumAndCount(from(0), "amount")).sum, 10 + 11 + 12 + 13 + 14);
    }
    // The replacement and the upgrade both persist across a close.
    EmbeddedDocumentStore reopened(p);
    EXPECT_EQ(ids(run(reopened.query(ofVendo))), "t0 t1 t2 t3 t4");
}

TEST_F(EmbeddedStore, StreamsOutliveTheStoreHarmlessly) {
    // Held by pointer so it can be destroyed while streams made from it still exist.
    auto s = std::make_unique<EmbeddedDocumentStore>(file());
    int seen = 0;
    auto sub = s->watchDocument("c/d").listen([&](const DocumentSnapshot&) { ++seen; });
    // Made but not listened to yet, so its first listener comes only after the store is gone.
    const auto later = s->watchQuery(Query("c"));
    // The first snapshot (of a document that does not exist) shows the listener is active before
    // the store goes away.
    ASSERT_TRUE(waitUntil([&] { return seen == 1; }));
    s.reset();
    // Cancelling a subscription whose store is already destroyed must still complete.
    run(sub.cancel());
    QString error;
    auto sub2 = later.listen([](const QuerySnapshot&) {}, [&](const std::exception_ptr& e) { error = errorText(e); });
    // Listening only after the store is gone must report the store as closed through the error
    // callback.
    ASSERT_TRUE(waitUntil([&] { return !error.isEmpty(); }));
    EXPECT_EQ(error, "[cloud_firestore/unavailable] The store is closed.");
}
