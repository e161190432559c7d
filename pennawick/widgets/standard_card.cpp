/*
 * Gives every QML engine the same card style instance, owned by C++.
 */
#include "widgets/standard_card.h"

#include <QJSEngine>

namespace pennawick {

StandardCardStyle* StandardCardStyle::create(QQmlEngine*, QJSEngine*) {
    static StandardCardStyle* style = new StandardCardStyle();
    QJSEngine::setObjectOwnership(style, QJSEngine::CppOwnership);
    return style;
}

}  // namespace pennawick
