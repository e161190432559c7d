import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Pennawick

// Adds or edits one router connection: name, address, API port, user, password and how vouchers
// log in. Its checks are error notices; it closes only when the connection was stored.
Dialog {
    id: dialog

    required property GenerateController controller
    // The connection being edited, or none to add one.
    property var connection: null
    readonly property bool editing: connection !== null && connection !== undefined
    property bool passwordHidden: true
    readonly property alias nameField: nameField
    readonly property alias addressField: addressField
    readonly property alias portField: portField
    readonly property alias usernameField: usernameField
    readonly property alias passwordField: passwordField
    readonly property alias modeChoice: modeChoice
    readonly property alias saveButton: saveButton

    function openFor(existing) {
        connection = existing || null
        const s = editing ? connection.settings : null
        nameField.text = editing ? connection.name : ""
        addressField.text = editing && s.mikrotikHost.trim().length > 0 ? s.mikrotikHost : ""
        portField.text = editing ? String(s.mikrotikPort) : "8728"
        usernameField.text = editing ? s.mikrotikUsername : ""
        passwordField.text = editing ? s.mikrotikPassword : ""
        modeChoice.mode = editing ? s.voucherCredentialMode : "usernamePassword"
        passwordHidden = true
        open()
        nameField.forceActiveFocus()
    }
    function save() {
        dialog.controller.saveConnection(editing ? connection : null, nameField.text, addressField.text,
                                         portField.text, usernameField.text, passwordField.text, modeChoice.mode)
    }

    objectName: "connectionDetailsDialog"
    anchors.centerIn: Overlay.overlay
    // Popups live in the window's overlay: they take the page's theme explicitly.
    Material.theme: parent ? parent.Material.theme : Material.Light
    Material.accent: parent ? parent.Material.accent : Material.Blue
    modal: true
    Overlay.modal: AppModalDim {}
    closePolicy: controller.saving ? Popup.NoAutoClose : Popup.CloseOnEscape | Popup.CloseOnPressOutside
    title: editing ? "Edit MikroTik" : "Add MikroTik Connection"
    width: Math.min(440 + leftPadding + rightPadding, parent ? parent.width - 32 : 472)
    onClosed: {
        // The texts are not kept after the dialog closes.
        passwordField.text = ""
        connection = null
    }

    Connections {
        target: dialog.controller
        function onConnectionSaved() { dialog.close() }
    }

    Flickable {
        anchors.fill: parent
        implicitHeight: Math.min(form.implicitHeight, 480)
        contentHeight: form.implicitHeight
        clip: true
        ColumnLayout {
            id: form
            width: parent.width
            spacing: 18
            AppTextField {
                id: nameField
                objectName: "nameField"
                Layout.fillWidth: true
                Layout.topMargin: 8
                label: "Name"
                placeholderText: activeFocus ? "Main Piso WiFi" : ""
                onAccepted: addressField.forceActiveFocus()
            }
            AppTextField {
                id: addressField
                objectName: "addressField"
                Layout.fillWidth: true
                label: "Address"
                placeholderText: activeFocus ? "10.0.0.1" : ""
                onAccepted: portField.forceActiveFocus()
            }
            AppTextField {
                id: portField
                objectName: "portField"
                Layout.fillWidth: true
                label: "API Port"
                placeholderText: activeFocus ? "8728" : ""
                inputMethodHints: Qt.ImhDigitsOnly
                onAccepted: usernameField.forceActiveFocus()
            }
            AppTextField {
                id: usernameField
                objectName: "usernameField"
                Layout.fillWidth: true
                label: "Username"
                onAccepted: passwordField.forceActiveFocus()
            }
            AppTextField {
                id: passwordField
                objectName: "passwordField"
                Layout.fillWidth: true
                label: "Password"
                echoMode: dialog.passwordHidden ? TextInput.Password : TextInput.Normal
                passwordCharacter: "\u2022"
                rightPadding: 48
                ToolButton {
                    objectName: "passwordToggle"
                    anchors.right: parent.right
                    anchors.verticalCenter: parent.verticalCenter
                    ToolTip.text: dialog.passwordHidden ? "Show password" : "Hide password"
                    ToolTip.visible: hovered
                    contentItem: MaterialIcon {
                        name: dialog.passwordHidden ? "visibility" : "visibility_off"
                        size: 20
                        color: passwordField.color
                    }
                    onClicked: dialog.passwordHidden = !dialog.passwordHidden
                }
            }
            Label {
                text: "Generated Voucher Login"
                font.weight: Font.DemiBold
            }
            CredentialModeChoice {
                id: modeChoice
                Layout.fillWidth: true
            }
        }
    }

    footer: AppDialogButtonBox {
        Button {
            objectName: "cancelButton"
            text: "Cancel"
            flat: true
            font.capitalization: Font.MixedCase
            enabled: !dialog.controller.saving
            onClicked: dialog.close()
        }
        IconRaisedButton {
            id: saveButton
            objectName: "saveButton"
            text: "Save"
            iconName: "save"
            busy: dialog.controller.saving
            enabled: !dialog.controller.saving
            onClicked: dialog.save()
        }
    }
}
