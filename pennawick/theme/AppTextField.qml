import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Pennawick

// The theme's input field: always filled, an outlined border (1 wide, 2 wide in the focus colour
// while focused) with corner radius 8, and a label that floats above the field once it has content
// or focus.
TextField {
    id: control

    property string label
    readonly property AppThemeData theme: AppTheme.forDarkMode(Material.theme === Material.Dark)
    readonly property bool labelFloats: activeFocus || length > 0 || preeditText.length > 0

    leftPadding: theme.inputPaddingHorizontal
    rightPadding: theme.inputPaddingHorizontal
    topPadding: theme.inputPaddingVertical
    bottomPadding: theme.inputPaddingVertical
    topInset: 0
    bottomInset: 0
    font: theme.textStyle("bodyLarge")
    color: theme.textColor
    placeholderTextColor: Qt.rgba(theme.textColor.r, theme.textColor.g, theme.textColor.b, 0.6)
    verticalAlignment: TextInput.AlignVCenter

    background: Rectangle {
        objectName: "background"
        implicitWidth: 200
        implicitHeight: control.font.pixelSize * 1.5 + control.topPadding + control.bottomPadding
        radius: control.theme.cornerRadius
        color: control.theme.inputFill
        border.width: control.activeFocus ? control.theme.inputFocusedBorderWidth : control.theme.inputBorderWidth
        border.color: control.activeFocus ? control.theme.inputFocusedBorder : control.theme.inputBorder
    }

    Rectangle {
        // Covers the border behind the floated label.
        visible: control.labelFloats && control.label.length > 0
        x: floatingLabel.x - 4
        y: floatingLabel.y
        width: floatingLabel.width + 8
        height: floatingLabel.height
        color: control.theme.inputFill
    }

    // 0 inside the field, 1 floated. Size and place both follow this one value, so however an
    // animation is cut short or held up the label is never full-size on the edge or small inside.
    property real floatAmount: labelFloats ? 1 : 0
    Behavior on floatAmount { NumberAnimation { duration: 150; easing.type: Easing.OutCubic } }

    Text {
        id: floatingLabel
        objectName: "label"
        visible: control.label.length > 0
        text: control.label
        x: control.leftPadding
        // A label longer than the field is cut short, not drawn under what follows the field.
        width: Math.min(implicitWidth, Math.max(0, control.width - x - control.rightPadding))
        elide: Text.ElideRight
        readonly property real insideY: (control.height - height) / 2
        y: insideY + (-height / 2 - insideY) * control.floatAmount
        font.family: control.theme.fontFamily
        font.pixelSize: control.font.pixelSize + (12 - control.font.pixelSize) * control.floatAmount
        color: control.activeFocus ? control.theme.inputFocusedBorder
                                   : Qt.rgba(control.theme.textColor.r, control.theme.textColor.g,
                                             control.theme.textColor.b, 0.7)
    }
}
