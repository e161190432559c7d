import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Controls.Material.impl as MaterialImpl
import QtQuick.Layouts
import Pennawick

// One voucher button on the grid: the price and profile on the left, validity and expiry on the
// right, on the palette gradient of its position.
Item {
    id: tile

    required property string buttonId
    required property double amount
    required property string profile
    required property double validitySeconds
    required property double expirySeconds
    property int position: 0

    signal tapped()

    objectName: "voucherTile"
    opacity: enabled ? 1 : 0.5

    MaterialImpl.BoxShadow {
        source: box
        anchors.fill: box
        offsetY: 4
        blurRadius: 12
        color: VoucherRules.paletteShadow(tile.position)
    }
    Rectangle {
        id: box
        anchors.fill: parent
        radius: 14
        gradient: Gradient {
            orientation: Gradient.Horizontal
            GradientStop { position: 0; color: VoucherRules.paletteStart(tile.position) }
            GradientStop { position: 1; color: VoucherRules.paletteEnd(tile.position) }
        }
    }
    RowLayout {
        anchors.fill: parent
        anchors.margins: 14
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 2
            Label {
                objectName: "tileAmount"
                text: Formats.pesoWhole(tile.amount)
                color: "white"
                font.pixelSize: 26
                font.weight: Font.Bold
            }
            RowLayout {
                spacing: 4
                Layout.fillWidth: true
                MaterialIcon { name: "account_circle"; size: 14; color: "white" }
                Label {
                    objectName: "tileProfile"
                    Layout.fillWidth: true
                    text: VoucherRules.profileText(tile.profile)
                    color: "white"
                    elide: Text.ElideRight
                    maximumLineCount: 1
                    font.pixelSize: 12
                }
            }
        }
        ColumnLayout {
            spacing: 2
            Label {
                objectName: "tileValidity"
                Layout.alignment: Qt.AlignRight
                text: VoucherRules.formatDuration(tile.validitySeconds)
                color: "white"
                font.pixelSize: 16
                font.weight: Font.DemiBold
            }
            Label {
                objectName: "tileExpiry"
                Layout.alignment: Qt.AlignRight
                text: "EXP " + VoucherRules.formatDuration(tile.expirySeconds)
                color: "white"
                opacity: 0.85
                font.pixelSize: 12
            }
        }
    }
    MouseArea {
        objectName: "tileArea"
        anchors.fill: parent
        enabled: tile.enabled
        cursorShape: Qt.PointingHandCursor
        onClicked: tile.tapped()
    }
}
