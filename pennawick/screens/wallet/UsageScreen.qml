import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Pennawick

// The Wallet destination, until its page is built.
Item {
    id: page
    // Raised by the shell each time Wallet is selected: refresh the wallet and usage.
    property int refreshToken: 0
    objectName: "usageScreen"

    Flickable {
        id: view
        anchors.fill: parent
        topMargin: SharedAppBarRules.expandedHeight
        contentHeight: placeholder.height + 48
        Label {
            id: placeholder
            x: 24
            y: 24
            text: "Wallet"
            font.pixelSize: 24
            font.bold: true
        }
    }
    SharedAppBar { flickable: view }
}
