// Program start to its first frame, under X, in interleaved rounds (5 unless given; 1 in the smoke
// run): a bare Qt Quick Controls Material window (startup_bare_window, no code of ours) as the
// baseline; the program on a fresh home (its sign-in page); a signed-in operator with no sales; and
// the same operator whose store holds a year of sales (1,000,000 unless given; 10,000 in the smoke
// run). Each start is a process of its own (the program's on a fresh copy of its store file), timed
// from its launch until its first frame was swapped (the moment taken on the render thread, since
// the main thread may still be busy then with work it left for after that frame).
//
//   startup_bench [sales] [rounds]
// Without a display it runs itself under xvfb-run. The seeded store files are kept in
// $PENNAWICK_BENCH_DIR (default: <temp>/pennawick-startup-bench) and reused by later runs.
#include "common/smoke.h"
#include "first_frame.h"

#include "main.h"
#include "platform/embedded_store.h"
#include "services/database_service.h"

#include "support/test_support.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>
#include <vector>

using namespace pennawick;
using testing_support::run;

namespace {

const QString kUid = QStringLiteral("benchOperator0000000000000000");
constexpr int kVendos = 20;
constexpr int kBatch = 50'000;
constexpr const char* kFrameLine = "first-frame";

[[noreturn]] void die(const QString& why) {
    std::fprintf(stderr, "startup_bench: %s\n", qPrintable(why));
    std::exit(1);
}

// ---- the program's side: one start, reported on stdout at its first frame ----

void frameShown(void* shown) { *static_cast<bool*>(shown) = true; }

int startProgram(const char* programPath) {
    const char* args[] = {nullptr};
    if (pennawick_app_create(programPath, 0, args, 0) != 0) return 2;
    startup_frame::FirstSwap swap;
    for (QWindow* w : QGuiApplication::topLevelWindows())
        if (auto* quick = qobject_cast<QQuickWindow*>(w)) swap.watch(quick);
    bool shown = false;
    pennawick_app_request_frame(frameShown, &shown);
    QElapsedTimer waited;
    waited.start();
    while (!shown && waited.elapsed() < 60'000) QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    if (!shown || swap.ns() == 0) return 3;
    startup_frame::report(swap);
    // Closing cleanly is part of the program's life: it decides how the next start opens the store.
    pennawick_app_destroy();
    return 0;
}

// ---- the measuring side ----

QString dataDir() {
    QString dir = qEnvironmentVariable("PENNAWICK_BENCH_DIR");
    if (dir.isEmpty()) dir = QDir::tempPath() + QStringLiteral("/pennawick-startup-bench");
    QDir().mkpath(dir);
    return dir;
}

const QString kSales = QStringLiteral("users/%1/vendo_transactions").arg(kUid);

// The operator's store: 20 vendos and `sales` sales over the year up to now, written through the
// store in transactions of 50,000. Made under another name and renamed when complete, so a file
// of that name is always whole.
QString seededStore(const QString& dir, int sales) {
    const QString path = QStringLiteral("%1/store-%2-sales.sqlite").arg(dir).arg(sales);
    if (QFileInfo::exists(path)) return path;
    const QString partial = path + QStringLiteral(".partial");
    for (const QString& suffix : {QString(), QStringLiteral("-wal"), QStringLiteral("-shm")}) QFile::remove(partial + suffix);
    std::fprintf(stderr, "seeding %d sales...\n", sales);
    QElapsedTimer took;
    took.start();
    {
        EmbeddedDocumentStore store(partial, EmbeddedDocumentStore::programIndexes(), EmbeddedDocumentStore::Threading::CallersThread);
        DatabaseService records(&store, nullptr);
        std::vector<QString> vendos;
        for (int v = 0; v < kVendos; ++v)
            vendos.push_back(run(records.createVendo(QStringLiteral("Vendo %1").arg(v + 1), kUid,
                                                     QStringLiteral("K%1").arg(v, 4, 10, QLatin1Char('0')), QString()))
                                 .vendoId());
        const qint64 now = QDateTime::currentMSecsSinceEpoch();
        const qint64 year = 365LL * 24 * 3600 * 1000;
        for (int i = 0; i < sales; i += kBatch) {
            WriteBatch b;
            for (int k = i; k < std::min(sales, i + kBatch); ++k) {
                ValueMap m;
                m.insert(QStringLiteral("vendoId"), vendos[k % kVendos]);
                m.insert(QStringLiteral("vendoName"), QStringLiteral("Vendo %1").arg(k % kVendos + 1));
                m.insert(QStringLiteral("voucherCode"), QStringLiteral("CODE%1").arg(k));
                m.insert(QStringLiteral("amount"), double(5 + k % 4 * 5));
                m.insert(QStringLiteral("createdAt"), now - year + year * k / sales);
                b.set(joinPath(kSales, store.newId()), m);
            }
            run(store.commit(b));
        }
        if (run(store.count(Query(kSales))) != sales) die(QStringLiteral("the seeded store does not hold %1 sales").arg(sales));
    }
    if (!QFile::rename(partial, path)) die(QStringLiteral("cannot rename %1").arg(partial));
    std::fprintf(stderr, "seeded in %.1f s\n", took.elapsed() / 1000.0);
    return path;
}

void writeJson(const QString& path, const QJsonObject& o) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(QJsonDocument(o).toJson()) < 0)
        die(QStringLiteral("cannot write %1").arg(path));
}

// One kind of start: its seeded store, the copy each start gets, and the settings naming it; the
// bare window has none of these. A fresh home has nobody signed in.
struct Variant {
    const char* label;
    QString seeded;
    QString copy;
    QString settings;
    int sales = 0;
    bool signedIn = true;
    bool bare = false;
    std::vector<double> ms;
};

class Starts {
public:
    explicit Starts(const QString& dir) : m_self(QCoreApplication::applicationFilePath()), m_home(dir + QStringLiteral("/home")) {
        // One home for every start, so that caches (fonts, shaders) are shared by both kinds.
        for (const char* sub : {"config", "data", "cache", "runtime"}) QDir().mkpath(m_home + QLatin1Char('/') + QLatin1String(sub));
        QFile::setPermissions(m_home + QStringLiteral("/runtime"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        m_env = QProcessEnvironment::systemEnvironment();
        m_env.insert(QStringLiteral("HOME"), m_home);
        m_env.insert(QStringLiteral("XDG_CONFIG_HOME"), m_home + QStringLiteral("/config"));
        m_env.insert(QStringLiteral("XDG_DATA_HOME"), m_home + QStringLiteral("/data"));
        m_env.insert(QStringLiteral("XDG_CACHE_HOME"), m_home + QStringLiteral("/cache"));
        m_env.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_home + QStringLiteral("/runtime"));
        m_env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        m_env.insert(QStringLiteral("QTWEBENGINE_DISABLE_SANDBOX"), QStringLiteral("1"));
        m_env.remove(QStringLiteral("PENNAWICK_BENCH_SMOKE"));
    }

    Variant variant(const char* label, const QString& seeded, int sales, bool signedIn = true) {
        Variant v{label, seeded, m_home + QStringLiteral("/%1.sqlite").arg(QLatin1String(label)),
                  m_home + QStringLiteral("/%1.json").arg(QLatin1String(label)), sales, signedIn, false, {}};
        writeJson(v.settings, {{QStringLiteral("store"), QJsonObject{{QStringLiteral("path"), v.copy}}}});
        return v;
    }

    static Variant bare() {
        Variant v{"bare window", {}, {}, {}, 0, false, true, {}};
        return v;
    }

    // Milliseconds from launching the program on a fresh copy of the variant's store until its
    // first frame; fails unless the program showed it, ended well and closed the store cleanly.
    double start(const Variant& v) {
        QProcessEnvironment env = m_env;
        if (!v.bare) {
            for (const QString& suffix : {QString(), QStringLiteral("-wal"), QStringLiteral("-shm")}) QFile::remove(v.copy + suffix);
            if (!QFile::copy(v.seeded, v.copy)) die(QStringLiteral("cannot copy %1").arg(v.seeded));
            writeJson(m_home + QStringLiteral("/data/Pennawick/pennawick/local-account.json"),
                      {{QStringLiteral("uid"), kUid}, {QStringLiteral("signedIn"), v.signedIn}});
            env.insert(QStringLiteral("PENNAWICK_SETTINGS"), v.settings);
        }
        QProcess program;
        program.setProcessEnvironment(env);
        const long long launched = startup_frame::monotonicNs();
        if (v.bare)
            program.start(QStringLiteral(PENNAWICK_BARE_WINDOW), {});
        else
            program.start(m_self, {QStringLiteral("--start")});
        double ms = -1;
        while (ms < 0 && program.waitForReadyRead(60'000)) {
            while (program.canReadLine()) {
                const QList<QByteArray> words = program.readLine().trimmed().split(' ');
                if (words.size() == 2 && words[0] == kFrameLine) ms = (words[1].toLongLong() - launched) / 1e6;
            }
        }
        program.waitForFinished(60'000);
        if (ms < 0 || program.exitStatus() != QProcess::NormalExit || program.exitCode() != 0) {
            std::fprintf(stderr, "%s", program.readAllStandardError().constData());
            die(QStringLiteral("the start with %1 failed (exit %2)").arg(QLatin1String(v.label)).arg(program.exitCode()));
        }
        if (!v.bare && QFileInfo::exists(v.copy + QStringLiteral("-wal")))
            die(QStringLiteral("the program left the store's log behind: its next start would check every page"));
        return ms;
    }

private:
    QString m_self;
    QString m_home;
    QProcessEnvironment m_env;
};

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

qint64 storedSales(const QString& path) {
    EmbeddedDocumentStore store(path, EmbeddedDocumentStore::programIndexes(), EmbeddedDocumentStore::Threading::CallersThread);
    return run(store.count(Query(kSales)));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1 && std::string(argv[1]) == "--start") return startProgram(argv[0]);

    if (qEnvironmentVariableIsEmpty("DISPLAY")) {
        std::vector<char*> args = {const_cast<char*>("xvfb-run"), const_cast<char*>("-a"), const_cast<char*>("-s"),
                                   const_cast<char*>("-screen 0 1280x800x24")};
        for (int i = 0; i < argc; ++i) args.push_back(argv[i]);
        args.push_back(nullptr);
        execvp("xvfb-run", args.data());
        die(QStringLiteral("no display, and xvfb-run cannot be run"));
    }

    QCoreApplication app(argc, argv);
    const int sales = argc > 1 ? std::atoi(argv[1]) : bench_smoke::pick(1'000'000, 10'000);
    const int rounds = argc > 2 ? std::atoi(argv[2]) : bench_smoke::pick(5, 1);
    if (sales <= 0 || rounds <= 0) die(QStringLiteral("usage: startup_bench [sales] [rounds]"));

    const QString dir = dataDir();
    Starts starts(dir);
    Variant bare = Starts::bare();
    Variant fresh = starts.variant("fresh-home", seededStore(dir, 0), 0, false);
    Variant none = starts.variant("no-sales", seededStore(dir, 0), 0);
    Variant year = starts.variant("sales", seededStore(dir, sales), sales);
    std::vector<Variant*> all = {&bare, &fresh, &none, &year};

    // One start of each first, unmeasured: the caches of the home fill.
    if (!bench_smoke::on())
        for (Variant* v : all) starts.start(*v);
    for (int r = 0; r < rounds; ++r) {
        // Each round starts one place further along, so that no kind always follows another.
        for (size_t k = 0; k < all.size(); ++k) {
            Variant& v = *all[(k + r) % all.size()];
            v.ms.push_back(starts.start(v));
        }
    }
    // What the program opened is what was measured: the copies hold their sales.
    for (const Variant* v : {&fresh, &none, &year})
        if (const qint64 n = storedSales(v->copy); n != v->sales)
            die(QStringLiteral("the %1 store holds %2 sales, not %3").arg(QLatin1String(v->label)).arg(n).arg(v->sales));

    const auto row = [](const char* label, const Variant& v) {
        std::printf("%-34s%10.1f   (min %.1f)\n", label, median(v.ms), *std::min_element(v.ms.begin(), v.ms.end()));
    };
    std::printf("start to first frame, median of %d interleaved rounds (ms)\n", rounds);
    row("bare Qt Quick Material window", bare);
    row("fresh home (sign-in page)", fresh);
    row("signed in, no sales", none);
    row(QStringLiteral("signed in, %1 sales").arg(sales).toUtf8().constData(), year);
    const double b = median(bare.ms);
    std::printf("%-34s%10.2f x   (target <= 1.25)\n", "ratio fresh home / bare", median(fresh.ms) / b);
    std::printf("%-34s%10.2f x   (target <= 1.25)\n", "ratio signed in / bare", median(none.ms) / b);
    std::printf("%-34s%10.2f x   (target <= 1.5)\n", QStringLiteral("ratio %1 sales / none").arg(sales).toUtf8().constData(),
                median(year.ms) / median(none.ms));
    return 0;
}
