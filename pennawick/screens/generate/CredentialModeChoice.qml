import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Pennawick

// The two-segment choice of how a generated voucher logs in: exactly one segment is selected.
RowLayout {
    id: choice

    // "username" or "usernamePassword".
    property string mode: "usernamePassword"
    readonly property AppThemeData theme: AppTheme.forDarkMode(Material.theme === Material.Dark)

    spacing: 0
    Repeater {
        model: [{ value: "username", text: "Username" }, { value: "usernamePassword", text: "Username+Password" }]
        delegate: Button {
            id: segment
            required property var modelData
            required property int index
            readonly property bool selected: choice.mode === modelData.value
            objectName: "segment_" + modelData.value
            Layout.fillWidth: true
            text: modelData.text
            checkable: true
            checked: selected
            flat: !selected
            highlighted: selected
            font.capitalization: Font.MixedCase
            topInset: 0
            bottomInset: 0
            onClicked: choice.mode = modelData.value
        }
    }
}
