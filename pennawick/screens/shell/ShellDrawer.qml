import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Pennawick

// The medium width's navigation: the five destinations and "Sign out", from the window's left edge.
Drawer {
    id: drawer

    required property AppShellScreen shell

    objectName: "shellDrawer"
    edge: Qt.LeftEdge
    width: 300
    height: shell.height
    interactive: shell.medium && visible
    Overlay.modal: AppModalDim {}
    background: Rectangle { color: shell.theme.cardColor }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0
        RowLayout {
            Layout.fillWidth: true
            Layout.margins: 16
            spacing: 12
            Rectangle {
                width: 40
                height: 40
                radius: 20
                color: shell.theme.primary
                MaterialIcon { anchors.centerIn: parent; name: "confirmation_number"; size: 22; color: "white" }
            }
            Label { text: "Pennawick"; font.bold: true; font.pixelSize: 18; color: shell.theme.textColor }
        }
        Rectangle { Layout.fillWidth: true; height: 1; color: shell.theme.divider }
        ListView {
            objectName: "drawerDestinations"
            Layout.fillWidth: true
            Layout.fillHeight: true
            Layout.topMargin: 8
            clip: true
            model: shell.destinations
            delegate: ItemDelegate {
                id: tile
                required property int index
                required property var modelData
                readonly property bool selected: shell.controller.selectedIndex === index
                objectName: "drawerDestination" + index
                width: ListView.view.width
                height: 52
                highlighted: selected
                background: Rectangle {
                    anchors.fill: parent
                    anchors.leftMargin: 8
                    anchors.rightMargin: 8
                    radius: 12
                    color: tile.selected ? shell.tint : "transparent"
                }
                contentItem: RowLayout {
                    spacing: 16
                    MaterialIcon { name: tile.modelData.icon; size: 22; color: tile.selected ? shell.theme.primary : shell.theme.textColor }
                    Label {
                        Layout.fillWidth: true
                        text: tile.modelData.label
                        font.weight: tile.selected ? Font.Bold : Font.Normal
                        color: tile.selected ? shell.theme.primary : shell.theme.textColor
                    }
                }
                onClicked: {
                    shell.controller.selectDestination(tile.index)
                    drawer.close()
                }
            }
        }
        Rectangle { Layout.fillWidth: true; height: 1; color: shell.theme.divider }
        ItemDelegate {
            objectName: "drawerSignOut"
            Layout.fillWidth: true
            Layout.bottomMargin: 8
            height: 52
            contentItem: RowLayout {
                spacing: 16
                MaterialIcon { name: "logout"; size: 22; color: shell.theme.textColor }
                Label { Layout.fillWidth: true; text: "Sign out"; color: shell.theme.textColor }
            }
            // The drawer stays open: the sign-out removes the shell.
            onClicked: shell.handleSignOut()
        }
    }
}
