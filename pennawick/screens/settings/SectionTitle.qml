import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Pennawick

// A section heading with its icon on a blue-to-cyan tile.
RowLayout {
    id: title
    property string text
    property string icon
    spacing: 10
    Rectangle {
        Layout.preferredWidth: 32
        Layout.preferredHeight: 32
        radius: 8
        gradient: Gradient {
            orientation: Gradient.Horizontal
            GradientStop { position: 0; color: "#2563EB" }
            GradientStop { position: 1; color: "#06B6D4" }
        }
        MaterialIcon { anchors.centerIn: parent; name: title.icon; size: 18; color: "white" }
    }
    Label {
        text: title.text
        font.pixelSize: 17
        font.weight: Font.Bold
    }
}
