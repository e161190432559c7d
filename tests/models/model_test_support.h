#pragma once
// Shared by the record tests: readable Qt values in failure messages, and checks for failed reads.
#include "core/errors.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QString>

#include <ostream>

QT_BEGIN_NAMESPACE
inline void PrintTo(const QDateTime& dt, std::ostream* os) {
    *os << dt.toString(Qt::ISODateWithMs).toStdString() << " (" << dt.toMSecsSinceEpoch() << " ms)";
}
QT_END_NAMESPACE

namespace models_test {

// Runs a read that must fail and gives the TypeError's text; anything else fails the test.
template<typename F>
QString typeErrorOf(F&& read) {
    try {
        read();
    } catch (const pennawick::TypeError& e) {
        return e.text();
    } catch (const std::exception& e) {
        ADD_FAILURE() << "not a TypeError: " << e.what();
        return QString();
    }
    ADD_FAILURE() << "the read did not fail";
    return QString();
}

// The read fails with a TypeError whose message names the key in quotes.
template<typename F>
void expectTypeErrorNaming(const QString& key, F&& read) {
    const QString text = typeErrorOf(std::forward<F>(read));
    EXPECT_TRUE(text.contains(QLatin1Char('"') + key + QLatin1Char('"'))) << "message: " << text.toStdString();
}

}  // namespace models_test
