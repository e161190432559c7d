import QtQuick
import QtQuick.Controls.Material
import Pennawick

// Puts one of the two themes on everything inside: the Material style's brightness and colours for
// the controls, and the page background behind them.
Rectangle {
    id: scope

    property bool darkMode: false
    readonly property AppThemeData theme: AppTheme.forDarkMode(darkMode)

    color: theme.scaffoldBackground
    Material.theme: theme.dark ? Material.Dark : Material.Light
    Material.primary: theme.primary
    Material.accent: theme.primary
    Material.background: theme.scaffoldBackground
    Material.foreground: theme.textColor
}
