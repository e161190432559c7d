import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Pennawick

// The Dashboard destination, until its page is built.
Item {
    id: page
    // Raised by the shell each time Dashboard is selected: reload.
    property int refreshToken: 0
    objectName: "dashboardScreen"

    Flickable {
        id: view
        anchors.fill: parent
        topMargin: SharedAppBarRules.expandedHeight
        contentHeight: placeholder.height + 48
        Label {
            id: placeholder
            x: 24
            y: 24
            text: "Dashboard"
            font.pixelSize: 24
            font.bold: true
        }
    }
    SharedAppBar { flickable: view }
}
