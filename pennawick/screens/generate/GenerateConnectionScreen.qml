import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Pennawick

// One connection's voucher page: binds the connection and checks its router at open, shows the
// online state, and turns a tap on a voucher button into a voucher on the router.
PushedPage {
    id: page

    required property string connectionId
    readonly property alias controller: controller
    readonly property alias grid: grid
    readonly property alias progressDialog: progress
    readonly property alias voucherDialog: voucherDialog
    readonly property alias voucherDismissGuard: dismissGuard

    objectName: "generateConnectionScreen"
    title: controller.title
    subtitle: controller.addressLine

    GenerateConnectionController {
        id: controller
        page: page
        connectionId: page.connectionId
        onVoucherGenerated: voucherDialog.open()
    }

    // Once, after the first frame.
    Timer {
        interval: 0
        running: true
        onTriggered: controller.start()
    }

    // The result dialog's first half second.
    Timer {
        id: dismissGuard
        interval: 500
    }

    function openSettings() { AppNavigation.push(settingsPage, {}) }

    Component {
        id: settingsPage
        SettingsScreen {}
    }
    Component {
        id: profilesPage
        HotspotUserProfilesScreen {}
    }

    titleAccessory: Rectangle {
        objectName: "statusPill"
        readonly property color tint: controller.online ? "#16A34A" : "#DC2626"
        implicitWidth: pillText.implicitWidth + 20
        implicitHeight: 24
        radius: 12
        color: Qt.rgba(tint.r, tint.g, tint.b, 0.15)
        border.color: tint
        border.width: 1
        Label {
            id: pillText
            objectName: "statusText"
            anchors.centerIn: parent
            text: controller.online ? "Online" : "Offline"
            color: parent.tint
            font.pixelSize: 12
            font.weight: Font.DemiBold
        }
    }

    actions: [
        ToolButton {
            objectName: "settingsAction"
            ToolTip.text: "Settings"
            ToolTip.visible: hovered
            contentItem: MaterialIcon { name: "settings"; color: page.theme.appBarForeground }
            onClicked: page.openSettings()
        },
        ToolButton {
            objectName: "profilesAction"
            ToolTip.text: "Profiles"
            ToolTip.visible: hovered
            contentItem: MaterialIcon { name: "badge"; color: page.theme.appBarForeground }
            onClicked: AppNavigation.push(profilesPage, {})
        }
    ]

    Flickable {
        id: view
        anchors.fill: parent
        contentHeight: column.height + 32
        clip: true

        Column {
            id: column
            width: view.width
            spacing: 16
            bottomPadding: 16

            Rectangle {
                objectName: "connectingBanner"
                visible: controller.connecting
                width: parent.width
                height: 44
                color: "#F59E0B"
                Row {
                    anchors.centerIn: parent
                    spacing: 10
                    BusyIndicator { width: 22; height: 22; running: parent.parent.visible; anchors.verticalCenter: parent.verticalCenter }
                    Label { text: "Connecting to MikroTik..."; color: "#1F1300"; anchors.verticalCenter: parent.verticalCenter }
                }
            }
            Rectangle {
                id: unreachableBanner
                objectName: "unreachableBanner"
                readonly property color tint: controller.hostMissing ? "#EA580C" : "#DC2626"
                visible: controller.unreachable
                width: parent.width
                height: 44
                color: Qt.rgba(tint.r, tint.g, tint.b, 0.15)
                Row {
                    anchors.centerIn: parent
                    spacing: 10
                    MaterialIcon {
                        anchors.verticalCenter: parent.verticalCenter
                        name: controller.hostMissing ? "info" : "wifi_off"
                        color: unreachableBanner.tint
                    }
                    Label {
                        objectName: "unreachableText"
                        anchors.verticalCenter: parent.verticalCenter
                        text: controller.bannerText
                        color: unreachableBanner.tint
                        font.weight: Font.DemiBold
                    }
                }
            }

            Item {
                visible: !controller.bound
                width: parent.width
                height: 160
            }
            Item {
                visible: controller.bound && !controller.unreachable
                width: parent.width
                height: 1
            }

            StandardCard {
                objectName: "noButtonsCard"
                visible: controller.bound && controller.buttons.count === 0
                x: 16
                width: parent.width - 32
                padding: 28
                ColumnLayout {
                    width: parent.width
                    spacing: 8
                    MaterialIcon { Layout.alignment: Qt.AlignHCenter; name: "grid_view"; size: 44; color: page.theme.primary }
                    Label {
                        Layout.alignment: Qt.AlignHCenter
                        text: "No voucher buttons yet"
                        font.pixelSize: 18
                        font.weight: Font.DemiBold
                    }
                    Label {
                        Layout.alignment: Qt.AlignHCenter
                        text: "Create voucher buttons for this connection."
                        opacity: 0.7
                    }
                    AppRaisedButton {
                        objectName: "addButtonsButton"
                        Layout.alignment: Qt.AlignHCenter
                        Layout.topMargin: 8
                        text: "Add Buttons"
                        onClicked: page.openSettings()
                    }
                }
            }

            Grid {
                id: grid
                objectName: "voucherGrid"
                readonly property real gap: 12
                readonly property real tileWidth: (width - gap * (columns - 1)) / columns
                visible: controller.bound && controller.buttons.count > 0
                x: 16
                width: parent.width - 32
                columns: VoucherRules.columnsForWidth(width)
                spacing: gap

                Repeater {
                    model: controller.buttons
                    delegate: VoucherTile {
                        required property int index
                        width: grid.tileWidth
                        height: grid.tileWidth / 2.2
                        position: index
                        enabled: controller.tilesEnabled
                        onTapped: {
                            page.forceActiveFocus()
                            controller.generate(buttonId)
                        }
                    }
                }
            }
        }
    }

    Popup {
        id: progress
        objectName: "progressDialog"
        anchors.centerIn: Overlay.overlay
        Material.theme: page.Material.theme
        Material.accent: page.Material.accent
        modal: true
        Overlay.modal: AppModalDim {}
        closePolicy: Popup.NoAutoClose
        visible: controller.progressShown
        padding: 24
        // Always running: the popup hides it. Bound to the popup's visibility, the style's ring
        // stays hidden on every showing after the first and the box shows no spinner.
        contentItem: BusyIndicator { objectName: "progressSpinner"; running: true }
    }

    Dialog {
        id: voucherDialog
        objectName: "voucherDialog"
        anchors.centerIn: Overlay.overlay
        Material.theme: page.Material.theme
        Material.accent: page.Material.accent
        modal: true
        Overlay.modal: AppModalDim {}
        width: Math.min(420, parent ? parent.width - 32 : 420)
        title: "Voucher Generated"
        // A second tap of a double tap lands outside the dialog that the first one opened: a press
        // within its first half second (or one that began before it showed) does not dismiss it.
        closePolicy: dismissGuard.running ? Popup.CloseOnEscape : Popup.CloseOnEscape | Popup.CloseOnPressOutside
        onAboutToShow: dismissGuard.restart()
        onClosed: controller.resultClosed()

        ColumnLayout {
            width: parent.width
            spacing: 16
            MaterialIcon { Layout.alignment: Qt.AlignHCenter; name: "confirmation_number"; size: 40; color: page.theme.primary }
            Rectangle {
                Layout.fillWidth: true
                Layout.preferredHeight: 64
                radius: 12
                gradient: Gradient {
                    orientation: Gradient.Horizontal
                    GradientStop { position: 0; color: "#2563EB" }
                    GradientStop { position: 1; color: "#06B6D4" }
                }
                TextEdit {
                    objectName: "voucherCode"
                    anchors.centerIn: parent
                    readOnly: true
                    selectByMouse: true
                    text: controller.voucherCode
                    color: "white"
                    font.pixelSize: 28
                    font.weight: Font.Bold
                    font.letterSpacing: 4
                }
            }
            RowLayout {
                Layout.fillWidth: true
                VoucherDetail { Layout.fillWidth: true; Layout.preferredWidth: 1; label: "AMOUNT"; value: controller.voucherAmount }
                VoucherDetail { Layout.fillWidth: true; Layout.preferredWidth: 1; label: "LIMIT"; value: controller.voucherLimit }
                VoucherDetail { Layout.fillWidth: true; Layout.preferredWidth: 1; label: "EXPIRY"; value: controller.voucherExpiry }
            }
        }
        footer: AppDialogButtonBox {
            Button {
                objectName: "copyButton"
                text: "Copy"
                flat: true
                font.capitalization: Font.MixedCase
                onClicked: controller.copyVoucher()
            }
            AppRaisedButton {
                objectName: "doneButton"
                text: "Done"
                onClicked: voucherDialog.close()
            }
        }
    }
}
