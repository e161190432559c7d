#pragma once
// The program's error kinds and the one place that turns any caught error into its text form.
#include <QByteArray>
#include <QString>

#include <chrono>
#include <exception>

namespace pennawick {

// Base of the program's own errors: a message plus the text form shown to the operator.
class Error : public std::exception {
public:
    explicit Error(QString message);
    const QString& message() const { return m_message; }
    virtual QString text() const = 0;
    const char* what() const noexcept override;

private:
    QString m_message;
    mutable QByteArray m_what;
};

// The plain exception the program raises with a message: "Exception: <message>".
class AppException : public Error {
public:
    using Error::Error;
    QString text() const override;
};

// A call made in the wrong state: "Bad state: <message>".
class StateError : public Error {
public:
    using Error::Error;
    QString text() const override;
};

// Text that does not have the expected form: "FormatException: <message>".
class FormatException : public Error {
public:
    using Error::Error;
    QString text() const override;
};

// A connection-level failure ("SocketException: RouterOS API socket closed").
class SocketException : public Error {
public:
    using Error::Error;
    QString text() const override;
};

// A stored value of the wrong type; the message names the key. The text form is the message.
class TypeError : public Error {
public:
    using Error::Error;
    QString text() const override;
};

// A wait that ran out of time: "TimeoutException after 0:03:00.000000: <message>".
class TimeoutException : public Error {
public:
    TimeoutException(std::chrono::microseconds limit, QString message);
    std::chrono::microseconds limit() const { return m_limit; }
    QString text() const override;

private:
    std::chrono::microseconds m_limit;
};

// A duration as hours:minutes:seconds.microseconds, hours unpadded ("0:03:00.000000").
QString formatDuration(std::chrono::microseconds d);

// The text form of any caught error.
QString errorText(const std::exception& e);
QString errorText(const std::exception_ptr& e);

// The text with its first occurrence of "Exception: " removed.
QString withoutExceptionPrefix(const QString& text);

}  // namespace pennawick
