/*
 * Defines the data behind the two QML themes: two constant palettes, the Material type scale, and
 * the singleton that owns one AppThemeData per brightness. Palettes and the type scale are
 * function-local statics built on first use. QML reaches the singleton through create, which hands
 * out the process-wide instance and keeps the engine from deleting it or its two themes.
 */
#include "theme/app_theme.h"

#include "core/log.h"

#include <QHash>
#include <QJSEngine>

namespace pennawick {

namespace {

constexpr QRgb kGrey = 0xFF9E9E9E;
// Alpha 0x4D is 77 of 255, about 30 %, and the colour channels are those of kGrey.
constexpr QRgb kGreyTrack = 0x4D9E9E9E;  // grey at 30 %

// fromRgba keeps the alpha byte, which the translucent track colours need; a QColor built straight
// from a QRgb would be opaque.
QColor argb(QRgb value) { return QColor::fromRgba(value); }

struct TextStyle {
    // Applied with setPixelSize, so the size is in pixels rather than points.
    int pixelSize;
    // A CSS-style weight such as 400 or 500, cast straight to QFont::Weight in textStyle.
    int weight;
    bool textColored;  // body and display styles
};

// The Material 3 type scale.
const QHash<QString, TextStyle>& textStyles() {
    static const QHash<QString, TextStyle> styles = {
        {QStringLiteral("displayLarge"), {57, 400, true}},   {QStringLiteral("displayMedium"), {45, 400, true}},
        {QStringLiteral("displaySmall"), {36, 400, true}},   {QStringLiteral("headlineLarge"), {32, 400, false}},
        {QStringLiteral("headlineMedium"), {28, 400, false}}, {QStringLiteral("headlineSmall"), {24, 400, false}},
        {QStringLiteral("titleLarge"), {22, 400, false}},    {QStringLiteral("titleMedium"), {16, 500, false}},
        {QStringLiteral("titleSmall"), {14, 500, false}},    {QStringLiteral("labelLarge"), {14, 500, false}},
        {QStringLiteral("labelMedium"), {12, 500, false}},   {QStringLiteral("labelSmall"), {11, 500, false}},
        {QStringLiteral("bodyLarge"), {16, 400, true}},      {QStringLiteral("bodyMedium"), {14, 400, true}},
        {QStringLiteral("bodySmall"), {12, 400, true}},
    };
    return styles;
}

const TextStyle& styleNamed(const QString& name) {
    const auto& styles = textStyles();
    const auto it = styles.constFind(name);
    if (it != styles.constEnd()) return *it;
    qCWarning(lcUi) << "unknown text style" << name << "- using bodyMedium";
    // An unknown name logs a warning on every call. bodyMedium is in the table, so this second
    // lookup always finds an entry.
    return *styles.constFind(QStringLiteral("bodyMedium"));
}

}  // namespace

const AppThemeData::Palette& AppThemeData::lightPalette() {
    // The brace list fills Palette in declaration order, so its entries must follow the order of
    // Palette's fields; the trailing comments name the field each one fills.
    static const Palette palette{
        argb(0xFF2563EB),  // primary
        argb(0xFFFFFFFF),  // onPrimary
        argb(0xFF06B6D4),  // secondary
        argb(0xFFFFFFFF),  // onSecondary
        argb(0xFFB00020),  // error
        argb(0xFFFFFFFF),  // onError
        argb(0xFFFFFFFF),  // surface
        argb(0xFF0F172A),  // onSurface
        argb(0xFFEFF6FF),  // surfaceContainerHighest
        argb(0xFFE2E8F0),  // outlineVariant
        argb(0xFFFFFFFF),  // background
        argb(0xFF000000),  // onBackground
        argb(0xFFF8FAFC),  // scaffoldBackground
        argb(0xFF0F172A),  // textColor
        argb(0xFFFFFFFF),  // appBarBackground
        argb(0xFF0F172A),  // appBarForeground
        argb(0xFFFFFFFF),  // cardColor
        argb(0xFFE2E8F0),  // cardBorder
        argb(0xFF2563EB),  // buttonBackground
        argb(0xFFFFFFFF),  // buttonText
        argb(0xFFF8FAFC),  // inputFill
        argb(0xFFE2E8F0),  // inputBorder
        argb(0xFF2563EB),  // inputFocusedBorder
        argb(0xFFE2E8F0),  // divider
        argb(0xFF2563EB),  // switchThumbOn
        argb(kGrey),  // switchThumbOff
        argb(0x4D2563EB),  // switchTrackOn
        argb(kGreyTrack),  // switchTrackOff
    };
    return palette;
}

const AppThemeData::Palette& AppThemeData::darkPalette() {
    // Uses the same field order as lightPalette. switchTrackOn here is primary at the same 30 %
    // alpha as kGreyTrack.
    static const Palette palette{
        argb(0xFF60A5FA),  // primary
        argb(0xFFFFFFFF),  // onPrimary
        argb(0xFF06B6D4),  // secondary
        argb(0xFFFFFFFF),  // onSecondary
        argb(0xFFCF6679),  // error
        argb(0xFF000000),  // onError
        argb(0xFF111827),  // surface
        argb(0xFFF8FAFC),  // onSurface
        argb(0xFF1E293B),  // surfaceContainerHighest
        argb(0xFF334155),  // outlineVariant
        argb(0xFF121212),  // background
        argb(0xFFFFFFFF),  // onBackground
        argb(0xFF0B1120),  // scaffoldBackground
        argb(0xFFF8FAFC),  // textColor
        argb(0xFF111827),  // appBarBackground
        argb(0xFFF8FAFC),  // appBarForeground
        argb(0xFF172033),  // cardColor
        argb(0xFF334155),  // cardBorder
        argb(0xFF60A5FA),  // buttonBackground
        argb(0xFFFFFFFF),  // buttonText
        argb(0xFF0B1120),  // inputFill
        argb(0xFF334155),  // inputBorder
        argb(0xFF60A5FA),  // inputFocusedBorder
        argb(0xFF334155),  // divider
        argb(0xFF60A5FA),  // switchThumbOn
        argb(kGrey),  // switchThumbOff
        argb(0x4D60A5FA),  // switchTrackOn
        argb(kGreyTrack),  // switchTrackOff
    };
    return palette;
}

QString AppThemeData::fontFamilyName() { return QStringLiteral("Inter"); }

AppThemeData::AppThemeData(bool dark, const Palette& palette, QObject* parent)
    : QObject(parent), m_dark(dark), m_palette(palette) {}

QFont AppThemeData::textStyle(const QString& name) const {
    const TextStyle& style = styleNamed(name);
    QFont font;
    font.setFamilies({fontFamilyName()});
    font.setPixelSize(style.pixelSize);
    // The weight is cast without conversion, so the table's values must already be on
    // QFont::Weight's scale.
    font.setWeight(static_cast<QFont::Weight>(style.weight));
    return font;
}

QColor AppThemeData::textStyleColor(const QString& name) const {
    return styleNamed(name).textColored ? m_palette.textColor : m_palette.onSurface;
}

AppTheme::AppTheme()
    : m_light(new AppThemeData(false, AppThemeData::lightPalette(), this)),
      m_dark(new AppThemeData(true, AppThemeData::darkPalette(), this)) {}

AppTheme* AppTheme::instance() {
    // Created on the first call and never deleted. Both themes are its Qt children, so they live
    // as long as it does.
    static AppTheme* theme = new AppTheme();
    return theme;
}

AppTheme* AppTheme::create(QQmlEngine*, QJSEngine*) {
    AppTheme* theme = instance();
    // Every engine gets this same instance. C++ ownership stops the engine's garbage collector
    // from deleting the singleton or the themes it returns through properties.
    QJSEngine::setObjectOwnership(theme, QJSEngine::CppOwnership);
    QJSEngine::setObjectOwnership(theme->m_light, QJSEngine::CppOwnership);
    QJSEngine::setObjectOwnership(theme->m_dark, QJSEngine::CppOwnership);
    return theme;
}

}  // namespace pennawick
