/*
 * Rules behind the app bar. QML hands the user over as a QVariant, and userOf unwraps it only when
 * it holds exactly an AuthUser. Anything else counts as nobody signed in, so the name becomes
 * "User" and the email and photo "".
 */
#include "widgets/shared_app_bar.h"

#include "core/formats.h"
#include "platform/auth_client.h"

namespace pennawick {

namespace app_bar {

QString shownName(const AuthUser* user) {
    if (!user) return QStringLiteral("User");
    const QString name = user->displayName.trimmed();
    if (!name.isEmpty()) return name;
    const QString phone = user->phoneNumber.trimmed();
    if (!phone.isEmpty()) return phone;
    return QStringLiteral("User");
}

// Only a space splits the words: "  Ana Maria " gives "Ana". A name with no space comes back whole
// but trimmed.
QString firstWord(const QString& name) {
    const QString trimmed = name.trimmed();
    const qsizetype blank = trimmed.indexOf(QLatin1Char(' '));
    return blank < 0 ? trimmed : trimmed.left(blank);
}

// From 700 wide the inset is 60; below that it is 20.
double leftInset(double windowWidth) { return windowWidth >= kWideWindow ? 60 : 20; }

// The test is inclusive: at exactly 86 the collapsed title shows.
bool showsCollapsedTitle(double barHeight) { return barHeight <= kCollapsedTitleHeight; }

}  // namespace app_bar

namespace {
std::optional<AuthUser> userOf(const QVariant& v) {
    // The exact metaType check refuses variants that would merely convert to an AuthUser.
    if (v.canConvert<AuthUser>() && v.metaType() == QMetaType::fromType<AuthUser>()) return v.value<AuthUser>();
    return std::nullopt;
}
}  // namespace

QString SharedAppBarRules::shownName(const QVariant& user) {
    const auto u = userOf(user);
    return app_bar::shownName(u ? &*u : nullptr);
}

QString SharedAppBarRules::email(const QVariant& user) {
    const auto u = userOf(user);
    return u ? u->email.trimmed() : QString();
}

QString SharedAppBarRules::photo(const QVariant& user) {
    const auto u = userOf(user);
    return u ? u->photoURL : QString();
}

QString SharedAppBarRules::balanceText(double balance) { return formatPesoBalance(balance); }

}  // namespace pennawick
