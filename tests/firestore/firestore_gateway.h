#pragma once
// A gRPC server on loopback in front of the Firestore emulator, for the trouble the emulator never
// makes by itself: it refuses chosen tokens with UNAUTHENTICATED (the emulator accepts any), refuses
// sums as the cloud does without their index (the emulator needs none), ends the
// open Listen streams with a chosen status, and records the metadata every call arrived with. Calls
// it lets through go on to the emulator with the owner credential.
#include "google/firestore/v1/firestore.grpc.pb.h"

#include <grpcpp/grpcpp.h>

#include <QString>

#include <memory>
#include <string>
#include <vector>

namespace pennawick::testing_firestore {

class FirestoreGateway {
public:
    struct CallRecord {
        std::string method;
        std::string authorization;
        std::string resourcePrefix;
        std::string requestParams;
    };

    explicit FirestoreGateway(const QString& upstreamHost);
    ~FirestoreGateway();

    QString host() const;
    // Calls bearing this token are refused with UNAUTHENTICATED.
    void rejectToken(const std::string& token);
    // The next `count` calls of any kind fail with this status without reaching the emulator.
    void failNextCalls(int count, const grpc::Status& status);
    // Aggregations that ask for a sum fail with FAILED_PRECONDITION and this message, as Cloud
    // Firestore refuses a sum it has no composite index for; an empty message lets them pass.
    void refuseSums(const std::string& message);
    // Commits these writes upstream once, after the next count aggregation has been answered and
    // before the next sum aggregation goes on (which waits for that count, at most 10 s): a backend
    // writing between the two requests of one figure.
    void commitBetweenCountAndSum(google::firestore::v1::CommitRequest request);
    // Before the next message to each open Listen stream, an existence filter with this count.
    void injectExistenceFilter(int count);
    // Every open Listen stream ends with this status.
    void endListens(const grpc::Status& status);
    int openListens() const;
    // Open Listen streams whose target the emulator has reported CURRENT (caught up, so later
    // writes reach them).
    int currentListens() const;
    std::vector<CallRecord> calls() const;
    // For each Listen call let through: whether its target asked to resume from a token.
    std::vector<bool> listenResumes() const;

    class Impl;

private:
    std::unique_ptr<Impl> m_impl;
};

}  // namespace pennawick::testing_firestore
