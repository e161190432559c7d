import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Pennawick

// Carries one top-up through its payment: opens the payment address in the system browser and
// follows the top-up until the backend records it paid or failed.
Item {
    id: root
    property string paymentUrl
    property string topupId
    readonly property alias controller: controller
    readonly property bool dark: Material.theme === Material.Dark
    readonly property AppThemeData theme: AppTheme.forDarkMode(dark)
    // The page has left the stack (whoever pushed it may act on that).
    signal closed()

    objectName: "paymentWebViewScreen"
    StackView.onRemoved: root.closed()

    PaymentController {
        id: controller
        page: root
        paymentUrl: root.paymentUrl
        topupId: root.topupId
    }
    Component.onCompleted: controller.start()

    Rectangle {
        anchors.fill: parent
        color: root.theme.scaffoldBackground
    }

    Rectangle {
        id: bar
        objectName: "paymentAppBar"
        width: parent.width
        height: 56
        color: root.theme.appBarBackground
        RowLayout {
            anchors.fill: parent
            anchors.leftMargin: 4
            spacing: 4
            ToolButton {
                objectName: "backButton"
                onClicked: AppNavigation.pop()
                contentItem: MaterialIcon { name: "arrow_back"; color: root.theme.appBarForeground }
            }
            Label {
                Layout.fillWidth: true
                text: "Wallet Cash In"
                font.pixelSize: root.theme.appBarTitleSize
                font.weight: root.theme.appBarTitleWeight
                color: root.theme.appBarForeground
            }
        }
    }

    Flickable {
        anchors.top: bar.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        contentWidth: width
        contentHeight: Math.max(height, status.implicitHeight + 48)
        clip: true

        ColumnLayout {
            id: status
            objectName: "paymentStatus"
            width: Math.min(420, parent.width - 48)
            x: Math.round((parent.width - width) / 2)
            y: Math.max(24, Math.round((parent.height - implicitHeight) / 2))
            spacing: 12

            MaterialIcon {
                objectName: "statusIcon"
                Layout.alignment: Qt.AlignHCenter
                name: controller.icon
                size: 54
                color: controller.view === "paid" ? controller.paidColor
                     : controller.view === "failed" ? root.theme.error : root.theme.primary
            }
            Label {
                objectName: "headline"
                Layout.fillWidth: true
                horizontalAlignment: Text.AlignHCenter
                text: controller.headline
                wrapMode: Text.WordWrap
                font.pixelSize: 22
                font.bold: true
                color: root.theme.textColor
            }
            Label {
                objectName: "detail"
                Layout.fillWidth: true
                horizontalAlignment: Text.AlignHCenter
                text: controller.detail
                wrapMode: Text.WordWrap
                color: Qt.rgba(root.theme.textColor.r, root.theme.textColor.g, root.theme.textColor.b, 0.7)
            }
            Label {
                objectName: "errorLine"
                visible: controller.errorText.length > 0
                Layout.fillWidth: true
                horizontalAlignment: Text.AlignHCenter
                text: controller.errorText
                wrapMode: Text.WordWrap
                font.bold: true
                color: root.theme.error
            }
            AppRaisedButton {
                objectName: controller.paid ? "backToWalletButton" : "openLinkButton"
                Layout.alignment: Qt.AlignHCenter
                Layout.topMargin: 8
                text: controller.paid ? "Back to Wallet" : "Open Payment Link"
                icon.width: 0
                onClicked: controller.paid ? AppNavigation.pop() : controller.openExternally()
                contentItem: RowLayout {
                    spacing: 8
                    MaterialIcon {
                        name: controller.paid ? "account_balance_wallet" : "open_in_new"
                        size: 20
                        color: root.theme.buttonText
                    }
                    Label {
                        text: controller.paid ? "Back to Wallet" : "Open Payment Link"
                        font.pixelSize: root.theme.buttonFontSize
                        font.weight: root.theme.buttonFontWeight
                        color: root.theme.buttonText
                    }
                }
            }
        }
    }
}
