import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Pennawick

// The Script destination: the router login script ("Script" tab) and the voucher-type scripts
// ("Pennawick" tab) under the shared app bar, with the tab header pinned below it.
Item {
    id: page

    readonly property bool dark: Material.theme === Material.Dark
    readonly property AppThemeData theme: AppTheme.forDarkMode(dark)
    readonly property alias controller: controller
    readonly property alias tabs: tabBar
    readonly property alias loginView: loginView
    readonly property alias voucherView: voucherView
    readonly property alias scriptDialog: scriptDialog
    readonly property alias deleteDialog: deleteDialog
    readonly property alias addDialog: addDialog
    readonly property alias picker: pickerDialog
    readonly property real tabHeaderHeight: 64
    readonly property bool narrow: width < 560
    readonly property string monoFamily: "monospace"

    objectName: "scriptScreen"

    ScriptController {
        id: controller
        page: page
    }
    // The first load after the first frame; the shell keeps the page, so it runs once.
    Timer {
        interval: 0
        running: true
        onTriggered: controller.load()
    }

    function openScript(record) {
        scriptDialog.record = record
        scriptDialog.open()
    }
    function confirmDelete(record) {
        deleteDialog.record = record
        deleteDialog.open()
    }

    // A raised button with an icon before its text.
    component IconButton: AppRaisedButton {
        id: iconButton
        property string iconName
        contentItem: Row {
            spacing: 8
            opacity: iconButton.enabled ? 1 : 0.38
            MaterialIcon {
                anchors.verticalCenter: parent.verticalCenter
                name: iconButton.iconName
                size: 18
                color: iconButton.theme.buttonText
            }
            Text {
                anchors.verticalCenter: parent.verticalCenter
                text: iconButton.text
                font: iconButton.font
                color: iconButton.theme.buttonText
            }
        }
    }

    // A tab's hover and press shade, rounded like the selected tab's pill.
    component TabBackground: Rectangle {
        property bool hovered
        property bool pressed
        implicitHeight: 40
        radius: tabFrame.radius - tabBar.inset
        color: Qt.rgba(page.theme.textColor.r, page.theme.textColor.g, page.theme.textColor.b,
                       pressed ? 0.12 : hovered ? 0.06 : 0)
    }

    component LoginScriptTab: Flickable {
        id: tab
        objectName: "loginScriptTab"
        topMargin: SharedAppBarRules.expandedHeight + page.tabHeaderHeight
        bottomMargin: 24
        contentWidth: width
        contentHeight: column.implicitHeight
        // Always scrolls, however short the script.
        flickableDirection: Flickable.VerticalFlick
        boundsBehavior: Flickable.DragOverBounds
        clip: true
        ScrollBar.vertical: ScrollBar {}

        ColumnLayout {
            id: column
            x: 20
            width: tab.width - 40
            spacing: 12
            Label {
                Layout.topMargin: 12
                text: "Script"
                font.pixelSize: 24
                font.bold: true
            }
            Label {
                Layout.fillWidth: true
                text: "Copy or download your MikroTik login script."
                opacity: 0.72
                wrapMode: Text.WordWrap
            }
            Flow {
                Layout.fillWidth: true
                spacing: 10
                IconButton {
                    objectName: "copyButton"
                    text: "Copy"
                    iconName: "content_copy"
                    enabled: !controller.loginScriptLoading
                    onClicked: controller.copyScript(controller.loginScript)
                }
                IconButton {
                    objectName: "downloadButton"
                    text: "Download"
                    iconName: "download"
                    enabled: !controller.loginScriptLoading
                    onClicked: controller.downloadLoginScript()
                }
            }
            Rectangle {
                objectName: "scriptBox"
                Layout.fillWidth: true
                Layout.topMargin: 4
                implicitHeight: (controller.loginScriptLoading ? shimmer.implicitHeight : scriptText.implicitHeight) + 32
                radius: 12
                color: page.theme.cardColor
                border.width: 1
                border.color: page.theme.cardBorder
                SharedShimmer {
                    id: shimmer
                    objectName: "loginScriptLoading"
                    visible: controller.loginScriptLoading
                    x: 16
                    y: 16
                    width: parent.width - 32
                    ScriptShimmer {}
                }
                TextEdit {
                    id: scriptText
                    objectName: "loginScriptText"
                    visible: !controller.loginScriptLoading
                    x: 16
                    y: 16
                    width: parent.width - 32
                    readOnly: true
                    selectByMouse: true
                    // Whole words to the next line; only a word longer than the line is split.
                    wrapMode: TextEdit.WrapAtWordBoundaryOrAnywhere
                    textFormat: TextEdit.PlainText
                    text: controller.loginScript
                    font.family: page.monoFamily
                    font.pixelSize: 13
                    color: page.theme.textColor
                    selectionColor: page.theme.primary
                    selectedTextColor: page.theme.onPrimary
                    Component.onCompleted: font.letterSpacing = 0
                }
            }
        }
    }

    component VoucherTypeTile: StandardCard {
        id: tile
        required property var record
        required property string title
        objectName: "voucherTypeTile"
        width: ListView.view ? ListView.view.width - ListView.view.leftMargin - ListView.view.rightMargin : 0
        tappable: true
        onTapped: page.openScript(tile.record)

        RowLayout {
            width: parent.width
            spacing: 14
            Rectangle {
                Layout.preferredWidth: 44
                Layout.preferredHeight: 44
                radius: 12
                color: Qt.rgba(page.theme.primary.r, page.theme.primary.g, page.theme.primary.b, page.dark ? 0.22 : 0.12)
                MaterialIcon {
                    anchors.centerIn: parent
                    name: "confirmation_number"
                    size: 24
                    color: page.theme.primary
                }
            }
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 2
                Label {
                    objectName: "tileTitle"
                    Layout.fillWidth: true
                    text: tile.title
                    font.bold: true
                    font.pixelSize: 16
                    elide: Text.ElideRight
                }
                Label {
                    objectName: "tileSubtitle"
                    Layout.fillWidth: true
                    text: controller.tileSubtitle(tile.record)
                    opacity: 0.72
                    elide: Text.ElideRight
                }
            }
            ToolButton {
                objectName: "copyTileButton"
                ToolTip.visible: hovered
                ToolTip.text: "Copy script"
                contentItem: MaterialIcon { name: "content_copy"; size: 22; color: page.theme.textColor }
                onClicked: page.openScript(tile.record)
            }
            ToolButton {
                id: menuButton
                objectName: "tileMenuButton"
                contentItem: MaterialIcon { name: "more_vert"; size: 22; color: page.theme.textColor }
                onClicked: tileMenu.open()
                Menu {
                    id: tileMenu
                    objectName: "tileMenu"
                    y: menuButton.height
                    MenuItem {
                        objectName: "deleteMenuItem"
                        text: "Delete"
                        property string value: "delete"
                        onTriggered: page.confirmDelete(tile.record)
                    }
                }
            }
        }
    }

    component VoucherTypeTab: ListView {
        id: tab
        objectName: "voucherTypeTab"
        topMargin: SharedAppBarRules.expandedHeight + page.tabHeaderHeight
        bottomMargin: 24
        leftMargin: 20
        rightMargin: 20
        spacing: 10
        clip: true
        // A pull-down refresh works however short the list is.
        flickableDirection: Flickable.VerticalFlick
        boundsBehavior: Flickable.DragOverBounds
        model: controller.voucherTabLoading ? null : controller.voucherTypes
        onDragEnded: if (verticalOvershoot < -64 && !controller.voucherTabLoading) controller.refreshScriptData()
        ScrollBar.vertical: ScrollBar {}

        // Qt 6.4 wraps no implicit component inside an inline component.
        header: Component {
            ColumnLayout {
                width: ListView.view.width - 40
                spacing: 12
                GridLayout {
                    Layout.fillWidth: true
                    Layout.topMargin: 12
                    columns: page.narrow ? 1 : 2
                    columnSpacing: 12
                    rowSpacing: 10
                    ColumnLayout {
                        Layout.fillWidth: true
                        spacing: 4
                        Label { text: "Pennawick"; font.pixelSize: 24; font.bold: true }
                        Label {
                            Layout.fillWidth: true
                            text: "Generate reusable RouterOS ticket scripts from amount, vendo, and validity."
                            opacity: 0.72
                            wrapMode: Text.WordWrap
                        }
                    }
                    Row {
                        spacing: 8
                        ToolButton {
                            objectName: "refreshVoucherTypes"
                            anchors.verticalCenter: parent.verticalCenter
                            enabled: !controller.voucherTabLoading
                            ToolTip.visible: hovered
                            ToolTip.text: "Refresh voucher types"
                            contentItem: MaterialIcon {
                                name: "refresh"
                                size: 24
                                color: page.theme.textColor
                                opacity: parent.enabled ? 1 : 0.38
                            }
                            onClicked: controller.refreshScriptData()
                        }
                        IconButton {
                            objectName: "addVoucherType"
                            text: "Add"
                            iconName: "add"
                            enabled: !controller.voucherTabLoading
                            onClicked: controller.openAddDialog()
                        }
                    }
                }
                Item {
                    objectName: "voucherTypesLoading"
                    visible: controller.voucherTabLoading
                    Layout.fillWidth: true
                    Layout.preferredHeight: 120
                    BusyIndicator { anchors.centerIn: parent; running: parent.visible }
                }
                StandardCard {
                    objectName: "noVoucherTypes"
                    visible: !controller.voucherTabLoading && controller.voucherTypes.count === 0
                    Layout.fillWidth: true
                    padding: 24
                    ColumnLayout {
                        width: parent.width
                        spacing: 8
                        MaterialIcon {
                            Layout.alignment: Qt.AlignHCenter
                            name: "confirmation_number"
                            size: 40
                            color: page.theme.primary
                        }
                        Label {
                            Layout.fillWidth: true
                            horizontalAlignment: Text.AlignHCenter
                            text: "No voucher type scripts yet"
                            font.bold: true
                            font.pixelSize: 16
                        }
                        Label {
                            Layout.fillWidth: true
                            horizontalAlignment: Text.AlignHCenter
                            text: "Add a voucher type to generate a script from voucherType_Ticket2.txt."
                            wrapMode: Text.WordWrap
                            opacity: 0.72
                        }
                        IconButton {
                            objectName: "emptyAddButton"
                            Layout.alignment: Qt.AlignHCenter
                            Layout.topMargin: 6
                            text: "Add Pennawick"
                            iconName: "add"
                            onClicked: controller.openAddDialog()
                        }
                    }
                }
                Item { Layout.preferredHeight: 2 }
            }
        }
        delegate: Component { VoucherTypeTile {} }
    }

    StackLayout {
        id: content
        anchors.fill: parent
        currentIndex: tabBar.currentIndex
        LoginScriptTab { id: loginView }
        VoucherTypeTab { id: voucherView }
    }

    SharedAppBar {
        id: appBar
        flickable: content.currentIndex === 0 ? loginView : voucherView
    }

    // The tab header: below the app bar, pinned under it once the bar has collapsed.
    Rectangle {
        id: tabHeader
        objectName: "tabHeader"
        z: 5
        y: appBar.height
        width: parent.width
        height: page.tabHeaderHeight
        color: page.theme.scaffoldBackground
        Rectangle {
            id: tabFrame
            objectName: "tabFrame"
            anchors.fill: parent
            anchors.leftMargin: 16
            anchors.rightMargin: 16
            anchors.topMargin: 8
            anchors.bottomMargin: 8
            radius: 14
            color: page.theme.cardColor
            border.width: 1
            border.color: page.theme.cardBorder
            TabBar {
                id: tabBar
                objectName: "tabBar"
                readonly property real inset: 4
                anchors.fill: parent
                anchors.margins: inset
                // The tabs take the frame's inner height, not the style's taller touch target, which
                // would stand out of the frame.
                contentHeight: height
                background: Item {}
                // The selected tab is a pill rounded like the frame around it: the style's square
                // ripple and its underline would stand past the frame's rounded corners.
                contentItem: ListView {
                    model: tabBar.contentModel
                    currentIndex: tabBar.currentIndex
                    spacing: tabBar.spacing
                    orientation: ListView.Horizontal
                    interactive: false
                    highlightMoveDuration: 200
                    highlightResizeDuration: 0
                    highlightFollowsCurrentItem: true
                    highlight: Rectangle {
                        objectName: "tabHighlight"
                        radius: tabFrame.radius - tabBar.inset
                        color: Qt.rgba(page.theme.primary.r, page.theme.primary.g, page.theme.primary.b, page.dark ? 0.22 : 0.12)
                    }
                }
                TabButton {
                    id: scriptTabButton
                    objectName: "scriptTab"
                    text: "Script"
                    icon.source: ""
                    background: TabBackground { hovered: scriptTabButton.hovered; pressed: scriptTabButton.pressed }
                    contentItem: Item {
                        implicitHeight: 24
                        Row {
                            spacing: 8
                            anchors.centerIn: parent
                            MaterialIcon { name: "code"; size: 20; color: tabBar.currentIndex === 0 ? page.theme.primary : page.theme.textColor; anchors.verticalCenter: parent.verticalCenter }
                            Label { text: "Script"; font.bold: true; color: tabBar.currentIndex === 0 ? page.theme.primary : page.theme.textColor; anchors.verticalCenter: parent.verticalCenter }
                        }
                    }
                }
                TabButton {
                    id: pennawickTabButton
                    objectName: "pennawickTab"
                    text: "Pennawick"
                    background: TabBackground { hovered: pennawickTabButton.hovered; pressed: pennawickTabButton.pressed }
                    contentItem: Item {
                        implicitHeight: 24
                        Row {
                            spacing: 8
                            anchors.centerIn: parent
                            MaterialIcon { name: "confirmation_number"; size: 20; color: tabBar.currentIndex === 1 ? page.theme.primary : page.theme.textColor; anchors.verticalCenter: parent.verticalCenter }
                            Label { text: "Pennawick"; font.bold: true; color: tabBar.currentIndex === 1 ? page.theme.primary : page.theme.textColor; anchors.verticalCenter: parent.verticalCenter }
                        }
                    }
                }
            }
        }
    }

    // The stored script of one voucher type, to copy.
    Dialog {
        id: scriptDialog
        objectName: "scriptDialog"
        property var record: null
        parent: Overlay.overlay
        Material.theme: page.dark ? Material.Dark : Material.Light
        Material.accent: page.theme.primary
        Material.primary: page.theme.primary
        Material.foreground: page.theme.textColor
        anchors.centerIn: parent
        modal: true
        Overlay.modal: AppModalDim {}
        title: record ? record.title : ""
        width: Math.min(760 + leftPadding + rightPadding, page.width - 32)
        // A box of 760 by 560 (smaller only in a smaller window) that scrolls both ways; the
        // dialog takes the box's height, not the window's.
        Flickable {
            id: scriptBox
            objectName: "scriptBox"
            implicitWidth: 760
            implicitHeight: Math.min(560, (scriptDialog.parent ? scriptDialog.parent.height : 760) - 200)
            width: parent.width
            height: implicitHeight
            clip: true
            contentWidth: Math.max(width, storedScript.implicitWidth)
            contentHeight: Math.max(height, storedScript.implicitHeight)
            boundsBehavior: Flickable.StopAtBounds
            // Shown whenever the script is larger than the box, so that cut lines read as scrollable.
            ScrollBar.vertical: ScrollBar {
                id: verticalBar
                objectName: "scriptBoxVertical"
                policy: scriptBox.contentHeight > scriptBox.height ? ScrollBar.AlwaysOn : ScrollBar.AsNeeded
            }
            ScrollBar.horizontal: ScrollBar {
                id: horizontalBar
                objectName: "scriptBoxHorizontal"
                policy: scriptBox.contentWidth > scriptBox.width ? ScrollBar.AlwaysOn : ScrollBar.AsNeeded
            }
            TextEdit {
                id: storedScript
                objectName: "storedScript"
                width: scriptBox.contentWidth
                height: scriptBox.contentHeight
                // Scrolled to the end, the last line and column stand clear of the scroll bars.
                bottomPadding: 12 + horizontalBar.implicitHeight
                rightPadding: 12 + verticalBar.implicitWidth
                readOnly: true
                selectByMouse: true
                wrapMode: TextEdit.NoWrap
                textFormat: TextEdit.PlainText
                text: scriptDialog.record ? scriptDialog.record.script : ""
                font.family: page.monoFamily
                font.pixelSize: 13
                color: page.theme.textColor
                selectionColor: page.theme.primary
                selectedTextColor: page.theme.onPrimary
            }
        }
        footer: AppDialogButtonBox {
            Button {
                objectName: "closeScript"
                text: "Close"
                flat: true
                onClicked: scriptDialog.close()
            }
            Button {
                objectName: "copyStoredScript"
                text: "Copy"
                flat: true
                icon.source: ""
                contentItem: Row {
                    spacing: 6
                    MaterialIcon { name: "content_copy"; size: 18; color: page.theme.primary; anchors.verticalCenter: parent.verticalCenter }
                    Label { text: "Copy"; font.bold: true; color: page.theme.primary; anchors.verticalCenter: parent.verticalCenter }
                }
                onClicked: controller.copyScript(scriptDialog.record.script)
            }
        }
    }

    Dialog {
        id: deleteDialog
        objectName: "deleteVoucherTypeDialog"
        property var record: null
        parent: Overlay.overlay
        Material.theme: page.dark ? Material.Dark : Material.Light
        Material.accent: page.theme.primary
        Material.primary: page.theme.primary
        Material.foreground: page.theme.textColor
        anchors.centerIn: parent
        width: Math.min(420, page.width - 32)
        modal: true
        Overlay.modal: AppModalDim {}
        title: "Delete voucher type?"
        Label {
            objectName: "deleteQuestion"
            width: parent.width
            text: deleteDialog.record ? controller.deleteQuestion(deleteDialog.record.title) : ""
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
                Material.foreground: page.dark ? "#EF5350" : "#D32F2F"
                onClicked: {
                    const id = deleteDialog.record.scriptId
                    deleteDialog.close()
                    controller.deleteVoucherType(id)
                }
            }
        }
    }

    Connections {
        target: controller
        function onAddDialogChanged() {
            if (controller.addDialogOpen && !addDialog.opened && !addDialog.visible) {
                amountField.text = ""
                validityField.text = "1"
                unitBox.currentIndex = 2
                addDialog.open()
            } else if (!controller.addDialogOpen && addDialog.visible) {
                addDialog.close()
            }
        }
        function onPickerChanged() {
            if (controller.pickerOpen && !pickerDialog.visible) {
                searchField.text = ""
                pickerDialog.open()
            } else if (!controller.pickerOpen && pickerDialog.visible) {
                pickerDialog.close()
            }
        }
    }

    Dialog {
        id: addDialog
        objectName: "addVoucherTypeDialog"
        parent: Overlay.overlay
        Material.theme: page.dark ? Material.Dark : Material.Light
        Material.accent: page.theme.primary
        Material.primary: page.theme.primary
        Material.foreground: page.theme.textColor
        anchors.centerIn: parent
        width: Math.min(560, page.width - 32)
        // Modal only while the picker is not over it: a modal popup below another keeps the mouse
        // wheel from the upper one's list. The picker's own dimmer covers this dialog meanwhile.
        modal: !pickerDialog.visible
        Overlay.modal: AppModalDim {}
        title: "Add Pennawick"
        onOpened: amountField.forceActiveFocus()
        // Closing by a tap outside or Escape is allowed, but not while a save runs: its outcome,
        // a failure too, shows in the dialog.
        closePolicy: controller.saving ? Popup.NoAutoClose : Popup.CloseOnEscape | Popup.CloseOnPressOutside
        onClosed: controller.closeAddDialog()

        ColumnLayout {
            width: parent.width
            spacing: 14
            AppTextField {
                id: amountField
                objectName: "amountField"
                Layout.fillWidth: true
                Layout.topMargin: 6
                label: "Amount"
                leftPadding: prefix.x + prefix.width + 2
                inputMethodHints: Qt.ImhFormattedNumbersOnly
                Text {
                    id: prefix
                    x: 16
                    anchors.verticalCenter: parent.verticalCenter
                    visible: amountField.labelFloats
                    text: "P "
                    font: amountField.font
                    color: amountField.color
                }
            }
            // The vendo field: opens the picker.
            Rectangle {
                id: vendoField
                objectName: "vendoField"
                Layout.fillWidth: true
                implicitHeight: Math.max(52, vendoText.implicitHeight + 28)
                radius: page.theme.cornerRadius
                color: page.theme.inputFill
                border.width: 1
                border.color: page.theme.inputBorder
                opacity: controller.saving ? 0.6 : 1
                Text {
                    x: 12
                    y: -height / 2
                    text: " Vendo "
                    font.pixelSize: 12
                    color: Qt.rgba(page.theme.textColor.r, page.theme.textColor.g, page.theme.textColor.b, 0.7)
                    Rectangle { anchors.fill: parent; color: page.theme.inputFill; z: -1 }
                }
                RowLayout {
                    anchors.fill: parent
                    anchors.leftMargin: 16
                    anchors.rightMargin: 12
                    spacing: 10
                    Text {
                        id: vendoText
                        objectName: "vendoText"
                        Layout.fillWidth: true
                        text: controller.hasSelectedVendo ? controller.selectedVendoLabel : "Search and select vendo"
                        color: page.theme.textColor
                        opacity: controller.hasSelectedVendo ? 1 : 0.6
                        font: page.theme.textStyle("bodyLarge")
                        wrapMode: Text.Wrap
                        maximumLineCount: 2
                        elide: Text.ElideRight
                    }
                    MaterialIcon { name: "search"; size: 22; color: page.theme.textColor; opacity: 0.7 }
                }
                MouseArea {
                    objectName: "vendoFieldArea"
                    anchors.fill: parent
                    enabled: !controller.saving
                    cursorShape: Qt.PointingHandCursor
                    onClicked: controller.openPicker()
                }
            }
            RowLayout {
                Layout.fillWidth: true
                spacing: 12
                AppTextField {
                    id: validityField
                    objectName: "validityField"
                    Layout.fillWidth: true
                    label: "Validity"
                    placeholderText: labelFloats ? "1" : ""
                    validator: RegularExpressionValidator { regularExpression: /[0-9]*/ }
                    inputMethodHints: Qt.ImhDigitsOnly
                }
                ColumnLayout {
                    Layout.preferredWidth: 150
                    spacing: 0
                    Label { text: "Unit"; font.pixelSize: 12; opacity: 0.7; Layout.topMargin: -14 }
                    ComboBox {
                        id: unitBox
                        objectName: "unitBox"
                        Layout.fillWidth: true
                        enabled: !controller.saving
                        textRole: "text"
                        valueRole: "value"
                        currentIndex: 2
                        model: [{ text: "Minutes", value: "minutes" }, { text: "Hours", value: "hours" },
                                { text: "Days", value: "days" }]
                    }
                }
            }
            Label {
                objectName: "addError"
                Layout.fillWidth: true
                visible: controller.errorText !== ""
                text: controller.errorText
                color: page.theme.error
                wrapMode: Text.WordWrap
            }
        }

        footer: AppDialogButtonBox {
            Button {
                objectName: "addCancel"
                text: "Cancel"
                flat: true
                enabled: !controller.saving
                onClicked: addDialog.close()
            }
            AppRaisedButton {
                id: createButton
                objectName: "addCreate"
                text: "Create"
                enabled: !controller.saving
                contentItem: Item {
                    implicitWidth: 56
                    implicitHeight: 20
                    Text {
                        anchors.centerIn: parent
                        visible: !controller.saving
                        text: "Create"
                        font: createButton.font
                        color: createButton.theme.buttonText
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
                onClicked: controller.create(amountField.text, validityField.text, unitBox.currentValue)
            }
        }
    }

    Dialog {
        id: pickerDialog
        objectName: "vendoPicker"
        parent: Overlay.overlay
        Material.theme: page.dark ? Material.Dark : Material.Light
        Material.accent: page.theme.primary
        Material.primary: page.theme.primary
        Material.foreground: page.theme.textColor
        anchors.centerIn: parent
        width: Math.min(560, page.width - 32)
        height: Math.min(520, page.height - 32)
        modal: true
        Overlay.modal: AppModalDim {}
        title: "Select Vendo"
        onOpened: searchField.forceActiveFocus()
        onClosed: controller.closePicker()

        ColumnLayout {
            anchors.fill: parent
            spacing: 8
            AppTextField {
                id: searchField
                objectName: "searchField"
                Layout.fillWidth: true
                Layout.topMargin: 6
                label: "Search vendo, key, or VLAN"
                rightPadding: 44
                // A new search starts at the top of its results.
                onTextChanged: {
                    controller.setPickerQuery(text)
                    pickerList.positionViewAtBeginning()
                }
                MaterialIcon {
                    anchors.right: parent.right
                    anchors.rightMargin: 12
                    anchors.verticalCenter: parent.verticalCenter
                    name: "search"
                    size: 22
                    color: page.theme.textColor
                    opacity: 0.7
                }
            }
            Label {
                objectName: "noVendos"
                visible: controller.pickerVendos.count === 0
                Layout.fillWidth: true
                Layout.topMargin: 16
                horizontalAlignment: Text.AlignHCenter
                text: "No vendos found."
                opacity: 0.72
            }
            ListView {
                id: pickerList
                objectName: "pickerList"
                Layout.fillWidth: true
                Layout.fillHeight: true
                clip: true
                model: controller.pickerVendos
                ScrollBar.vertical: ScrollBar {}
                delegate: ItemDelegate {
                    id: row
                    required property var record
                    required property string vendoId
                    required property string name
                    required property int index
                    objectName: "pickerRow"
                    width: ListView.view.width
                    onClicked: controller.pickVendo(row.vendoId)
                    contentItem: RowLayout {
                        spacing: 14
                        MaterialIcon {
                            name: row.vendoId === controller.selectedVendoId ? "check_circle" : "storefront"
                            size: 22
                            color: row.vendoId === controller.selectedVendoId ? page.theme.primary : page.theme.textColor
                        }
                        ColumnLayout {
                            Layout.fillWidth: true
                            spacing: 2
                            Label { Layout.fillWidth: true; text: row.name; font.bold: true; elide: Text.ElideRight }
                            Label {
                                Layout.fillWidth: true
                                text: controller.vendoLabel(row.record)
                                font.pixelSize: 12
                                opacity: 0.72
                                elide: Text.ElideRight
                            }
                        }
                    }
                    AppDivider {
                        visible: row.index > 0
                        width: parent.width
                        anchors.top: parent.top
                    }
                }
            }
            Label {
                objectName: "pickerMore"
                visible: controller.pickerMoreText !== ""
                Layout.fillWidth: true
                text: controller.pickerMoreText
                font.pixelSize: 12
                opacity: 0.72
                wrapMode: Text.WordWrap
            }
        }
        footer: AppDialogButtonBox {
            Button {
                objectName: "pickerCancel"
                text: "Cancel"
                flat: true
                onClicked: pickerDialog.close()
            }
        }
    }
}
