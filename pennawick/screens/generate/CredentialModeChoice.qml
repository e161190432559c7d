import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Pennawick

// The two-segment choice of how a generated voucher logs in: exactly one segment is selected.
Rectangle {
    id: choice

    // "username" or "usernamePassword".
    property string mode: "usernamePassword"
    readonly property AppThemeData theme: AppTheme.forDarkMode(Material.theme === Material.Dark)

    implicitHeight: 44
    radius: 22
    color: "transparent"
    border.color: theme.primary
    border.width: 1

    RowLayout {
        anchors.fill: parent
        anchors.margins: 3
        spacing: 3
        Repeater {
            model: [{ value: "username", text: "Username" }, { value: "usernamePassword", text: "Username+Password" }]
            delegate: AbstractButton {
                id: segment
                required property var modelData
                readonly property bool selected: choice.mode === modelData.value
                objectName: "segment_" + modelData.value
                Layout.fillWidth: true
                Layout.fillHeight: true
                Layout.preferredWidth: 1
                checkable: true
                checked: selected
                background: Rectangle {
                    radius: height / 2
                    color: segment.selected ? choice.theme.primary
                                            : segment.hovered ? Qt.rgba(choice.theme.primary.r, choice.theme.primary.g,
                                                                        choice.theme.primary.b, 0.08) : "transparent"
                }
                contentItem: Item {
                    implicitWidth: 120
                    implicitHeight: 24
                    Row {
                    anchors.centerIn: parent
                    spacing: 6
                    MaterialIcon {
                        visible: segment.selected
                        anchors.verticalCenter: parent.verticalCenter
                        name: "check"
                        size: 16
                        color: choice.theme.onPrimary
                    }
                    Text {
                        objectName: "segmentText"
                        anchors.verticalCenter: parent.verticalCenter
                        // In a narrow segment the text gets smaller rather than run into its edge.
                        width: Math.min(implicitWidth, Math.max(0, segment.availableWidth - 16
                                                                   - (segment.selected ? 16 + 6 : 0)))
                        fontSizeMode: Text.HorizontalFit
                        minimumPixelSize: 10
                        elide: Text.ElideRight
                        text: segment.modelData.text
                        font.family: choice.theme.fontFamily
                        font.pixelSize: 14
                        font.weight: Font.DemiBold
                        color: segment.selected ? choice.theme.onPrimary : choice.theme.textColor
                    }
                    }
                }
                onClicked: choice.mode = modelData.value
            }
        }
    }
}
