/*
 * Declares the theme objects QML binds to. AppThemeData copies one Palette at construction and
 * exposes each colour, plus fixed sizes and the font family, as CONSTANT properties, so bindings
 * read them once and expect no change signal. AppTheme is a QML singleton that owns one light and
 * one dark AppThemeData as Qt children, and forDarkMode chooses between them. Text styles are
 * looked up by name through the invokable textStyle and textStyleColor.
 */
#pragma once
// The program's two visual themes. Screens read their colours from the theme of their brightness
// (AppTheme.forDarkMode(Material.theme === Material.Dark) in QML) and apply it to the Material style
// through AppThemeScope.
#include <QColor>
#include <QFont>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

// Forward declarations are enough because create only takes pointers to the engines.
class QQmlEngine;
class QJSEngine;

namespace pennawick {

// One theme: the colours that differ between light and dark, and the shapes and text that do not.
class AppThemeData : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Themes come from AppTheme.")
    Q_PROPERTY(bool dark READ dark CONSTANT)
    Q_PROPERTY(QColor primary READ primary CONSTANT)
    Q_PROPERTY(QColor onPrimary READ onPrimary CONSTANT)
    Q_PROPERTY(QColor secondary READ secondary CONSTANT)
    Q_PROPERTY(QColor onSecondary READ onSecondary CONSTANT)
    Q_PROPERTY(QColor error READ error CONSTANT)
    Q_PROPERTY(QColor onError READ onError CONSTANT)
    Q_PROPERTY(QColor surface READ surface CONSTANT)
    Q_PROPERTY(QColor onSurface READ onSurface CONSTANT)
    Q_PROPERTY(QColor surfaceContainerHighest READ surfaceContainerHighest CONSTANT)
    Q_PROPERTY(QColor outlineVariant READ outlineVariant CONSTANT)
    Q_PROPERTY(QColor background READ background CONSTANT)
    Q_PROPERTY(QColor onBackground READ onBackground CONSTANT)
    Q_PROPERTY(QColor scaffoldBackground READ scaffoldBackground CONSTANT)
    Q_PROPERTY(QColor textColor READ textColor CONSTANT)
    Q_PROPERTY(QColor appBarBackground READ appBarBackground CONSTANT)
    Q_PROPERTY(QColor appBarForeground READ appBarForeground CONSTANT)
    Q_PROPERTY(QColor cardColor READ cardColor CONSTANT)
    Q_PROPERTY(QColor cardBorder READ cardBorder CONSTANT)
    Q_PROPERTY(QColor buttonBackground READ buttonBackground CONSTANT)
    Q_PROPERTY(QColor buttonText READ buttonText CONSTANT)
    Q_PROPERTY(QColor inputFill READ inputFill CONSTANT)
    Q_PROPERTY(QColor inputBorder READ inputBorder CONSTANT)
    Q_PROPERTY(QColor inputFocusedBorder READ inputFocusedBorder CONSTANT)
    Q_PROPERTY(QColor divider READ divider CONSTANT)
    Q_PROPERTY(QColor switchThumbOn READ switchThumbOn CONSTANT)
    Q_PROPERTY(QColor switchThumbOff READ switchThumbOff CONSTANT)
    Q_PROPERTY(QColor switchTrackOn READ switchTrackOn CONSTANT)
    Q_PROPERTY(QColor switchTrackOff READ switchTrackOff CONSTANT)
    Q_PROPERTY(QString fontFamily READ fontFamily CONSTANT)
    Q_PROPERTY(int cornerRadius READ cornerRadius CONSTANT)
    Q_PROPERTY(int cardBorderWidth READ cardBorderWidth CONSTANT)
    Q_PROPERTY(int appBarTitleSize READ appBarTitleSize CONSTANT)
    Q_PROPERTY(int appBarTitleWeight READ appBarTitleWeight CONSTANT)
    Q_PROPERTY(int appBarScrolledElevation READ appBarScrolledElevation CONSTANT)
    Q_PROPERTY(int buttonPaddingHorizontal READ buttonPaddingHorizontal CONSTANT)
    Q_PROPERTY(int buttonPaddingVertical READ buttonPaddingVertical CONSTANT)
    Q_PROPERTY(int buttonFontSize READ buttonFontSize CONSTANT)
    Q_PROPERTY(int buttonFontWeight READ buttonFontWeight CONSTANT)
    Q_PROPERTY(int inputPaddingHorizontal READ inputPaddingHorizontal CONSTANT)
    Q_PROPERTY(int inputPaddingVertical READ inputPaddingVertical CONSTANT)
    Q_PROPERTY(int inputBorderWidth READ inputBorderWidth CONSTANT)
    Q_PROPERTY(int inputFocusedBorderWidth READ inputFocusedBorderWidth CONSTANT)
    Q_PROPERTY(int dividerThickness READ dividerThickness CONSTANT)

public:
    // The brace lists in lightPalette and darkPalette fill these fields in this order, so adding,
    // removing or reordering a field means changing both lists.
    struct Palette {
        QColor primary;
        QColor onPrimary;
        QColor secondary;
        QColor onSecondary;
        QColor error;
        QColor onError;
        QColor surface;
        QColor onSurface;
        QColor surfaceContainerHighest;
        QColor outlineVariant;
        QColor background;
        QColor onBackground;
        QColor scaffoldBackground;
        QColor textColor;
        QColor appBarBackground;
        QColor appBarForeground;
        QColor cardColor;
        QColor cardBorder;
        QColor buttonBackground;
        QColor buttonText;
        QColor inputFill;
        QColor inputBorder;
        QColor inputFocusedBorder;
        QColor divider;
        QColor switchThumbOn;
        QColor switchThumbOff;
        QColor switchTrackOn;
        QColor switchTrackOff;
    };

    // The palette is copied into m_palette. AppTheme passes itself as parent, which ties each
    // theme's lifetime to the singleton.
    AppThemeData(bool dark, const Palette& palette, QObject* parent = nullptr);

    // Both return references to function-local statics that stay alive until program exit.
    static const Palette& lightPalette();
    static const Palette& darkPalette();
    // Static so code without a theme object, such as loadAppFonts, can compare against the family
    // name; fontFamily wraps it for the property.
    static QString fontFamilyName();

    // Each getter returns a copy from m_palette. No setter exists, so every value is fixed once
    // the object is constructed.
    bool dark() const { return m_dark; }
    QColor primary() const { return m_palette.primary; }
    QColor onPrimary() const { return m_palette.onPrimary; }
    QColor secondary() const { return m_palette.secondary; }
    QColor onSecondary() const { return m_palette.onSecondary; }
    QColor error() const { return m_palette.error; }
    QColor onError() const { return m_palette.onError; }
    QColor surface() const { return m_palette.surface; }
    QColor onSurface() const { return m_palette.onSurface; }
    QColor surfaceContainerHighest() const { return m_palette.surfaceContainerHighest; }
    QColor outlineVariant() const { return m_palette.outlineVariant; }
    QColor background() const { return m_palette.background; }
    QColor onBackground() const { return m_palette.onBackground; }
    QColor scaffoldBackground() const { return m_palette.scaffoldBackground; }
    QColor textColor() const { return m_palette.textColor; }
    QColor appBarBackground() const { return m_palette.appBarBackground; }
    QColor appBarForeground() const { return m_palette.appBarForeground; }
    QColor cardColor() const { return m_palette.cardColor; }
    QColor cardBorder() const { return m_palette.cardBorder; }
    QColor buttonBackground() const { return m_palette.buttonBackground; }
    QColor buttonText() const { return m_palette.buttonText; }
    QColor inputFill() const { return m_palette.inputFill; }
    QColor inputBorder() const { return m_palette.inputBorder; }
    QColor inputFocusedBorder() const { return m_palette.inputFocusedBorder; }
    QColor divider() const { return m_palette.divider; }
    QColor switchThumbOn() const { return m_palette.switchThumbOn; }
    QColor switchThumbOff() const { return m_palette.switchThumbOff; }
    QColor switchTrackOn() const { return m_palette.switchTrackOn; }
    QColor switchTrackOff() const { return m_palette.switchTrackOff; }
    QString fontFamily() const { return fontFamilyName(); }
    static constexpr int cornerRadius() { return 8; }  // cards, raised buttons and input fields
    static constexpr int cardBorderWidth() { return 1; }
    static constexpr int appBarTitleSize() { return 20; }
    static constexpr int appBarTitleWeight() { return 700; }
    static constexpr int appBarScrolledElevation() { return 1; }  // elevation while content scrolls under the app bar (none at rest)
    // Being static constexpr, these values are identical in both themes; QML reads them through
    // the instance properties.
    static constexpr int buttonPaddingHorizontal() { return 20; }
    static constexpr int buttonPaddingVertical() { return 13; }
    static constexpr int buttonFontSize() { return 15; }
    static constexpr int buttonFontWeight() { return 600; }
    static constexpr int inputPaddingHorizontal() { return 16; }
    static constexpr int inputPaddingVertical() { return 14; }
    static constexpr int inputBorderWidth() { return 1; }
    static constexpr int inputFocusedBorderWidth() { return 2; }
    static constexpr int dividerThickness() { return 1; }

    // A Material text style by its name ("bodyMedium", "titleLarge", ...) in the Inter family; an
    // unknown name gives bodyMedium. Body and display styles are drawn in textColor, the others in
    // onSurface (the same colour in both themes).
    Q_INVOKABLE QFont textStyle(const QString& name) const;
    // Uses the same lookup as textStyle, so an unknown name also falls back to bodyMedium's colour
    // choice.
    Q_INVOKABLE QColor textStyleColor(const QString& name) const;

private:
    // Reported through the dark property; the palette itself does not record which theme it is.
    bool m_dark;
    // Held by value, so the object does not depend on the static palette it was copied from.
    Palette m_palette;
};

// The two themes. It holds no state: each theme is a constant.
class AppTheme : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(pennawick::AppThemeData* lightTheme READ lightTheme CONSTANT)
    Q_PROPERTY(pennawick::AppThemeData* darkTheme READ darkTheme CONSTANT)
    // The colour given to the platform with the title and drawn behind every page.
    Q_PROPERTY(QColor applicationColor READ applicationColor CONSTANT)

public:
    // Creates the one instance on first use; C++ code and create both obtain it here.
    static AppTheme* instance();
    // The factory QML calls for the singleton. Both engine arguments are ignored.
    static AppTheme* create(QQmlEngine*, QJSEngine*);

    // Both return non-owning pointers, because the themes are children of this object.
    AppThemeData* lightTheme() const { return m_light; }
    AppThemeData* darkTheme() const { return m_dark; }
    // true gives the dark theme and false the light one. The same two objects come back on every
    // call, so bindings to their properties stay valid.
    Q_INVOKABLE pennawick::AppThemeData* forDarkMode(bool dark) const { return dark ? m_dark : m_light; }
    // The same value as the dark palette's scaffoldBackground and inputFill, returned whichever
    // brightness is active.
    static QColor applicationColor() { return QColor::fromRgba(0xFF0B1120); }

private:
    // Private, so instance() is the only way to construct it.
    AppTheme();
    // Set in the constructor and owned through Qt parenting; never null once the singleton exists.
    AppThemeData* m_light;
    AppThemeData* m_dark;
};

}  // namespace pennawick
