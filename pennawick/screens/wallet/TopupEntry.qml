import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Pennawick

// One top-up of the wallet page's cash-in history.
Item {
    id: entry
    required property var record
    required property string topupId
    required property double amount
    required property string status
    required property string reference
    required property string paymentUrl
    property UsageController controller
    property AppThemeData theme
    readonly property color statusColor: controller ? controller.statusColor(status) : "transparent"
    readonly property string checkoutLine: controller ? controller.checkoutLine(record) : ""
    readonly property color mutedText: Qt.rgba(theme.textColor.r, theme.textColor.g, theme.textColor.b, 0.7)

    objectName: "topup_" + topupId
    implicitHeight: row.implicitHeight + 16

    RowLayout {
        id: row
        y: 8
        width: parent.width
        spacing: 12

        Rectangle {
            Layout.alignment: Qt.AlignTop
            implicitWidth: 40
            implicitHeight: 40
            radius: 8
            color: Qt.rgba(entry.statusColor.r, entry.statusColor.g, entry.statusColor.b, 0.14)
            MaterialIcon {
                objectName: "statusIcon"
                anchors.centerIn: parent
                name: entry.controller ? entry.controller.statusIcon(entry.record) : ""
                size: 22
                color: entry.statusColor
            }
        }

        ColumnLayout {
            Layout.fillWidth: true
            spacing: 3
            RowLayout {
                spacing: 8
                Label {
                    objectName: "amountText"
                    text: Formats.peso(entry.amount)
                    font.bold: true
                    font.pixelSize: 16
                    color: entry.theme.textColor
                }
                Rectangle {
                    objectName: "statusPill"
                    implicitWidth: pillText.implicitWidth + 16
                    implicitHeight: pillText.implicitHeight + 6
                    radius: height / 2
                    color: Qt.rgba(entry.statusColor.r, entry.statusColor.g, entry.statusColor.b, 0.14)
                    Label {
                        id: pillText
                        objectName: "statusLabel"
                        anchors.centerIn: parent
                        text: entry.controller ? entry.controller.statusLabel(entry.status) : ""
                        font.pixelSize: 12
                        font.weight: Font.DemiBold
                        color: entry.statusColor
                    }
                }
            }
            Label {
                objectName: "createdText"
                text: entry.controller ? entry.controller.createdText(entry.record) : ""
                font.pixelSize: 13
                color: entry.mutedText
            }
            Label {
                objectName: "referenceText"
                Layout.fillWidth: true
                text: "Reference: " + entry.reference
                elide: Text.ElideRight
                maximumLineCount: 1
                font.pixelSize: 13
                color: entry.mutedText
            }
            Label {
                objectName: "checkoutText"
                visible: entry.checkoutLine.length > 0
                text: entry.checkoutLine
                font.pixelSize: 13
                color: entry.mutedText
            }
        }

        ToolButton {
            objectName: "openPaymentButton"
            Layout.alignment: Qt.AlignVCenter
            visible: entry.controller ? entry.controller.showsPaymentLink(entry.record) : false
            ToolTip.visible: hovered
            ToolTip.text: "Open payment link"
            onClicked: entry.controller.openPayment(entry.paymentUrl, entry.topupId)
            contentItem: MaterialIcon { name: "open_in_new"; size: 20; color: entry.theme.primary }
        }
    }
}
