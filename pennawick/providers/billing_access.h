#pragma once
// The billing side of the cloud data (billing day, usage, wallet, top-ups and the two backend
// functions), as the state object uses it.
//
// Stand-in until DatabaseService carries these operations (issue 10): the reads follow the same
// store layout and records, the billing day is computed from the injected clock, and the two
// HTTPS calls go to `BackendFunctions`. Once DatabaseService has them, each body here forwards to it.
#include "core/clock.h"
#include "core/stream.h"
#include "core/value.h"
#include "models/usage_summary_model.h"
#include "models/wallet_model.h"
#include "platform/document_store.h"

#include <QCoro/QCoroTask>
#include <QList>

#include <chrono>
#include <optional>

namespace pennawick {

// The backend's HTTPS functions "/api/usage-record" and "/api/wallet-cash-in".
class BackendFunctions {
public:
    virtual ~BackendFunctions() = default;
    virtual QCoro::Task<std::optional<UsageSummaryModel>> recordUsageEvent(QString eventType, ValueMap metadata) = 0;
    virtual QCoro::Task<CashInResult> createWalletCashIn(double amount) = 0;
};

class BillingAccess {
public:
    // `store` and `clock` must outlive this; `functions` may be null (the calls then fail).
    BillingAccess(DocumentStore* store, const Clock* clock, BackendFunctions* functions);

    // The billing day is the calendar day at UTC+8: "2025-03-07".
    QString currentBillingDateKey() const;
    // Until the next midnight at UTC+8; never negative.
    std::chrono::milliseconds durationUntilNextBillingDay() const;

    Stream<UsageSummaryModel> getCurrentUsageStream(QString uid, QString dateKey);
    QCoro::Task<UsageSummaryModel> getCurrentUsage(QString uid);
    Stream<WalletModel> getWalletStream(QString uid);
    QCoro::Task<WalletModel> getWallet(QString uid);
    // The latest 25, newest first.
    Stream<QList<WalletTopupModel>> getWalletTopupsStream(QString uid);
    // None while the document is missing.
    Stream<std::optional<WalletTopupModel>> getWalletTopupStream(QString uid, QString topupId);

    QCoro::Task<std::optional<UsageSummaryModel>> recordUsageEvent(QString eventType, ValueMap metadata);
    QCoro::Task<CashInResult> createWalletCashIn(double amount);

private:
    DocumentStore* m_store;
    const Clock* m_clock;
    BackendFunctions* m_functions;
};

}  // namespace pennawick
