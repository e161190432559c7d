import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Pennawick

// The profile sheet: the user as it was when the sheet opened, and "Sign Out". Closes when dragged
// down or tapped outside.
Drawer {
    id: sheet

    property string shownName
    property string email
    property string photo
    readonly property bool dark: Material.theme === Material.Dark

    function openFor(name, mail, picture) {
        shownName = name
        email = mail
        photo = picture
        open()
    }

    objectName: "profileSheet"
    edge: Qt.BottomEdge
    width: parent ? parent.width : 400
    height: column.implicitHeight + 40
    modal: true
    Overlay.modal: AppModalDim {}
    // Closed, it leaves the window's bottom edge to the page; open, it can be dragged down.
    interactive: visible
    background: Rectangle {
        color: sheet.dark ? "#172033" : "#ffffff"
        radius: 20
        Rectangle { anchors.bottom: parent.bottom; width: parent.width; height: 20; color: parent.color }
    }

    ColumnLayout {
        id: column
        anchors.horizontalCenter: parent.horizontalCenter
        y: 12
        // The button spans the sheet, which spans the window.
        width: sheet.width - 48
        spacing: 12

        Rectangle {
            objectName: "dragHandle"
            Layout.alignment: Qt.AlignHCenter
            width: 40
            height: 4
            radius: 2
            color: sheet.dark ? "#475569" : "#CBD5E1"
        }
        UserAvatar {
            Layout.alignment: Qt.AlignHCenter
            Layout.topMargin: 8
            size: 72
            photo: sheet.photo
        }
        Label {
            objectName: "sheetName"
            Layout.alignment: Qt.AlignHCenter
            text: sheet.shownName
            font.bold: true
            font.pixelSize: 18
        }
        Label {
            objectName: "sheetEmail"
            Layout.alignment: Qt.AlignHCenter
            visible: sheet.email !== ""
            text: sheet.email
            opacity: 0.7
        }
        Button {
            objectName: "signOutButton"
            Layout.fillWidth: true
            Layout.topMargin: 8
            flat: true
            Material.foreground: "#DC2626"
            icon.source: ""
            contentItem: RowLayout {
                spacing: 8
                Item { Layout.fillWidth: true }
                MaterialIcon { name: "logout"; size: 20; color: "#DC2626" }
                Label { text: "Sign Out"; color: "#DC2626"; font.bold: true }
                Item { Layout.fillWidth: true }
            }
            background: Rectangle {
                implicitHeight: 44
                radius: 10
                color: "transparent"
                border.color: "#DC2626"
                border.width: 1
            }
            onClicked: {
                sheet.close()
                SessionActions.signOut()
            }
        }
    }
}
