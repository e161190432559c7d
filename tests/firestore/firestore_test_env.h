#pragma once
// Google's Firestore emulator for tests: started once per test process on a free loopback port,
// cleared between tests, stopped when the process ends. When the emulator's jar or Java is missing,
// starting it throws with a message that says so.
#include "platform/document_store.h"

#include <QString>

#include <memory>

namespace pennawick::testing_firestore {

class FirestoreEmulator {
public:
    // The process's emulator, started on first use.
    static FirestoreEmulator& instance();

    int port() const { return m_port; }
    QString host() const { return QStringLiteral("127.0.0.1:%1").arg(m_port); }
    static QString projectId() { return QStringLiteral("demo-pennawick"); }

    // Deletes every document of the project.
    void clear();
    // Stops it and starts it again on the same port (it comes back empty).
    void restart();
    void stop();
    void start();
    bool running() const { return m_pid > 0; }

    ~FirestoreEmulator();

private:
    FirestoreEmulator();
    QString logTail() const;
    int m_port = 0;
    int m_pid = -1;
    QString m_logPath;
};

// The jar the tests run (PENNAWICK_FIRESTORE_EMULATOR_JAR overrides the machine image's path).
QString emulatorJarPath();

// A Firestore store on the cleared emulator, with the emulator's owner credential.
std::unique_ptr<DocumentStore> makeFirestoreStoreForTests();

}  // namespace pennawick::testing_firestore
