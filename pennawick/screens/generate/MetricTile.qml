import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Pennawick

// One summary figure: the icon in a tinted square, the value large above its one-line label.
StandardCard {
    id: tile

    property string icon
    property string label
    property string value
    readonly property AppThemeData theme: AppTheme.forDarkMode(Material.theme === Material.Dark)

    RowLayout {
        width: parent.width
        spacing: 12
        Rectangle {
            Layout.preferredWidth: 44
            Layout.preferredHeight: 44
            radius: 10
            color: Qt.rgba(tile.theme.primary.r, tile.theme.primary.g, tile.theme.primary.b, 0.15)
            MaterialIcon { anchors.centerIn: parent; name: tile.icon; color: tile.theme.primary }
        }
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 0
            Label {
                objectName: "value"
                text: tile.value
                font.pixelSize: 24
                font.weight: Font.Bold
            }
            Label {
                Layout.fillWidth: true
                text: tile.label
                elide: Text.ElideRight
                maximumLineCount: 1
                opacity: 0.7
            }
        }
    }
}
