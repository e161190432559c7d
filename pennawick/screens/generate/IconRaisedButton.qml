import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Pennawick

// The theme's raised button with an icon before its text; `busy` puts a small spinner in the
// icon's place.
AppRaisedButton {
    id: control

    property string iconName
    property bool busy: false

    contentItem: Row {
        spacing: 8
        Item {
            width: 18
            height: 18
            anchors.verticalCenter: parent.verticalCenter
            MaterialIcon {
                anchors.centerIn: parent
                visible: !control.busy
                name: control.iconName
                size: 18
                color: control.theme.buttonText
                opacity: control.enabled ? 1 : 0.38
            }
            BusyIndicator {
                objectName: "spinner"
                anchors.centerIn: parent
                visible: control.busy
                running: visible
                width: 22
                height: 22
            }
        }
        Text {
            anchors.verticalCenter: parent.verticalCenter
            text: control.text
            font: control.font
            color: control.theme.buttonText
            opacity: control.enabled ? 1 : 0.38
        }
    }
}
