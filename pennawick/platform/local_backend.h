#pragma once
// A small stand-in for the backend's HTTPS functions, on loopback, for runs without a cloud
// backend. It works on the program's own document store:
// - "/api/usage-record" meters the signed-in operator's usage of the billing day into
//   users/{uid}/usage_daily/{day} and charges units above the free allowance against the wallet;
// - "/api/wallet-cash-in" writes a pending top-up and answers its checkout page's address;
// - the checkout page ("/checkout/...") shows the amount with "Pay" and "Cancel"; paying marks the
//   top-up paid and credits the wallet in one store transaction, cancelling marks it cancelled.
// The functions take only a bearer token that the embedded sign-in signed for the signed-in
// operator; anything else is answered 401 and changes nothing. Pay and Cancel are POSTs bound to
// the top-up by a one-time random token in the checkout address, so another local page cannot make
// them, and they take only a form post of the checkout page itself (its own Origin).
// Every request must name this server's loopback address and port as its Host, so a page that
// rebinds its DNS name to 127.0.0.1 is refused. Requests are read within fixed limits (sizes, time,
// open connections) and refused at the limit without reading further.
#include "core/clock.h"
#include "platform/local_http.h"
#include "platform/local_token_signer.h"

#include <QCoro/QCoroTask>
#include <QUrl>

#include <memory>

namespace pennawick {

class AuthClient;
class DocumentStore;
class InstallSettings;

struct LocalBackendOptions {
    // Pesos charged per billable unit (a unit above the free daily allowance).
    double pricePerBillableUnit = 0.05;
    local_http::Limits limits;

    static constexpr char kPriceSetting[] = "localBackend.pricePerBillableUnit";
    // The settings' price when it is a finite number from 0 to 1000; else the default (logged).
    static LocalBackendOptions fromSettings(const InstallSettings& settings);
};

class LocalBackend {
public:
    // `store` and `auth` must outlive the backend; `signer` checks the bearer tokens. Without a
    // clock the system clock is used.
    LocalBackend(DocumentStore* store, AuthClient* auth, std::shared_ptr<const LocalTokenSigner> signer,
                 LocalBackendOptions options = {}, const Clock* clock = nullptr);
    ~LocalBackend();
    LocalBackend(const LocalBackend&) = delete;
    LocalBackend& operator=(const LocalBackend&) = delete;

    // Listens on 127.0.0.1 at a free port; fails with AppException when it cannot.
    void start();
    // "http://127.0.0.1:<port>" once started, else empty.
    QUrl baseUrl() const;

    // Limits of what the functions accept; the least cash-in is the wallet page's.
    static constexpr double kMinCashIn = 50.0;
    static constexpr double kMaxCashIn = 1000000.0;
    static constexpr qsizetype kMaxBodyBytes = local_http::Limits{}.maxBodyBytes;
    // Units one usage event may count (a reset of a vendo's sales counts one per deleted sale).
    static constexpr qint64 kMaxUnitsPerEvent = 1000000;

    // One request read off a connection, answered as the server answers it (the Host check first,
    // then the routes). The server calls it for each request it reads.
    QCoro::Task<local_http::Answer> handle(local_http::Request request);
    // Connections accepted and not yet closed.
    int openConnections() const;

    struct Core;
    class Server;

private:
    std::shared_ptr<Core> m_core;
    std::unique_ptr<Server> m_server;
};

// Where this installation's backend functions are: the "functions.baseUrl" setting when it is set;
// else, without a cloud backend, the local stand-in, started here on the embedded sign-in's
// signer; else nothing (the calls then fail with a clear message).
struct FunctionsEndpoint {
    QUrl baseUrl;
    std::unique_ptr<LocalBackend> localBackend;  // null unless the stand-in serves the functions
};
FunctionsEndpoint createFunctionsEndpoint(const InstallSettings& settings, DocumentStore* store, AuthClient* auth,
                                          std::shared_ptr<const LocalTokenSigner> signer);

}  // namespace pennawick
