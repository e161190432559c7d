import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Pennawick

// The Vendos destination, until its page is built.
Item {
    id: page

    objectName: "vendosScreen"

    Flickable {
        id: view
        anchors.fill: parent
        topMargin: SharedAppBarRules.expandedHeight
        contentHeight: placeholder.height + 48
        Label {
            id: placeholder
            x: 24
            y: 24
            text: "Vendos"
            font.pixelSize: 24
            font.bold: true
        }
    }
    SharedAppBar { flickable: view }
}
