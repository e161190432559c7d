// Vendos, the global vendo key index in store transactions, and voucher-type scripts.
#include "database_test_support.h"

using namespace database_testing;
using testing_support::run;

namespace {

const QString kUid = QStringLiteral("u1");
const QString kOther = QStringLiteral("u2");
// The exact message every refused key reservation must produce; the tests compare the whole
// string, so any change in wording breaks them.
const QString kTaken = QStringLiteral("Bad state: Vendo key already exists.");

// Index documents are named by the key itself, so a vendo with key "AB12C" is reserved at
// vendo_key_index/AB12C, and one key maps to at most one document.
QString indexPath(const QString& key) { return QStringLiteral("vendo_key_index/") + key; }
QString vendoPath(const QString& uid, const QString& id) { return QStringLiteral("users/%1/vendos/%2").arg(uid, id); }

// Builds a reservation in the shape the tests expect to find, with an empty vlan. Tests seed it
// directly and later compare the stored map to a fresh call, so both sides must build it the same
// way.
ValueMap indexEntry(const QString& uid, const QString& vendoId, const QString& name = QStringLiteral("Theirs")) {
    ValueMap m;
    m.insert(QStringLiteral("userId"), uid);
    m.insert(QStringLiteral("vendoId"), vendoId);
    m.insert(QStringLiteral("vendoName"), name);
    m.insert(QStringLiteral("vlan"), QString());
    return m;
}

class Vendos : public DatabaseFixture {
protected:
    // A vendo stored as the program writes it, without touching the index.
    VendoModel storeVendo(const QString& uid, const QString& id, const QString& name, const QString& key) {
        // Fixed timestamps of 1000 ms keep toMap() stable, so a later equality check against the
        // stored document is meaningful.
        const VendoModel v(id, name, key, QStringLiteral("10"), QDateTime::fromMSecsSinceEpoch(1000),
                           QDateTime::fromMSecsSinceEpoch(1000));
        // Writes only the vendo document, leaving the index alone. This lets tests build states
        // the service would never create, such as a keyless vendo or one whose key is reserved by
        // someone else.
        put(vendoPath(uid, id), v.toMap());
        return v;
    }
};

// --- Creating ---

TEST_F(Vendos, CreatingReservesTheKeyInUpperCase) {
    // Each input is padded or lower-cased on purpose: the service trims the name ("  Shop  "
    // becomes "Shop") and the vlan (" 10 " becomes "10"), and upper-cases the key ("ab12c" becomes
    // "AB12C").
    const VendoModel v =
        run(service.createVendo(QStringLiteral("  Shop  "), kUid, QStringLiteral("ab12c"), QStringLiteral(" 10 ")));
    EXPECT_EQ(v.vendoKey(), QStringLiteral("AB12C"));
    EXPECT_EQ(v.name(), QStringLiteral("Shop"));
    EXPECT_EQ(v.vlan(), QStringLiteral("10"));
    // The creation time comes from the fixture clock, which starts at kStartMs.
    EXPECT_EQ(v.createdAt().toMSecsSinceEpoch(), kStartMs);

    const ValueMap stored = doc(vendoPath(kUid, v.vendoId())).data;
    EXPECT_EQ(stored, v.toMap());
    // In the vendo document createdAt is stored as a plain millisecond number, while the index
    // entry's updatedAt (checked below) must be a store timestamp.
    EXPECT_EQ(stored.value(QStringLiteral("createdAt")), Value(kStartMs));

    const ValueMap index = doc(indexPath(QStringLiteral("AB12C"))).data;
    EXPECT_EQ(index.value(QStringLiteral("userId")).toString(), kUid);
    EXPECT_EQ(index.value(QStringLiteral("vendoId")).toString(), v.vendoId());
    EXPECT_EQ(index.value(QStringLiteral("vendoName")).toString(), QStringLiteral("Shop"));
    EXPECT_EQ(index.value(QStringLiteral("vlan")).toString(), QStringLiteral("10"));
    EXPECT_TRUE(index.value(QStringLiteral("updatedAt")).isTimestamp());
    // The availability check upper-cases its input too, so "ab12c" is reported taken while "ab12d"
    // is still free.
    EXPECT_FALSE(run(service.isVendoKeyAvailable(QStringLiteral("ab12c"))));
    EXPECT_TRUE(run(service.isVendoKeyAvailable(QStringLiteral("ab12d"))));
}

TEST_F(Vendos, ATakenKeyFailsAndWritesNothing) {
    // Seeds a reservation owned by kOther, so the refusal cannot depend on which user asks.
    put(indexPath(QStringLiteral("TAKEN")), indexEntry(kOther, QStringLiteral("v9")));
    const VendoModel mine = run(service.createVendo(QStringLiteral("Mine"), kUid, QStringLiteral("MINE1"), QString()));
    // Both keys are refused: another user's key given in lower case, and this user's own key
    // already held by "Mine". A user cannot reuse their own reserved key for a second vendo.
    for (const QString& key : {QStringLiteral("taken"), QStringLiteral("MINE1")}) {
        EXPECT_EQ(thrownText([&] { run(service.createVendo(QStringLiteral("New"), kUid, key, QString())); }), kTaken)
            << key.toStdString();
    }
    // Neither failed call left a vendo document behind, so only "Mine" remains.
    EXPECT_EQ(all(QStringLiteral("users/u1/vendos")).size(), 1);
    EXPECT_EQ(doc(indexPath(QStringLiteral("TAKEN"))).data.value(QStringLiteral("userId")).toString(), kOther);
    EXPECT_EQ(doc(indexPath(QStringLiteral("MINE1"))).data.value(QStringLiteral("vendoId")).toString(), mine.vendoId());
}

TEST_F(Vendos, TwoOperatorsRacingForOneKeyCannotBothHaveIt) {
    // Closing the gate stops each transaction after its read, so both creations see RACE1 as free
    // before either commits.
    store.transactionReads.close();
    auto first = service.createVendo(QStringLiteral("A"), kUid, QStringLiteral("RACE1"), QString());
    auto second = service.createVendo(QStringLiteral("B"), kOther, QStringLiteral("race1"), QString());
    // Both have read the key as free.
    ASSERT_TRUE(testing_support::waitUntil([&] { return store.transactionReads.waiting() == 2u; }));
    store.transactionReads.open();

    std::optional<VendoModel> won;
    QStringList failures;
    // The tasks are awaited in a fixed order, but either one may win. Exactly one must succeed,
    // and the loser must fail with kTaken instead of overwriting the winner's reservation.
    for (auto* task : {&first, &second}) {
        try {
            won = run(std::move(*task));
        } catch (const std::exception& e) {
            failures << errorText(e);
        }
    }
    ASSERT_TRUE(won.has_value());
    EXPECT_EQ(failures, QStringList{kTaken});
    const ValueMap index = doc(indexPath(QStringLiteral("RACE1"))).data;
    // The reservation points at the winner's vendo, whichever user that was.
    EXPECT_EQ(index.value(QStringLiteral("vendoId")).toString(), won->vendoId());
    // Counting across both users shows the loser wrote no vendo document, so the vendo document
    // and its reservation are written together or not at all.
    EXPECT_EQ(all(QStringLiteral("users/u1/vendos")).size() + all(QStringLiteral("users/u2/vendos")).size(), 1);
}

// Every id that becomes a path segment is checked in one place: an empty vendo key too.
TEST_F(Vendos, IdsThatAreNotOnePathSegmentAreRefusedAndWriteNothing) {
    // This stored vendo is the baseline for showing that every refused call leaves existing data
    // unchanged.
    const VendoModel stored = storeVendo(kUid, QStringLiteral("v1"), QStringLiteral("Shop"), QStringLiteral("KEY01"));
    const VendoModel elsewhere(QStringLiteral("../../x"), QStringLiteral("V"), QStringLiteral("KEY02"), QString(),
                               QDateTime::fromMSecsSinceEpoch(1000), QDateTime::fromMSecsSinceEpoch(1000));
    // Each case pairs the expected message with the call that should raise it. The quoted key in
    // the first message is "A/B/C", so keys are upper-cased before they are validated. An empty id
    // is refused just like one containing slashes or "..".
    const std::pair<const char*, std::function<void()>> cases[] = {
        {"Bad state: Invalid vendo key: \"A/B/C\".",
         [&] { run(service.createVendo(QStringLiteral("V"), kUid, QStringLiteral("a/b/c"), QString())); }},
        {"Bad state: Invalid vendo key: \"\".", [&] { run(service.createVendo(QStringLiteral("V"), kUid, QString(), QString())); }},
        {"Bad state: Invalid vendo key: \"..\".",
         [&] { run(service.createVendo(QStringLiteral("V"), kUid, QStringLiteral(".."), QString())); }},
        {"Bad state: Invalid vendo key: \"\".",
         [&] { run(service.updateVendo(stored, QStringLiteral("Shop"), kUid, QString(), QString())); }},
        {"Bad state: Invalid vendo id: \"../../x\".", [&] { run(service.deleteVendo(kUid, elsewhere)); }},
        {"Bad state: Invalid connection id: \"c1/voucher_buttons/b\".",
         [&] { run(service.saveConnectionSettings(kUid, QStringLiteral("c1/voucher_buttons/b"), AppSettingsModel())); }},
        {"Bad state: Invalid connection id: \"\".", [&] { run(service.deleteVoucherButton(kUid, QString(), QStringLiteral("b1"))); }},
        {"Bad state: Invalid voucher button id: \"b/c/d\".",
         [&] { run(service.deleteVoucherButton(kUid, QStringLiteral("c1"), QStringLiteral("b/c/d"))); }},
        {"Bad state: Invalid voucher type script id: \"s/../..\".",
         [&] { run(service.deleteVoucherTypeScript(QStringLiteral("s/../.."), kUid)); }},
        {"Bad state: Invalid user id: \"u1/vendos/v1\".",
         [&] { run(service.saveAppPreferences(QStringLiteral("u1/vendos/v1"), AppPreferencesModel(true))); }},
    };
    // SCOPED_TRACE labels any failure with its expected message, since the lambdas themselves have
    // no names.
    for (const auto& [text, call] : cases) {
        SCOPED_TRACE(text);
        EXPECT_EQ(thrownText(call), QString::fromUtf8(text));
    }
    // After every refusal: the vendo is unchanged, no key was reserved, and no connection document
    // was written.
    EXPECT_EQ(all(QStringLiteral("users/u1/vendos")).size(), 1);
    EXPECT_EQ(doc(vendoPath(kUid, QStringLiteral("v1"))).data, stored.toMap());
    EXPECT_TRUE(all(QStringLiteral("vendo_key_index")).isEmpty());
    EXPECT_TRUE(all(QStringLiteral("users/u1/mikrotik_connections")).isEmpty());
}

TEST_F(Vendos, AStoredVendoWithoutAKeyIsDeletedWithoutAnIndexEntry) {
    const VendoModel v = storeVendo(kUid, QStringLiteral("v1"), QStringLiteral("No key"), QString());
    run(service.deleteVendo(kUid, v));
    EXPECT_FALSE(doc(vendoPath(kUid, v.vendoId())).exists);
    EXPECT_TRUE(all(QStringLiteral("vendo_key_index")).isEmpty());
}

// --- Updating ---

TEST_F(Vendos, RenamingKeepsTheKeyAndMergesTheIndexEntry) {
    const VendoModel v = run(service.createVendo(QStringLiteral("Shop"), kUid, QStringLiteral("AB12C"), QString()));
    // A 60-second step separates updatedAt from createdAt, so the test can check that an update
    // moves only updatedAt.
    clock.advance(60'000);
    // The key is unchanged, so the reservation stays at AB12C and is merged with the new name
    // ("Shop 2" after trimming) and the new vlan "20".
    run(service.updateVendo(v, QStringLiteral(" Shop 2 "), kUid, QStringLiteral("AB12C"), QStringLiteral("20")));
    const ValueMap stored = doc(vendoPath(kUid, v.vendoId())).data;
    EXPECT_EQ(stored.value(QStringLiteral("name")).toString(), QStringLiteral("Shop 2"));
    EXPECT_EQ(stored.value(QStringLiteral("updatedAt")), Value(kStartMs + 60'000));
    EXPECT_EQ(stored.value(QStringLiteral("createdAt")), Value(kStartMs));
    const ValueMap index = doc(indexPath(QStringLiteral("AB12C"))).data;
    EXPECT_EQ(index.value(QStringLiteral("vendoName")).toString(), QStringLiteral("Shop 2"));
    EXPECT_EQ(index.value(QStringLiteral("vlan")).toString(), QStringLiteral("20"));
    EXPECT_EQ(index.value(QStringLiteral("userId")).toString(), kUid);
}

TEST_F(Vendos, ChangingTheKeyMovesTheReservation) {
    const VendoModel v = run(service.createVendo(QStringLiteral("Shop"), kUid, QStringLiteral("OLD01"), QString()));
    // The new key is given in lower case and reserved as NEW01. The OLD01 reservation is removed
    // in the same call.
    run(service.updateVendo(v, QStringLiteral("Shop"), kUid, QStringLiteral("new01"), QString()));
    EXPECT_FALSE(doc(indexPath(QStringLiteral("OLD01"))).exists);
    EXPECT_EQ(doc(indexPath(QStringLiteral("NEW01"))).data.value(QStringLiteral("vendoId")).toString(), v.vendoId());
    EXPECT_EQ(doc(vendoPath(kUid, v.vendoId())).data.value(QStringLiteral("vendoKey")).toString(),
              QStringLiteral("NEW01"));
}

TEST_F(Vendos, ChangingToAnotherOperatorsKeyFailsAndChangesNothing) {
    put(indexPath(QStringLiteral("THEIR")), indexEntry(kOther, QStringLiteral("v9")));
    const VendoModel v = run(service.createVendo(QStringLiteral("Shop"), kUid, QStringLiteral("MINE1"), QString()));
    // Snapshots taken before the failing update, so the test can prove it changed nothing.
    const ValueMap vendoBefore = doc(vendoPath(kUid, v.vendoId())).data;
    const ValueMap mineBefore = doc(indexPath(QStringLiteral("MINE1"))).data;
    EXPECT_EQ(thrownText([&] {
                  run(service.updateVendo(v, QStringLiteral("Renamed"), kUid, QStringLiteral("their"), QString()));
              }),
              kTaken);
    // The failed update changed none of the three documents: the vendo, this user's reservation,
    // and the other user's reservation.
    EXPECT_EQ(doc(vendoPath(kUid, v.vendoId())).data, vendoBefore);
    EXPECT_EQ(doc(indexPath(QStringLiteral("MINE1"))).data, mineBefore);
    EXPECT_EQ(doc(indexPath(QStringLiteral("THEIR"))).data, indexEntry(kOther, QStringLiteral("v9")));
}

// A vendo document can carry a key that another operator holds in the index (written by an older
// program, or by hand). Its owner's reservation must survive every write of ours.
TEST_F(Vendos, AnotherOperatorsReservationIsNeverFreedNorTakenOver) {
    const ValueMap theirs = indexEntry(kOther, QStringLiteral("v9"));
    struct Case {
        const char* name;
        std::function<void(const VendoModel&)> act;
    };
    // Each action would normally write or delete the index entry for the vendo's current key,
    // which here belongs to kOther.
    const std::vector<Case> cases = {
        {"rename with the same key",
         [&](const VendoModel& v) {
             run(service.updateVendo(v, QStringLiteral("Renamed"), kUid, v.vendoKey(), QString()));
         }},
        {"change to a free key",
         [&](const VendoModel& v) { run(service.updateVendo(v, v.name(), kUid, QStringLiteral("FREE1"), QString())); }},
        {"delete", [&](const VendoModel& v) { run(service.deleteVendo(kUid, v)); }},
    };
    for (const auto& c : cases) {
        // The reservation and vendo are rewritten before each case, so every case starts from the
        // same state even though the earlier ones changed v1.
        put(indexPath(QStringLiteral("SHARE")), theirs);
        const VendoModel v = storeVendo(kUid, QStringLiteral("v1"), QStringLiteral("Mine"), QStringLiteral("SHARE"));
        c.act(v);
        EXPECT_EQ(doc(indexPath(QStringLiteral("SHARE"))).data, theirs) << c.name;
    }
    // The second case reserved FREE1 for kUid, and the later delete removed only the vendo's key
    // at that time (SHARE), so FREE1 is still held by kUid.
    EXPECT_EQ(doc(indexPath(QStringLiteral("FREE1"))).data.value(QStringLiteral("userId")).toString(), kUid);
}

TEST_F(Vendos, GivingAKeylessVendoAKeyReservesItWithoutTouchingAnEmptyEntry) {
    const VendoModel v = storeVendo(kUid, QStringLiteral("v1"), QStringLiteral("Old"), QString());
    // Because v1 starts with no key, the update must reserve K1234 without trying to free an entry
    // for the empty old key.
    run(service.updateVendo(v, QStringLiteral("Old"), kUid, QStringLiteral("K1234"), QString()));
    EXPECT_EQ(doc(indexPath(QStringLiteral("K1234"))).data.value(QStringLiteral("vendoId")).toString(),
              QStringLiteral("v1"));
    // Exactly one entry exists, so nothing was written for the empty old key.
    EXPECT_EQ(all(QStringLiteral("vendo_key_index")).size(), 1);
}

// --- Deleting ---

TEST_F(Vendos, DeletingRemovesItsSalesCoinOutsDocumentAndKey) {
    const VendoModel v = run(service.createVendo(QStringLiteral("Shop"), kUid, QStringLiteral("DEL01"), QString()));
    std::vector<std::pair<QString, ValueMap>> docs;
    // The sales alternate between vendos: odd i belong to this vendo, giving 300 of the 600.
    for (int i = 0; i < 600; ++i)
        docs.emplace_back(QStringLiteral("users/u1/vendo_transactions/t%1").arg(i),
                          sale(i % 2 ? v.vendoId() : QStringLiteral("other"), 5, 1000 + i));
    docs.emplace_back(QStringLiteral("users/u1/vendo_coins_outs/c1"),
                      VendoCoinsOutModel(v.vendoId(), QStringLiteral("Shop"), 1, 1, std::nullopt,
                                         QDateTime::fromMSecsSinceEpoch(1), QDateTime::fromMSecsSinceEpoch(1))
                          .toMap());
    putAll(docs);
    // Clearing the counters records only the commits made by the delete below.
    store.resetCounts();

    run(service.deleteVendo(kUid, v));

    // The delete runs as exactly two commits, of 300 and 1 writes. The test pins these sizes, so
    // any change to how deletes are batched must update them.
    EXPECT_EQ(store.commitSizes, (std::vector<qsizetype>{300, 1}));
    EXPECT_FALSE(doc(vendoPath(kUid, v.vendoId())).exists);
    EXPECT_FALSE(doc(indexPath(QStringLiteral("DEL01"))).exists);
    // The 300 sales of the other vendo survive.
    EXPECT_EQ(all(QStringLiteral("users/u1/vendo_transactions")).size(), 300);
    EXPECT_TRUE(all(QStringLiteral("users/u1/vendo_coins_outs")).isEmpty());
}

// --- Listing ---

TEST_F(Vendos, ListedByNameAndCachedFor120Seconds) {
    // The vendos are stored out of name order, so the listing has to sort them itself.
    storeVendo(kUid, QStringLiteral("v1"), QStringLiteral("beta"), QStringLiteral("K0001"));
    storeVendo(kUid, QStringLiteral("v2"), QStringLiteral("Alpha"), QStringLiteral("K0002"));
    QStringList listed;
    for (const auto& v : run(service.getVendos(kUid))) listed << v.name();
    EXPECT_EQ(listed, (QStringList{QStringLiteral("Alpha"), QStringLiteral("beta")}));
    // At 119,999 ms the cached list is still fresh, so the second call makes no query.
    clock.advance(119'999);
    run(service.getVendos(kUid));
    EXPECT_EQ(store.queries, 1);
    // Passing true forces a read past the cache. That read also refreshes the cache at t =
    // 119,999.
    run(service.getVendos(kUid, true));
    EXPECT_EQ(store.queries, 2);
    // This moves the clock to t = 239,999, exactly 120,000 ms after the forced read. An age of
    // 120,000 ms counts as expired and triggers a new query.
    clock.advance(120'000);
    run(service.getVendos(kUid));
    EXPECT_EQ(store.queries, 3);
}

// A failed read is never an empty list: it is thrown, and the next call, unforced and well within
// the 120 seconds, reads again.
TEST_F(Vendos, AFailedReadIsThrownAndNeverCached) {
    storeVendo(kUid, QStringLiteral("v1"), QStringLiteral("Good"), QStringLiteral("K0001"));
    // A valid document whose createdAt is replaced by text, so parsing the list fails on that
    // field.
    ValueMap bad = VendoModel(QStringLiteral("v2"), QStringLiteral("Bad"), QStringLiteral("K0002"), QString(),
                              QDateTime::fromMSecsSinceEpoch(1), QDateTime::fromMSecsSinceEpoch(1))
                       .toMap();
    bad.insert(QStringLiteral("createdAt"), QStringLiteral("yesterday"));
    put(vendoPath(kUid, QStringLiteral("v2")), bad);
    {
        // Captures log output only within this block, so the assertions see just this failed call.
        LogCapture log;
        EXPECT_THROW(run(service.getVendos(kUid)), std::exception);
        ASSERT_EQ(log.lines().size(), 1);
        EXPECT_TRUE(log.lines().front().startsWith(QStringLiteral("Error fetching vendos: ")));
        // The logged error must name the field that failed to parse.
        EXPECT_TRUE(log.lines().front().contains(QStringLiteral("\"createdAt\""))) << log.lines().front().toStdString();
    }
    put(vendoPath(kUid, QStringLiteral("v2")),
        VendoModel(QStringLiteral("v2"), QStringLiteral("Fixed"), QStringLiteral("K0002"), QString(),
                   QDateTime::fromMSecsSinceEpoch(1), QDateTime::fromMSecsSinceEpoch(1))
            .toMap());
    // Only 1 s later, well inside the cache window, the unforced call still reads and now sees the
    // repaired document.
    clock.advance(1'000);
    EXPECT_EQ(run(service.getVendos(kUid)).size(), 2);

    // The store refusing the read (busy, offline): the same.
    clock.advance(120'000);
    // The store refuses every query, so the read fails before any document is parsed.
    store.refuse = [](const Query&) { return true; };
    EXPECT_THROW(run(service.getVendos(kUid)), std::exception);
    store.refuse = nullptr;
    // Resetting the counts lets the next check show that the call after the refusal made exactly
    // one query.
    store.resetCounts();
    clock.advance(1'000);
    EXPECT_EQ(run(service.getVendos(kUid)).size(), 2);
    EXPECT_EQ(store.queries, 1);
}

// --- Voucher-type scripts ---

TEST_F(Vendos, VoucherTypeScripts) {
    const VendoModel v = storeVendo(kUid, QStringLiteral("v1"), QStringLiteral("Shop"), QStringLiteral("K0001"));
    // The two scripts are created 1,000 ms apart, so their creation times differ.
    const auto first =
        run(service.createVoucherTypeScript(20.0, QStringLiteral("script 1\r\n"), kUid, QStringLiteral("1h"), v));
    clock.advance(1000);
    const auto second =
        run(service.createVoucherTypeScript(5.5, QStringLiteral("script 2\r\n"), kUid, QStringLiteral("30m"), v));
    // The script copies the vendo's name and key from the vendo passed in.
    EXPECT_EQ(first.vendoName(), QStringLiteral("Shop"));
    EXPECT_EQ(first.vendoKey(), QStringLiteral("K0001"));
    EXPECT_EQ(doc(QStringLiteral("users/u1/voucher_type_scripts/") + first.scriptId()).data, first.toMap());
    // The listing returns the later-created script first.
    EXPECT_EQ(run(service.getVoucherTypeScripts(kUid)), (QList<VoucherTypeScriptModel>{second, first}));

    // A script written elsewhere shows after the cache expires or on a forced read.
    put(QStringLiteral("users/u1/voucher_type_scripts/x"),
        VoucherTypeScriptModel(QStringLiteral("x"), 1, QStringLiteral("1d"), v.vendoId(), v.name(), v.vendoKey(),
                               QString(), QDateTime::fromMSecsSinceEpoch(kStartMs + 5000))
            .toMap());
    // The script was written outside the service, so the unforced read is served from the cache
    // and still shows two. Only the forced read shows all three.
    EXPECT_EQ(run(service.getVoucherTypeScripts(kUid)).size(), 2);
    EXPECT_EQ(run(service.getVoucherTypeScripts(kUid, true)).size(), 3);

    run(service.deleteVoucherTypeScript(QStringLiteral("x"), kUid));
    // This read is not forced, yet x is gone, so deleting must also update or drop the cached
    // list.
    EXPECT_EQ(run(service.getVoucherTypeScripts(kUid)), (QList<VoucherTypeScriptModel>{second, first}));
}

}  // namespace
