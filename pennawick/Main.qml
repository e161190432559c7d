import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material

ApplicationWindow {
    id: window
    objectName: "mainWindow"
    title: "pennawick"
    x: 10
    y: 10
    width: 1280
    height: 720
    visible: true

    StackView {
        id: stack
        objectName: "rootStack"
        anchors.fill: parent
        initialItem: Page {
            objectName: "rootPage"
            Label {
                objectName: "rootTitle"
                anchors.centerIn: parent
                text: "Pennawick"
                font.pixelSize: 32
            }
        }
    }
}
