import QtQuick
import QtQuick.Controls.Material
import Pennawick

// The theme's divider: one pixel in the divider colour.
Rectangle {
    readonly property AppThemeData theme: AppTheme.forDarkMode(Material.theme === Material.Dark)

    implicitHeight: theme.dividerThickness
    color: theme.divider
}
