import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Pennawick

// The theme's raised button: flat (no elevation), corner radius 8, the theme's button colours.
Button {
    id: control

    readonly property AppThemeData theme: AppTheme.forDarkMode(Material.theme === Material.Dark)

    leftPadding: theme.buttonPaddingHorizontal
    rightPadding: theme.buttonPaddingHorizontal
    topPadding: theme.buttonPaddingVertical
    bottomPadding: theme.buttonPaddingVertical
    topInset: 0
    bottomInset: 0
    font.family: theme.fontFamily
    font.pixelSize: theme.buttonFontSize
    font.weight: theme.buttonFontWeight
    font.capitalization: Font.MixedCase
    Material.elevation: 0

    contentItem: Text {
        objectName: "label"
        text: control.text
        font: control.font
        color: control.theme.buttonText
        opacity: control.enabled ? 1 : 0.38
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        elide: Text.ElideRight
    }

    background: Rectangle {
        objectName: "background"
        implicitWidth: 64
        radius: control.theme.cornerRadius
        color: control.enabled ? control.theme.buttonBackground
                               : Qt.rgba(control.theme.textColor.r, control.theme.textColor.g,
                                         control.theme.textColor.b, 0.12)

        // Hover and press feedback over the fill.
        Rectangle {
            anchors.fill: parent
            radius: parent.radius
            color: control.theme.buttonText
            opacity: control.down ? 0.16 : control.hovered ? 0.08 : 0
        }
    }
}
