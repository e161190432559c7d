import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import QtQuick.Controls.Material.impl as MaterialImpl
import Pennawick

// One notice, placed by AppNotification in the window's overlay at its stacking slot. Only the close
// icon reacts to taps; the rest of the box just keeps taps from the page below.
Item {
    id: notice

    required property var entryId
    required property string message
    required property int noticeVariant
    property int slot: 0
    // The overlay of the window this notice was put in; AppNotification moves it there.
    readonly property Item windowOverlay: Overlay.overlay

    objectName: "appNotification"
    width: AppNotification.boxWidth(parent ? parent.width : 0)
    height: content.implicitHeight + 24
    x: parent ? parent.width - width - 18 : 0
    y: parent ? parent.height - height - AppNotification.bottomOffset(slot) : 0

    readonly property color boxColor: AppNotification.color(noticeVariant)
    readonly property string iconName: AppNotification.icon(noticeVariant)

    MaterialImpl.BoxShadow {
        anchors.fill: box
        source: box
        offsetY: 4
        blurRadius: 16
        color: Qt.rgba(0, 0, 0, 0.22)
    }

    Rectangle {
        id: box
        objectName: "box"
        anchors.fill: parent
        radius: 12
        color: notice.boxColor
    }

    MouseArea {
        anchors.fill: parent
        acceptedButtons: Qt.AllButtons
    }

    RowLayout {
        id: content
        anchors.fill: parent
        anchors.leftMargin: 14
        anchors.rightMargin: 8
        anchors.topMargin: 12
        anchors.bottomMargin: 12
        spacing: 10

        AppIcon {
            objectName: "icon"
            name: notice.iconName
            color: "white"
            size: 22
            Layout.alignment: Qt.AlignVCenter
        }

        Text {
            objectName: "message"
            text: notice.message
            color: "white"
            font.family: AppTheme.lightTheme.fontFamily
            font.pixelSize: 14
            font.weight: Font.Bold
            wrapMode: Text.Wrap
            textFormat: Text.PlainText
            Layout.fillWidth: true
            Layout.alignment: Qt.AlignVCenter
        }

        Item {
            objectName: "closeButton"
            implicitWidth: 28
            implicitHeight: 28
            Layout.alignment: Qt.AlignVCenter

            Rectangle {
                anchors.fill: parent
                radius: width / 2
                color: "white"
                opacity: closeArea.pressed ? 0.24 : closeArea.containsMouse ? 0.12 : 0
            }
            AppIcon {
                anchors.centerIn: parent
                name: "close"
                color: "white"
                size: 18
            }
            MouseArea {
                id: closeArea
                anchors.fill: parent
                hoverEnabled: true
                cursorShape: Qt.PointingHandCursor
                onClicked: AppNotification.dismiss(notice.entryId)
            }
        }
    }
}
