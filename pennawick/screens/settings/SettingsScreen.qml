import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Pennawick

// The bound connection's settings: how voucher codes are formed, how the router is reached, how a
// voucher logs in, and the connection's voucher buttons.
PushedPage {
    id: page

    readonly property alias controller: controller
    readonly property alias buttonDialog: buttonDialog
    readonly property alias deleteDialog: deleteConfirm
    readonly property alias prefixField: prefixField
    readonly property alias codeLengthField: codeLengthField
    readonly property alias addressField: addressField
    readonly property alias portField: portField
    readonly property alias usernameField: usernameField
    readonly property alias passwordField: passwordField
    readonly property alias modeChoice: modeChoice
    property string pendingDeleteId

    objectName: "settingsScreen"
    title: "Connection Settings"

    SettingsController {
        id: controller
        page: page
        onButtonDialogReady: buttonDialog.open()
        onButtonDialogDone: buttonDialog.close()
    }

    function fields() {
        return [prefixField.text, codeLengthField.text, addressField.text, portField.text, usernameField.text,
                passwordField.text, modeChoice.mode]
    }
    function save() {
        const f = fields()
        controller.save(f[0], f[1], f[2], f[3], f[4], f[5], f[6])
    }
    function test() {
        page.forceActiveFocus()
        const f = fields()
        controller.test(f[0], f[1], f[2], f[3], f[4], f[5], f[6])
    }
    function confirmDelete(buttonId) {
        page.pendingDeleteId = buttonId
        deleteConfirm.open()
    }

    actions: [
        ToolButton {
            objectName: "saveAction"
            visible: controller.hasConnection
            enabled: !controller.saving
            contentItem: Item {
                implicitWidth: 48
                implicitHeight: 24
                Label {
                    anchors.centerIn: parent
                    visible: !controller.saving
                    text: "Save"
                    color: page.theme.appBarForeground
                    font.weight: Font.DemiBold
                }
                BusyIndicator { anchors.centerIn: parent; visible: controller.saving; running: visible; width: 22; height: 22 }
            }
            onClicked: page.save()
        }
    ]

    Label {
        objectName: "noConnection"
        visible: !controller.hasConnection
        anchors.centerIn: parent
        text: "Select a MikroTik connection first."
    }

    Flickable {
        id: view
        objectName: "settingsView"
        visible: controller.hasConnection
        anchors.fill: parent
        contentHeight: form.implicitHeight + 48
        clip: true

        ColumnLayout {
            id: form
            x: 20
            y: 20
            width: Math.min(view.width - 40, 720)
            spacing: 14

            SectionTitle { text: "Voucher Code"; icon: "qr_code" }
            AppTextField {
                id: prefixField
                objectName: "prefixField"
                Layout.fillWidth: true
                label: "Code Prefix"
                text: controller.prefix
                placeholderText: activeFocus ? "e.g. WIFI" : ""
                inputMethodHints: Qt.ImhUppercaseOnly
            }
            HelperText { text: "Optional, max 5 characters" }
            AppTextField {
                id: codeLengthField
                objectName: "codeLengthField"
                Layout.fillWidth: true
                label: "Code Length"
                text: controller.codeLengthText
                placeholderText: activeFocus ? "5-7" : ""
                inputMethodHints: Qt.ImhDigitsOnly
            }
            HelperText { text: "Between 5 and 7 characters" }

            SectionTitle { Layout.topMargin: 10; text: "MikroTik Connection"; icon: "router" }
            AppTextField {
                id: addressField
                objectName: "addressField"
                Layout.fillWidth: true
                label: "IP Address / Host"
                text: controller.address
                placeholderText: activeFocus ? "10.0.0.1" : ""
            }
            AppTextField {
                id: portField
                objectName: "portField"
                Layout.fillWidth: true
                label: "API Port"
                text: controller.portText
                placeholderText: activeFocus ? "8728" : ""
                inputMethodHints: Qt.ImhDigitsOnly
            }
            AppTextField {
                id: usernameField
                objectName: "usernameField"
                Layout.fillWidth: true
                label: "Username"
                text: controller.username
                placeholderText: activeFocus ? "admin" : ""
            }
            AppTextField {
                id: passwordField
                objectName: "passwordField"
                Layout.fillWidth: true
                label: "Password"
                text: controller.password
                echoMode: TextInput.Password
                passwordCharacter: "\u2022"
            }
            Label { text: "Generated Voucher Login"; font.weight: Font.DemiBold }
            CredentialModeChoice {
                id: modeChoice
                Layout.fillWidth: true
                mode: controller.credentialMode
            }
            RowLayout {
                Layout.fillWidth: true
                spacing: 12
                Rectangle {
                    objectName: "statusBox"
                    readonly property color tint: controller.connected ? "#16A34A" : "#DC2626"
                    Layout.fillWidth: true
                    Layout.preferredHeight: 44
                    radius: 8
                    color: Qt.rgba(tint.r, tint.g, tint.b, 0.12)
                    border.color: tint
                    Label {
                        objectName: "statusText"
                        anchors.verticalCenter: parent.verticalCenter
                        x: 12
                        text: controller.statusText
                        color: parent.tint
                        font.weight: Font.DemiBold
                    }
                }
                Button {
                    objectName: "testButton"
                    enabled: !controller.testing
                    flat: true
                    font.capitalization: Font.MixedCase
                    background: Rectangle {
                        implicitWidth: 88
                        implicitHeight: 44
                        radius: 8
                        color: "transparent"
                        border.color: page.theme.primary
                        border.width: 1
                    }
                    contentItem: Item {
                        implicitWidth: 60
                        implicitHeight: 24
                        Label {
                            anchors.centerIn: parent
                            visible: !controller.testing
                            text: "Test"
                            color: page.theme.primary
                            font.weight: Font.DemiBold
                        }
                        BusyIndicator { anchors.centerIn: parent; visible: controller.testing; running: visible; width: 22; height: 22 }
                    }
                    onClicked: page.test()
                }
            }

            SectionTitle { Layout.topMargin: 10; text: "Voucher Buttons"; icon: "grid_view" }
            Repeater {
                model: controller.buttons
                delegate: StandardCard {
                    id: card
                    required property string buttonId
                    required property double amount
                    required property double validitySeconds
                    required property double expirySeconds
                    required property string profile
                    required property double order
                    objectName: "buttonCard"
                    Layout.fillWidth: true
                    Layout.bottomMargin: -4
                    RowLayout {
                        width: parent.width
                        spacing: 14
                        Rectangle {
                            objectName: "swatch"
                            readonly property color startColor: VoucherRules.paletteStart(card.order)
                            Layout.preferredWidth: 84
                            Layout.preferredHeight: 52
                            radius: 10
                            gradient: Gradient {
                                orientation: Gradient.Horizontal
                                GradientStop { position: 0; color: VoucherRules.paletteStart(card.order) }
                                GradientStop { position: 1; color: VoucherRules.paletteEnd(card.order) }
                            }
                            Label {
                                objectName: "buttonAmount"
                                anchors.centerIn: parent
                                text: Formats.phpWhole(card.amount)
                                color: "white"
                                font.weight: Font.Bold
                            }
                        }
                        ColumnLayout {
                            Layout.fillWidth: true
                            spacing: 2
                            Label {
                                objectName: "buttonValidity"
                                text: "Validity " + VoucherRules.formatDuration(card.validitySeconds)
                                font.weight: Font.DemiBold
                            }
                            Label {
                                objectName: "buttonExpiry"
                                Layout.fillWidth: true
                                // A narrow card takes the profile onto a second line.
                                wrapMode: Text.WordWrap
                                maximumLineCount: 2
                                elide: Text.ElideRight
                                text: "Expiry " + VoucherRules.formatDuration(card.expirySeconds) + " - Profile " + card.profile
                                opacity: 0.7
                            }
                        }
                        ToolButton {
                            objectName: "editButton"
                            contentItem: MaterialIcon { name: "edit"; size: 20; color: page.theme.textColor }
                            onClicked: controller.openButtonDialog(card.buttonId)
                        }
                        ToolButton {
                            objectName: "deleteButton"
                            contentItem: MaterialIcon { name: "delete"; size: 20; color: page.theme.error }
                            onClicked: page.confirmDelete(card.buttonId)
                        }
                    }
                }
            }
            StandardCard {
                objectName: "addButtonCard"
                Layout.fillWidth: true
                tappable: true
                onTapped: controller.openButtonDialog("")
                RowLayout {
                    width: parent.width
                    spacing: 10
                    Item { Layout.fillWidth: true }
                    MaterialIcon { name: "add_circle"; color: page.theme.primary }
                    Label { text: "Add Voucher Button"; color: page.theme.primary; font.weight: Font.DemiBold }
                    Item { Layout.fillWidth: true }
                }
            }
        }
    }

    VoucherButtonDialog {
        id: buttonDialog
        controller: page.controller
    }

    Dialog {
        id: deleteConfirm
        objectName: "deleteButtonConfirm"
        anchors.centerIn: Overlay.overlay
        Material.theme: page.Material.theme
        Material.accent: page.Material.accent
        width: Math.min(400, parent ? parent.width - 32 : 400)
        modal: true
        Overlay.modal: AppModalDim {}
        title: "Delete voucher button"
        Label { text: "Remove this voucher button from the connection?" }
        footer: AppDialogButtonBox {
            Button {
                objectName: "cancelDelete"
                text: "Cancel"
                flat: true
                font.capitalization: Font.MixedCase
                onClicked: deleteConfirm.close()
            }
            AppRaisedButton {
                objectName: "confirmDelete"
                text: "Delete"
                onClicked: {
                    deleteConfirm.close()
                    controller.deleteButton(page.pendingDeleteId)
                }
            }
        }
    }
}
