#pragma once
// The rules the voucher pages share: the grid's column steps, the "HH:MM" duration, the hotspot
// user comment of a voucher, the tile palette and the tile texts. As the QML singleton `VoucherRules`.
#include "models/voucher_button_model.h"

#include <QColor>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace pennawick {

namespace voucher_rules {
inline constexpr int kPaletteSize = 8;
// 4 columns above 900, 3 above 600, else 2.
int columnsForWidth(double width);
// Whole hours (not wrapped at 24, at least two digits), ":", minutes modulo 60 (two digits).
QString formatDuration(qint64 seconds);
// Expiry in whole minutes, "m,", the price truncated to a whole number, ",0,voucher".
QString defaultComment(const VoucherButtonModel& button);
// 0..7 for any order, negative ones included.
int paletteIndex(qint64 n);
QColor paletteStart(qint64 n);
QColor paletteEnd(qint64 n);
// The profile shown on a tile: "default" for a blank one, else as stored.
QString profileText(const QString& profile);
}  // namespace voucher_rules

class VoucherRules : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    using QObject::QObject;
    Q_INVOKABLE static int columnsForWidth(double width) { return voucher_rules::columnsForWidth(width); }
    Q_INVOKABLE static QString formatDuration(qint64 seconds) { return voucher_rules::formatDuration(seconds); }
    Q_INVOKABLE static int paletteIndex(qint64 n) { return voucher_rules::paletteIndex(n); }
    Q_INVOKABLE static QColor paletteStart(qint64 n) { return voucher_rules::paletteStart(n); }
    Q_INVOKABLE static QColor paletteEnd(qint64 n) { return voucher_rules::paletteEnd(n); }
    // The first colour at 28 % opacity.
    Q_INVOKABLE static QColor paletteShadow(qint64 n) {
        QColor c = voucher_rules::paletteStart(n);
        c.setAlphaF(0.28);
        return c;
    }
    Q_INVOKABLE static QString profileText(const QString& profile) { return voucher_rules::profileText(profile); }
};

}  // namespace pennawick
