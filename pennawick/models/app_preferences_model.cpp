#include "models/app_preferences_model.h"

#include "core/value_read.h"

namespace pennawick {

AppPreferencesModel AppPreferencesModel::fromMap(const ValueMap& m) {
    return AppPreferencesModel(read::strictBool(m, QStringLiteral("darkMode")));
}

ValueMap AppPreferencesModel::toMap() const { return ValueMap{{QStringLiteral("darkMode"), m_darkMode}}; }

}  // namespace pennawick
