/*
 * Each method forwards to the matching core/formats function, so QML and C++ show the same text.
 * The class holds no state of its own.
 */
#pragma once
// The money, number and date forms of core/formats for QML, as the singleton `Formats`.
#include "core/formats.h"

#include <QDate>
#include <QDateTime>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace pennawick {

// The inherited QObject constructor gives the class a default constructor, which the QML engine
// needs to create the singleton itself.
class FormatsQml : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(Formats)
    QML_SINGLETON

public:
    using QObject::QObject;
    Q_INVOKABLE static QString peso(double amount) { return formatPeso(amount); }
    Q_INVOKABLE static QString pesoBalance(double amount) { return formatPesoBalance(amount); }
    Q_INVOKABLE static QString pesoPlain(double amount) { return formatPesoPlain(amount); }
    Q_INVOKABLE static QString pesoWhole(double amount) { return formatPesoWhole(amount); }
    Q_INVOKABLE static QString phpWhole(double amount) { return formatPhpWhole(amount); }
    Q_INVOKABLE static QString compactPeso(double amount) { return formatCompactPeso(amount); }
    Q_INVOKABLE static QString compactNumber(double value) { return formatCompactNumber(value); }
    Q_INVOKABLE static QString monthDay(const QDate& day) { return formatMonthDay(day); }
    Q_INVOKABLE static QString monthDayYear(const QDate& day) { return formatMonthDayYear(day); }
    Q_INVOKABLE static QString monthDayYearTime(const QDateTime& at) { return formatMonthDayYearTime(at); }
};

}  // namespace pennawick
