import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Pennawick

// The hotspot user profiles of the bound connection's router: pushed by the connection page, with a
// back action; adds, edits and deletes profiles through its controller.
Rectangle {
    id: root

    readonly property bool dark: Material.theme === Material.Dark
    readonly property AppThemeData theme: AppTheme.forDarkMode(dark)
    readonly property alias controller: controller
    readonly property alias list: list
    readonly property alias profileDialog: profileDialog
    readonly property alias deleteDialog: deleteDialog
    readonly property color verifiedColor: dark ? "#66BB6A" : "#2E7D32"
    readonly property color pendingColor: dark ? "#FFB74D" : "#EF6C00"
    readonly property color keyedTile: dark ? "#26C6DA" : "#00ACC1"
    readonly property color deleteColor: dark ? "#EF5350" : "#D32F2F"

    objectName: "hotspotUserProfilesScreen"
    color: theme.scaffoldBackground

    HotspotProfilesController {
        id: controller
        page: root
    }
    // The first load after the first frame.
    Timer {
        interval: 0
        running: true
        onTriggered: controller.load(false)
    }

    component ProfileCard: StandardCard {
        id: card

        required property var record
        required property string name
        required property string rateLimit
        readonly property string deleteKey: controller.deleteKey(record)
        readonly property bool busy: controller.deletingKeys.indexOf(deleteKey) >= 0
        readonly property bool configured: controller.isConfigured(record)
        readonly property bool keyed: controller.isKeyed(record)
        readonly property bool deletable: !record.isDefault

        objectName: "profileCard"
        width: ListView.view ? ListView.view.width : 0

        RowLayout {
            width: parent.width
            spacing: 14

            Rectangle {
                objectName: "stateTile"
                Layout.preferredWidth: 44
                Layout.preferredHeight: 44
                radius: 12
                color: Qt.rgba(tint.r, tint.g, tint.b, root.dark ? 0.22 : 0.14)
                readonly property color tint: card.keyed ? root.keyedTile : root.pendingColor
                MaterialIcon {
                    objectName: "stateIcon"
                    anchors.centerIn: parent
                    name: card.configured ? "verified" : "edit_note"
                    size: 24
                    color: card.configured ? root.verifiedColor : root.pendingColor
                }
            }
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 2
                Label {
                    objectName: "profileName"
                    Layout.fillWidth: true
                    text: card.name
                    font.bold: true
                    font.pixelSize: 16
                    elide: Text.ElideRight
                }
                Label {
                    objectName: "profileSpeed"
                    Layout.fillWidth: true
                    text: controller.speedText(card.rateLimit)
                    opacity: 0.72
                    elide: Text.ElideRight
                }
            }
            ToolButton {
                objectName: "editButton"
                enabled: !card.busy
                ToolTip.visible: hovered
                ToolTip.text: "Edit"
                contentItem: MaterialIcon { name: "edit"; size: 22; color: root.theme.textColor; opacity: parent.enabled ? 1 : 0.38 }
                onClicked: controller.openDialog(card.record)
            }
            ToolButton {
                objectName: "deleteButton"
                enabled: !card.busy && card.deletable
                ToolTip.visible: hovered
                ToolTip.text: card.deletable ? "Delete" : "Default profile cannot be deleted"
                contentItem: Item {
                    implicitWidth: 22
                    implicitHeight: 22
                    BusyIndicator {
                        objectName: "deleteBusy"
                        anchors.centerIn: parent
                        width: 22
                        height: 22
                        padding: 0
                        visible: card.busy
                        running: card.busy
                    }
                    MaterialIcon {
                        objectName: "deleteIcon"
                        anchors.centerIn: parent
                        visible: !card.busy
                        name: "delete"
                        size: 22
                        color: card.deletable ? root.deleteColor : Qt.rgba(0.55, 0.55, 0.55, 1)
                    }
                }
                // Hovering a disabled button shows no tooltip: the default profile's says why.
                HoverHandler { id: deleteHover; enabled: !card.deletable }
                ToolTip {
                    visible: deleteHover.hovered
                    text: "Default profile cannot be deleted"
                    // White on the grey box, as the shared tooltips.
                    Material.foreground: "#FFFFFF"
                }
                onClicked: root.confirmDelete(card.record)
            }
        }
    }

    function confirmDelete(profile) {
        deleteDialog.profile = profile
        deleteDialog.open()
    }

    // Top bar with the back action.
    Rectangle {
        id: topBar
        objectName: "topBar"
        z: 2
        width: parent.width
        height: 56
        color: root.theme.appBarBackground
        RowLayout {
            anchors.fill: parent
            anchors.leftMargin: 4
            anchors.rightMargin: 8
            spacing: 4
            ToolButton {
                objectName: "backButton"
                ToolTip.visible: hovered
                ToolTip.text: "Back"
                contentItem: MaterialIcon { name: "arrow_back"; size: 24; color: root.theme.appBarForeground }
                onClicked: AppNavigation.pop()
            }
            Label {
                Layout.fillWidth: true
                text: "Hotspot Profiles"
                font.pixelSize: root.theme.appBarTitleSize
                font.weight: root.theme.appBarTitleWeight
                color: root.theme.appBarForeground
                elide: Text.ElideRight
            }
            ToolButton {
                objectName: "refreshButton"
                enabled: !controller.loading
                ToolTip.visible: hovered
                ToolTip.text: "Refresh"
                contentItem: MaterialIcon {
                    name: "refresh"
                    size: 24
                    color: root.theme.appBarForeground
                    opacity: parent.enabled ? 1 : 0.38
                }
                onClicked: controller.load(true)
            }
        }
    }

    ListView {
        id: list
        objectName: "profileList"
        anchors.top: topBar.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.leftMargin: 16
        anchors.rightMargin: 16
        topMargin: 16
        bottomMargin: 96
        spacing: 10
        clip: true
        // A pull-down refresh works however short the list is.
        flickableDirection: Flickable.VerticalFlick
        boundsBehavior: Flickable.DragOverBounds
        readonly property bool showsProfiles: !controller.demoMode && !controller.loading
        model: showsProfiles ? controller.profiles : null
        onDragEnded: if (verticalOvershoot < -64) controller.load(true)
        // A reload (after a delete, a save or a refresh) shows the spinner in place of the rows;
        // the rows come back where the operator left them, not at the top.
        property real keptOffset: 0
        onShowsProfilesChanged: {
            if (!showsProfiles) {
                keptOffset = contentY - originY
                return
            }
            const offset = keptOffset
            Qt.callLater(() => {
                list.forceLayout()
                const last = Math.max(-list.topMargin, list.contentHeight + list.bottomMargin - list.height)
                list.contentY = list.originY + Math.max(-list.topMargin, Math.min(offset, last))
            })
        }

        header: Item {
            width: ListView.view.width
            height: shown ? shown.height + 10 : 0
            readonly property Item shown: controller.demoMode ? demoCard
                                        : controller.loading ? spinner
                                        : controller.profiles.count === 0 ? emptyCard : null
            StandardCard {
                id: demoCard
                objectName: "demoCard"
                visible: controller.demoMode
                width: parent.width
                Label {
                    width: parent.width
                    text: "Demo mode is enabled. Connect to a MikroTik device to manage hotspot profiles."
                    wrapMode: Text.WordWrap
                }
            }
            Item {
                id: spinner
                visible: !controller.demoMode && controller.loading
                width: parent.width
                height: 120
                BusyIndicator {
                    objectName: "loadingIndicator"
                    anchors.centerIn: parent
                    running: parent.visible
                }
            }
            StandardCard {
                id: emptyCard
                objectName: "emptyCard"
                visible: !controller.demoMode && !controller.loading && controller.profiles.count === 0
                width: parent.width
                padding: 24
                ColumnLayout {
                    width: parent.width
                    spacing: 8
                    MaterialIcon {
                        Layout.alignment: Qt.AlignHCenter
                        name: "manage_accounts"
                        size: 40
                        color: root.theme.primary
                    }
                    Label {
                        Layout.fillWidth: true
                        horizontalAlignment: Text.AlignHCenter
                        text: "No hotspot profiles found"
                        font.bold: true
                        font.pixelSize: 16
                    }
                    Label {
                        Layout.fillWidth: true
                        horizontalAlignment: Text.AlignHCenter
                        text: "Create a profile to add a speed limit and ticket login script."
                        wrapMode: Text.WordWrap
                        opacity: 0.72
                    }
                }
            }
        }
        delegate: ProfileCard {}
    }

    AppRaisedButton {
        id: addButton
        objectName: "addProfileButton"
        z: 3
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.margins: 20
        enabled: !controller.loading
        leftPadding: 18
        rightPadding: 20
        contentItem: Row {
            spacing: 8
            opacity: addButton.enabled ? 1 : 0.38
            MaterialIcon { name: "add"; size: 22; color: addButton.theme.buttonText; anchors.verticalCenter: parent.verticalCenter }
            Text {
                text: "Add Profile"
                color: addButton.theme.buttonText
                font: addButton.font
                anchors.verticalCenter: parent.verticalCenter
            }
        }
        onClicked: controller.openDialog(null)
    }

    Connections {
        target: controller
        function onDialogChanged() {
            if (controller.dialogOpen) {
                nameField.text = controller.dialogName
                rateField.text = controller.dialogRateLimit
                validityField.text = controller.dialogValidity
                unitBox.currentIndex = Math.max(0, unitBox.indexOfValue(controller.dialogUnit))
                profileDialog.open()
            } else {
                profileDialog.close()
            }
        }
    }

    Dialog {
        id: profileDialog
        objectName: "profileDialog"
        parent: Overlay.overlay
        Material.theme: root.dark ? Material.Dark : Material.Light
        Material.accent: root.theme.primary
        Material.primary: root.theme.primary
        Material.foreground: root.theme.textColor
        anchors.centerIn: parent
        width: Math.min(520, root.width - 32)
        modal: true
        Overlay.modal: AppModalDim {}
        closePolicy: Popup.NoAutoClose
        title: controller.editing ? "Edit Hotspot Profile" : "Add Hotspot Profile"
        onOpened: if (!controller.editing) nameField.forceActiveFocus()

        ColumnLayout {
            width: parent.width
            spacing: 14

            Label {
                objectName: "dialogError"
                Layout.fillWidth: true
                visible: controller.errorText !== ""
                text: controller.errorText
                color: root.theme.error
                font.bold: true
                wrapMode: Text.WordWrap
            }
            AppTextField {
                id: nameField
                objectName: "nameField"
                Layout.fillWidth: true
                Layout.topMargin: 6
                label: "Profile name"
                placeholderText: labelFloats ? "e.g. 1 Day Ticket" : ""
            }
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 4
                AppTextField {
                    id: rateField
                    objectName: "rateField"
                    Layout.fillWidth: true
                    label: "Speed limit"
                    placeholderText: labelFloats ? "e.g. 2M/5M" : ""
                }
                Label {
                    text: "RouterOS rate-limit format. Leave blank for unlimited."
                    font.pixelSize: 12
                    opacity: 0.7
                    Layout.fillWidth: true
                    wrapMode: Text.WordWrap
                }
            }
            RowLayout {
                Layout.fillWidth: true
                spacing: 12
                ColumnLayout {
                    Layout.fillWidth: true
                    Layout.alignment: Qt.AlignTop
                    spacing: 4
                    AppTextField {
                        id: validityField
                        objectName: "validityField"
                        Layout.fillWidth: true
                        label: "Validity"
                        placeholderText: labelFloats ? "1" : ""
                        validator: RegularExpressionValidator { regularExpression: /[0-9]*/ }
                        inputMethodHints: Qt.ImhDigitsOnly
                    }
                    Label { text: "Use whole numbers only."; font.pixelSize: 12; opacity: 0.7 }
                }
                ColumnLayout {
                    Layout.preferredWidth: 150
                    Layout.alignment: Qt.AlignTop
                    spacing: 4
                    Label { text: "Unit"; font.pixelSize: 12; opacity: 0.7; Layout.topMargin: -14 }
                    ComboBox {
                        id: unitBox
                        objectName: "unitBox"
                        Layout.fillWidth: true
                        enabled: !controller.saving
                        textRole: "text"
                        valueRole: "value"
                        model: [{ text: "Minutes", value: "minutes" }, { text: "Hours", value: "hours" },
                                { text: "Days", value: "days" }]
                    }
                    Label { text: "Saved for RouterOS."; font.pixelSize: 12; opacity: 0.7 }
                }
            }
            Label {
                Layout.fillWidth: true
                text: "Saving writes this profile to /ip hotspot user profile and injects the ticket on-login script."
                wrapMode: Text.WordWrap
                font.pixelSize: 12
                opacity: 0.7
            }
        }

        footer: AppDialogButtonBox {
            Button {
                objectName: "cancelButton"
                text: "Cancel"
                flat: true
                enabled: !controller.saving
                onClicked: controller.closeDialog()
            }
            AppRaisedButton {
                id: saveButton
                objectName: "saveButton"
                text: controller.editing ? "Save" : "Create"
                enabled: !controller.saving
                contentItem: Item {
                    implicitWidth: 56
                    implicitHeight: 20
                    Text {
                        anchors.centerIn: parent
                        visible: !controller.saving
                        text: controller.editing ? "Save" : "Create"
                        font: saveButton.font
                        color: saveButton.theme.buttonText
                    }
                    BusyIndicator {
                        anchors.centerIn: parent
                        width: 20
                        height: 20
                        padding: 0
                        visible: controller.saving
                        running: controller.saving
                    }
                }
                onClicked: controller.save(nameField.text, rateField.text, validityField.text, unitBox.currentValue)
            }
        }
    }

    Dialog {
        id: deleteDialog
        objectName: "deleteDialog"
        property var profile: null
        parent: Overlay.overlay
        Material.theme: root.dark ? Material.Dark : Material.Light
        Material.accent: root.theme.primary
        Material.primary: root.theme.primary
        Material.foreground: root.theme.textColor
        anchors.centerIn: parent
        width: Math.min(420, root.width - 32)
        modal: true
        Overlay.modal: AppModalDim {}
        title: "Delete profile"
        Label {
            objectName: "deleteQuestion"
            width: parent.width
            text: deleteDialog.profile ? controller.deleteQuestion(deleteDialog.profile.name) : ""
            wrapMode: Text.WordWrap
        }
        footer: AppDialogButtonBox {
            Button {
                objectName: "deleteCancel"
                text: "Cancel"
                flat: true
                onClicked: deleteDialog.close()
            }
            Button {
                objectName: "deleteConfirm"
                text: "Delete"
                flat: true
                Material.foreground: root.deleteColor
                onClicked: {
                    const profile = deleteDialog.profile
                    deleteDialog.close()
                    controller.deleteProfile(profile)
                }
            }
        }
    }
}
