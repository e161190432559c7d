#include "firestore_test_env.h"

#include "platform/firestore_store.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QThread>

#include <arpa/inet.h>
#include <csignal>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <thread>

namespace pennawick::testing_firestore {

namespace {

const char* const kImageJar = "/usr/lib/google-cloud-sdk/platform/cloud-firestore-emulator/cloud-firestore-emulator.jar";

[[noreturn]] void fail(const QString& message) { throw std::runtime_error(message.toStdString()); }

int freeLoopbackPort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) fail(QStringLiteral("cannot open a socket"));
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = 0;
    socklen_t len = sizeof addr;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
        ::close(fd);
        fail(QStringLiteral("cannot find a free loopback port"));
    }
    ::close(fd);
    return ntohs(addr.sin_port);
}

// One plain HTTP/1.1 request to the emulator; returns the status code, or 0 when nobody answers
// within `readLimitSeconds` of silence.
int httpRequest(int port, const char* method, const std::string& path, std::string* body = nullptr,
                int readLimitSeconds = 10) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) return 0;
    timeval tv{readLimitSeconds, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<uint16_t>(port));
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(fd);
        return 0;
    }
    const std::string request = std::string(method) + " " + path + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                                "\r\nAuthorization: Bearer owner\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
    if (::send(fd, request.data(), request.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(request.size())) {
        ::close(fd);
        return 0;
    }
    // The emulator keeps the connection open: read the head, then as much body as it announces.
    std::string reply;
    char buf[4096];
    size_t wanted = std::string::npos;
    for (;;) {
        if (wanted == std::string::npos) {
            const auto headEnd = reply.find("\r\n\r\n");
            if (headEnd != std::string::npos) {
                std::string head = reply.substr(0, headEnd);
                for (auto& c : head) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
                const auto at = head.find("content-length:");
                if (at != std::string::npos) wanted = headEnd + 4 + std::strtoul(head.c_str() + at + 15, nullptr, 10);
            }
        }
        if (wanted != std::string::npos && reply.size() >= wanted) break;
        const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n <= 0) break;
        reply.append(buf, static_cast<size_t>(n));
    }
    ::close(fd);
    if (reply.compare(0, 9, "HTTP/1.1 ") != 0 || reply.size() < 12) return 0;
    if (body) {
        const auto at = reply.find("\r\n\r\n");
        *body = at == std::string::npos ? std::string() : reply.substr(at + 4);
    }
    return std::atoi(reply.substr(9, 3).c_str());
}

constexpr int kResetLimitSeconds = 300;
constexpr int kStartLimitSeconds = 180;

void stopAtExit() {
    // The emulator dies with us anyway (parent-death signal); this only makes it quick and clean.
    FirestoreEmulator::instance().stop();
}

}  // namespace

QString emulatorJarPath() {
    const QString env = qEnvironmentVariable("PENNAWICK_FIRESTORE_EMULATOR_JAR");
    return env.isEmpty() ? QString::fromLatin1(kImageJar) : env;
}

FirestoreEmulator& FirestoreEmulator::instance() {
    static FirestoreEmulator* emulator = [] {
        auto* e = new FirestoreEmulator();
        std::atexit(stopAtExit);
        return e;
    }();
    return *emulator;
}

FirestoreEmulator::FirestoreEmulator() {
    // Another process may take the free port before the emulator binds it: then try another.
    for (int attempt = 1;; ++attempt) {
        m_port = freeLoopbackPort();
        m_logPath = QDir::temp().filePath(QStringLiteral("pennawick-firestore-emulator-%1.log").arg(m_port));
        try {
            start();
            return;
        } catch (const std::runtime_error&) {
            if (attempt >= 3 || !QFileInfo::exists(emulatorJarPath())) throw;
        }
    }
}

FirestoreEmulator::~FirestoreEmulator() { stop(); }

void FirestoreEmulator::start() {
    if (m_pid > 0) return;
    const QString jar = emulatorJarPath();
    if (!QFileInfo::exists(jar))
        fail(QStringLiteral("The Firestore emulator is missing: %1 does not exist. The tests need Google's "
                            "cloud-firestore-emulator.jar (Google Cloud SDK component cloud-firestore-emulator) "
                            "and Java 17.")
                 .arg(jar));
    const QString java = QStandardPaths::findExecutable(QStringLiteral("java"));
    if (java.isEmpty()) fail(QStringLiteral("The Firestore emulator needs Java 17, and no java is on the PATH."));

    const std::string javaPath = java.toStdString();
    const std::string jarPath = jar.toStdString();
    const std::string portArg = "--port=" + std::to_string(m_port);
    const std::string logPath = m_logPath.toStdString();
    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid < 0) fail(QStringLiteral("cannot start the Firestore emulator (fork failed)"));
    if (pid == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::getppid() != parent) ::_exit(1);
        const int log = ::open(logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (log >= 0) {
            ::dup2(log, 1);
            ::dup2(log, 2);
            ::close(log);
        }
        const int null = ::open("/dev/null", O_RDONLY);
        if (null >= 0) ::dup2(null, 0);
        ::execl(javaPath.c_str(), "java", "-cp", jarPath.c_str(),
                "com.google.cloud.datastore.emulator.firestore.CloudFirestore", "--host=127.0.0.1", portArg.c_str(),
                static_cast<char*>(nullptr));
        ::_exit(127);
    }
    m_pid = pid;

    // About 2 s on a quiet machine; a JVM starting beside other work can take many times that.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(kStartLimitSeconds);
    while (std::chrono::steady_clock::now() < deadline) {
        int status = 0;
        if (::waitpid(m_pid, &status, WNOHANG) == m_pid) {
            m_pid = -1;
            const QString log = logTail();
            QFile::remove(m_logPath);
            fail(QStringLiteral("The Firestore emulator exited at start:\n%1").arg(log));
        }
        std::string body;
        if (httpRequest(m_port, "GET", "/", &body) == 200 && body.find("Ok") != std::string::npos) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    const QString log = logTail();
    stop();
    fail(QStringLiteral("The Firestore emulator did not answer on port %1 within %2 s:\n%3")
             .arg(m_port)
             .arg(kStartLimitSeconds)
             .arg(log));
}

QString FirestoreEmulator::logTail() const {
    QFile f(m_logPath);
    if (!f.open(QIODevice::ReadOnly)) return QString();
    return QString::fromUtf8(f.readAll().right(2000));
}

void FirestoreEmulator::stop() {
    if (m_pid <= 0) return;
    ::kill(m_pid, SIGTERM);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    int status = 0;
    while (::waitpid(m_pid, &status, WNOHANG) != m_pid) {
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, &status, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    m_pid = -1;
    QFile::remove(m_logPath);
    // The port is free again once nobody answers on it.
    while (httpRequest(m_port, "GET", "/") != 0) std::this_thread::sleep_for(std::chrono::milliseconds(20));
}

void FirestoreEmulator::restart() {
    stop();
    start();
}

void FirestoreEmulator::clear() {
    const std::string path = "/emulator/v1/projects/" + projectId().toStdString() + "/databases/(default)/documents";
    // A JVM on a busy machine can take well over 10 s for the reset: it is waited for as long as a
    // test case may run, since a reset never answered is a hung emulator.
    const int status = httpRequest(m_port, "DELETE", path, nullptr, kResetLimitSeconds);
    if (status != 200) fail(QStringLiteral("Clearing the Firestore emulator failed (HTTP %1)").arg(status));
}

std::unique_ptr<DocumentStore> makeFirestoreStoreForTests() {
    auto& emulator = FirestoreEmulator::instance();
    if (!emulator.running()) emulator.start();
    emulator.clear();
    return std::make_unique<FirestoreDocumentStore>(
        FirestoreEndpoint{FirestoreEmulator::projectId(), emulator.host(), false},
        std::make_shared<FixedTokenSource>(QStringLiteral("owner")));
}

}  // namespace pennawick::testing_firestore
