import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Pennawick

// Adds or edits one voucher button: validity, expiry, price, order and hotspot profile. Its checks
// and failures show in red inside; it closes once the button was stored.
Dialog {
    id: dialog

    required property SettingsController controller
    readonly property VoucherButtonForm form: controller.buttonForm
    readonly property alias validityGroup: validityGroup
    readonly property alias expiryGroup: expiryGroup
    readonly property alias amountField: amountField
    readonly property alias orderField: orderField
    readonly property alias profileBox: profileBox
    readonly property alias saveButton: saveButton

    function save() {
        dialog.controller.saveButton(amountField.text, validityGroup.hours, validityGroup.minutes, expiryGroup.hours,
                                     expiryGroup.minutes, orderField.text, dialog.form.profile)
    }

    objectName: "voucherButtonDialog"
    anchors.centerIn: Overlay.overlay
    // Popups live in the window's overlay: they take the page's theme explicitly.
    Material.theme: parent ? parent.Material.theme : Material.Light
    Material.accent: parent ? parent.Material.accent : Material.Blue
    modal: true
    // A dialog that is saving stays until its result arrives.
    closePolicy: form.saving ? Popup.NoAutoClose : Popup.CloseOnEscape | Popup.CloseOnPressOutside
    Overlay.modal: AppModalDim {}
    width: Math.min(460, parent ? parent.width - 32 : 460)
    title: form.editing ? "Edit Voucher Button" : "Add Voucher Button"
    onAboutToShow: {
        validityGroup.hours = form.validityHours
        validityGroup.minutes = form.validityMinutes
        expiryGroup.hours = form.expiryHours
        expiryGroup.minutes = form.expiryMinutes
        amountField.text = form.priceText
        orderField.text = form.orderText
    }

    Flickable {
        anchors.fill: parent
        implicitHeight: Math.min(fields.implicitHeight, 520)
        contentHeight: fields.implicitHeight
        clip: true
        ColumnLayout {
            id: fields
            width: parent.width
            spacing: 14
            Label {
                objectName: "dialogError"
                Layout.fillWidth: true
                visible: dialog.form.errorText.length > 0
                text: dialog.form.errorText
                color: "#DC2626"
                wrapMode: Text.Wrap
            }
            TimeGroup { id: validityGroup; objectName: "validityGroup"; Layout.fillWidth: true; title: "Validity"; icon: "timer" }
            TimeGroup { id: expiryGroup; objectName: "expiryGroup"; Layout.fillWidth: true; title: "Expiry"; icon: "event" }
            AppTextField {
                id: amountField
                objectName: "amountField"
                Layout.fillWidth: true
                Layout.topMargin: 6
                label: "Amount"
                leftPadding: phpPrefix.width + theme.inputPaddingHorizontal + 4
                inputMethodHints: Qt.ImhFormattedNumbersOnly
                Text {
                    id: phpPrefix
                    x: amountField.theme.inputPaddingHorizontal
                    anchors.verticalCenter: parent.verticalCenter
                    text: "PHP "
                    font: amountField.font
                    color: amountField.color
                    opacity: 0.7
                }
            }
            AppTextField {
                id: orderField
                objectName: "orderField"
                Layout.fillWidth: true
                label: "Order"
                inputMethodHints: Qt.ImhDigitsOnly
            }
            Label { text: "Hotspot Profile"; font.weight: Font.DemiBold }
            ComboBox {
                id: profileBox
                objectName: "profileBox"
                Layout.fillWidth: true
                model: dialog.form.profileNames
                currentIndex: dialog.form.profileIndex
                onActivated: index => { dialog.form.profile = dialog.form.profileNames[index] }
            }
        }
    }

    footer: AppDialogButtonBox {
        Button {
            objectName: "cancelButton"
            text: "Cancel"
            flat: true
            font.capitalization: Font.MixedCase
            enabled: !dialog.form.saving
            onClicked: dialog.close()
        }
        IconRaisedButton {
            id: saveButton
            objectName: "saveButton"
            text: dialog.form.editing ? "Save" : "Add"
            iconName: dialog.form.editing ? "save" : "add"
            busy: dialog.form.saving
            enabled: !dialog.form.saving
            onClicked: dialog.save()
        }
    }
}
