#pragma once
// The operator's display preferences.
#include <QtQml/qqmlregistration.h>
#include "core/value.h"

#include <QObject>

namespace pennawick {

class AppPreferencesModel {
    Q_GADGET
    QML_ANONYMOUS
    Q_PROPERTY(bool darkMode READ darkMode CONSTANT)

public:
    AppPreferencesModel() = default;
    explicit AppPreferencesModel(bool darkMode) : m_darkMode(darkMode) {}

    // A map without `darkMode` gives false; text or a number there fails.
    static AppPreferencesModel fromMap(const ValueMap& m);
    ValueMap toMap() const;

    bool darkMode() const { return m_darkMode; }

    bool operator==(const AppPreferencesModel&) const = default;

private:
    bool m_darkMode = false;
};

}  // namespace pennawick
