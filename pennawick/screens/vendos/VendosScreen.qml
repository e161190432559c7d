import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Controls.Material.impl as MaterialImpl
import QtQuick.Layouts
import Pennawick

// The Vendos destination: search, sort, the vendo tiles with today's and this month's sales, the
// vendo form, delete, and the way into a vendo's details.
Item {
    id: root

    readonly property bool dark: Material.theme === Material.Dark
    readonly property AppThemeData theme: AppTheme.forDarkMode(dark)
    readonly property alias controller: controller
    readonly property alias view: view
    readonly property alias form: vendoForm
    readonly property alias sortDialog: sortDialog
    readonly property alias deleteDialog: deleteDialog
    // Where the details page comes from (tests may replace it).
    property Component detailsPage: Component { VendoDetailsScreen {} }

    objectName: "vendosScreen"

    VendosController {
        id: controller
        page: root
        onFormSaved: vendoForm.close()
    }
    // After the first frame.
    Timer { interval: 0; running: true; onTriggered: controller.load() }

    function openDetails(vendo) {
        const details = AppNavigation.push(root.detailsPage, { vendo: vendo })
        if (details)
            details.closed.connect(controller.load)
    }

    // The look of the tiles and of the empty-list box.
    component VendoCardBox: Item {
        id: box
        default property alias content: inner.data
        property real padding: 16
        implicitHeight: inner.childrenRect.height + 2 * padding
        MaterialImpl.BoxShadow {
            source: frame
            anchors.fill: frame
            offsetY: 8
            blurRadius: 18
            color: root.dark ? Qt.rgba(0, 0, 0, 0.32) : Qt.rgba(0x64 / 255, 0x74 / 255, 0x8B / 255, 0.06)
        }
        Rectangle {
            id: frame
            anchors.fill: parent
            radius: 8
            color: root.dark ? "#172033" : "#FFFFFF"
            border.width: 1
            border.color: root.dark ? Qt.rgba(0x33 / 255, 0x41 / 255, 0x55 / 255, 0.2)
                                    : Qt.rgba(0xE2 / 255, 0xE8 / 255, 0xF0 / 255, 0.2)
        }
        Item {
            id: inner
            x: box.padding
            y: box.padding
            width: box.width - 2 * box.padding
            height: childrenRect.height
        }
    }

    component SalesRow: RowLayout {
        property string icon
        property string label
        property string amountText
        property color iconColor
        spacing: 8
        MaterialIcon { name: parent.icon; size: 18; color: parent.iconColor }
        Label {
            Layout.fillWidth: true
            text: parent.label
            font.pixelSize: 12
            font.weight: Font.DemiBold
            opacity: 0.65
        }
        Label {
            objectName: "amount"
            text: parent.amountText
            font.pixelSize: 15
            font.weight: Font.Black
        }
    }

    Flickable {
        id: view
        objectName: "vendosView"
        anchors.fill: parent
        topMargin: SharedAppBarRules.expandedHeight
        contentHeight: content.height + 96
        clip: true
        readonly property real offset: contentY + topMargin
        onContentYChanged: controller.scrolled(offset, Math.max(0, contentHeight + topMargin - height))
        // Pull to refresh.
        onDragEnded: if (offset < -72 && !controller.loading) controller.load()

        BusyIndicator {
            objectName: "pullIndicator"
            visible: view.offset < -24
            running: visible
            x: (view.width - width) / 2
            y: -height - 8
            width: 32
            height: 32
        }

        Column {
            id: content
            x: 24
            y: 16
            width: view.width - 48
            spacing: 12

            RowLayout {
                width: parent.width
                Label {
                    Layout.fillWidth: true
                    text: "Vendos"
                    font.pixelSize: 24
                    font.weight: Font.Bold
                }
                ToolButton {
                    objectName: "sortButton"
                    ToolTip.text: "Sort vendos"
                    ToolTip.visible: hovered
                    contentItem: MaterialIcon { name: "sort"; color: root.theme.textColor }
                    onClicked: sortDialog.openWith(controller.sortField, controller.sortAscending)
                }
                ToolButton {
                    objectName: "refreshButton"
                    enabled: !controller.loading
                    ToolTip.text: "Refresh sales data"
                    ToolTip.visible: hovered
                    contentItem: Item {
                        implicitWidth: 24
                        implicitHeight: 24
                        BusyIndicator {
                            anchors.centerIn: parent
                            width: 22
                            height: 22
                            padding: 2
                            visible: controller.loading
                            running: visible
                        }
                        MaterialIcon {
                            anchors.centerIn: parent
                            visible: !controller.loading
                            name: "refresh"
                            color: root.theme.textColor
                        }
                    }
                    onClicked: controller.load()
                }
            }

            AppTextField {
                id: search
                objectName: "searchField"
                width: parent.width
                label: "Search vendo, key, or VLAN"
                leftPadding: 44
                onTextChanged: controller.setSearchText(text)
                onCursorPositionChanged: controller.setSearchText(text)
                MaterialIcon {
                    x: 12
                    anchors.verticalCenter: parent.verticalCenter
                    name: "search"
                    size: 22
                    color: root.theme.textColor
                    opacity: 0.7
                }
            }

            Label {
                objectName: "sortLabel"
                text: "Sorted by " + controller.sortLabel
                font.pixelSize: 12
                opacity: 0.7
            }

            NoticeBanner {
                objectName: "vendosBanner"
                width: parent.width
                visible: !controller.loading && text !== ""
                text: controller.bannerText
            }

            // The placeholder takes its greys and shine from the shimmer around it.
            SharedShimmer {
                objectName: "vendosLoading"
                width: parent.width
                visible: controller.loading
                VendosShimmer {}
            }

            VendoCardBox {
                objectName: "emptyBox"
                width: parent.width
                visible: !controller.loading && controller.matchCount === 0 && controller.listRead
                Label {
                    width: parent.width
                    text: "No vendos found. Create one to get started."
                    wrapMode: Text.Wrap
                    horizontalAlignment: Text.AlignHCenter
                }
            }

            Flow {
                id: tiles
                objectName: "tiles"
                width: parent.width
                spacing: 12
                visible: !controller.loading
                readonly property real tileWidth: controller.tileWidth(width)

                Repeater {
                    id: tileRepeater
                    objectName: "tileRepeater"
                    model: controller.tiles
                    delegate: VendoCardBox {
                        id: tile
                        required property var record
                        required property string vendoId
                        required property string name
                        required property string vendoKey
                        required property string vlanLabel
                        required property string todayText
                        required property string monthText
                        objectName: "vendoTile"
                        width: tiles.tileWidth

                        MouseArea {
                            objectName: "openArea"
                            width: parent.width
                            height: tileBody.height
                            cursorShape: Qt.PointingHandCursor
                            onClicked: root.openDetails(tile.record.vendo)
                        }

                        Column {
                            id: tileBody
                            width: parent.width
                            spacing: 12

                            RowLayout {
                                width: parent.width
                                spacing: 12
                                Rectangle {
                                    Layout.alignment: Qt.AlignTop
                                    width: 40
                                    height: 40
                                    radius: 10
                                    color: Qt.rgba(root.theme.primary.r, root.theme.primary.g, root.theme.primary.b, 0.14)
                                    MaterialIcon {
                                        anchors.centerIn: parent
                                        name: "storefront"
                                        size: 22
                                        color: root.theme.primary
                                    }
                                }
                                ColumnLayout {
                                    Layout.fillWidth: true
                                    spacing: 2
                                    Label {
                                        objectName: "tileName"
                                        Layout.fillWidth: true
                                        text: tile.name
                                        font.pixelSize: 16
                                        font.weight: Font.Black
                                        elide: Text.ElideRight
                                    }
                                    RowLayout {
                                        spacing: 6
                                        Label {
                                            objectName: "vlanText"
                                            visible: tile.vlanLabel.length > 0
                                            text: tile.vlanLabel
                                            font.pixelSize: 12
                                            opacity: 0.75
                                        }
                                        Label {
                                            visible: tile.vlanLabel.length > 0
                                            text: "\u00B7"
                                            font.pixelSize: 12
                                            opacity: 0.75
                                        }
                                        Label {
                                            objectName: "keyText"
                                            text: tile.vendoKey
                                            font.pixelSize: 12
                                            font.family: "monospace"
                                            opacity: 0.75
                                        }
                                        Button {
                                            objectName: "copyButton"
                                            flat: true
                                            padding: 4
                                            topInset: 0
                                            bottomInset: 0
                                            implicitHeight: 26
                                            Material.foreground: root.theme.primary
                                            contentItem: Row {
                                                spacing: 4
                                                MaterialIcon { name: "content_copy"; size: 14; color: root.theme.primary }
                                                Label { text: "Copy"; font.pixelSize: 12; color: root.theme.primary }
                                            }
                                            onClicked: controller.copyKey(tile.vendoKey)
                                        }
                                    }
                                }
                                ToolButton {
                                    id: tileMenuButton
                                    objectName: "tileMenuButton"
                                    Layout.alignment: Qt.AlignTop
                                    contentItem: MaterialIcon { name: "more_vert"; color: root.theme.textColor }
                                    // Below the button, its right edge on the button's, and inside the window.
                                    onClicked: tileMenu.popup(tileMenuButton, tileMenuButton.width - tileMenu.width,
                                                              tileMenuButton.height)
                                    Menu {
                                        id: tileMenu
                                        margins: 8
                                        Material.theme: root.dark ? Material.Dark : Material.Light
                                        Material.accent: root.theme.primary
                                        Material.background: root.theme.cardColor
                                        Material.foreground: root.theme.textColor
                                        objectName: "tileMenu"
                                        MenuItem {
                                            objectName: "editItem"
                                            text: "Edit"
                                            onTriggered: vendoForm.openFor(tile.record.vendo)
                                        }
                                        MenuItem {
                                            objectName: "deleteItem"
                                            text: "Delete"
                                            onTriggered: deleteDialog.ask(tile.record.vendo)
                                        }
                                    }
                                }
                            }

                            Rectangle {
                                width: parent.width
                                height: salesPanel.height + 20
                                radius: 8
                                color: root.dark ? Qt.rgba(1, 1, 1, 0.04) : Qt.rgba(0, 0, 0, 0.03)
                                Column {
                                    id: salesPanel
                                    x: 12
                                    y: 10
                                    width: parent.width - 24
                                    spacing: 8
                                    SalesRow {
                                        objectName: "todayRow"
                                        width: parent.width
                                        icon: "trending_up"
                                        label: "Sales today"
                                        amountText: tile.todayText
                                        iconColor: root.theme.primary
                                    }
                                    SalesRow {
                                        objectName: "monthRow"
                                        width: parent.width
                                        icon: "calendar_month"
                                        label: "This Month"
                                        amountText: tile.monthText
                                        iconColor: root.theme.secondary
                                    }
                                }
                            }
                        }
                    }
                }
            }

            Button {
                objectName: "loadMoreButton"
                anchors.horizontalCenter: parent.horizontalCenter
                visible: !controller.loading && controller.loadMoreText.length > 0
                flat: true
                contentItem: Row {
                    spacing: 6
                    MaterialIcon { name: "keyboard_arrow_down"; size: 20; color: root.theme.primary }
                    Label { text: controller.loadMoreText; color: root.theme.primary; anchors.verticalCenter: parent.verticalCenter }
                }
                background: Rectangle {
                    radius: 18
                    color: "transparent"
                    border.width: 1
                    border.color: root.theme.outlineVariant
                }
                onClicked: controller.showMore()
            }
        }
    }

    SharedAppBar { flickable: view }

    Button {
        id: addButton
        objectName: "addVendoButton"
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.margins: 24
        highlighted: true
        Material.accent: root.theme.primary
        contentItem: Row {
            spacing: 8
            MaterialIcon { name: "add"; size: 20; color: root.theme.onPrimary }
            Label {
                text: "Add Vendo"
                color: root.theme.onPrimary
                font.weight: Font.DemiBold
                anchors.verticalCenter: parent.verticalCenter
            }
        }
        onClicked: vendoForm.openFor(null)
    }

    Dialog {
        id: sortDialog
        objectName: "sortDialog"
        property int field: 0
        property bool ascending: true
        function openWith(f, asc) {
            field = f
            ascending = asc
            open()
        }
        anchors.centerIn: parent
        modal: true
        Overlay.modal: AppModalDim {}
        // Popups take the page's theme, not the window's.
        Material.theme: root.dark ? Material.Dark : Material.Light
        Material.accent: root.theme.primary
        Material.background: root.theme.cardColor
        Material.foreground: root.theme.textColor
        title: "Sort Vendos"
        width: Math.min(360, root.width - 32)
        onAccepted: controller.applySort(field, ascending)
        ColumnLayout {
            anchors.fill: parent
            spacing: 0
            RadioButton {
                objectName: "sortByName"
                text: "Name"
                checked: sortDialog.field === VendosController.Name
                onClicked: sortDialog.field = VendosController.Name
            }
            RadioButton {
                id: byAmount
                objectName: "sortByAmount"
                // The style places the ring left of a text; without one it centres it over the label.
                text: "Amount"
                checked: sortDialog.field === VendosController.Amount
                onClicked: sortDialog.field = VendosController.Amount
                contentItem: Column {
                    leftPadding: byAmount.indicator.width + byAmount.spacing
                    Label { text: "Amount" }
                    Label { text: "Today sales amount"; font.pixelSize: 12; opacity: 0.7 }
                }
            }
            MenuSeparator { Layout.fillWidth: true }
            Switch {
                objectName: "ascendingSwitch"
                text: "Ascending"
                checked: sortDialog.ascending
                onToggled: sortDialog.ascending = checked
            }
        }
        footer: AppDialogButtonBox {
            Button { text: "Cancel"; flat: true; onClicked: sortDialog.reject() }
            Button { objectName: "applySort"; text: "Apply"; flat: true; onClicked: sortDialog.accept() }
        }
    }

    Dialog {
        id: vendoForm
        objectName: "vendoForm"
        property var editing: null
        readonly property bool adding: editing === null
        function openFor(vendo) {
            editing = vendo
            nameField.text = vendo ? vendo.name : ""
            vlanField.text = vendo ? vendo.vlan : ""
            controller.openForm()
            open()
            nameField.forceActiveFocus()
        }
        anchors.centerIn: parent
        modal: true
        Overlay.modal: AppModalDim {}
        // Popups take the page's theme, not the window's.
        Material.theme: root.dark ? Material.Dark : Material.Light
        Material.accent: root.theme.primary
        Material.background: root.theme.cardColor
        Material.foreground: root.theme.textColor
        title: adding ? "Add Vendo" : "Edit Vendo"
        width: Math.min(420, root.width - 32)
        // A save under way is seen to its end: neither Cancel, a tap outside nor Escape closes it.
        closePolicy: controller.formSaving ? Popup.NoAutoClose : Popup.CloseOnEscape | Popup.CloseOnPressOutside
        onClosed: controller.closeForm()
        ColumnLayout {
            anchors.fill: parent
            spacing: 8
            AppTextField {
                id: nameField
                objectName: "nameField"
                Layout.fillWidth: true
                Layout.topMargin: 8
                label: "Vendo Name"
            }
            Label {
                objectName: "formError"
                Layout.fillWidth: true
                visible: text.length > 0
                text: controller.formError
                color: root.theme.error
                font.pixelSize: 12
                wrapMode: Text.Wrap
            }
            AppTextField {
                id: vlanField
                objectName: "vlanField"
                Layout.fillWidth: true
                Layout.topMargin: 8
                label: "VLAN # (optional)"
                inputMethodHints: Qt.ImhDigitsOnly
            }
            Label {
                Layout.fillWidth: true
                text: vendoForm.adding ? "A unique 5-character key will be generated automatically."
                                       : "Use vendo details page to regenerate key."
                font.pixelSize: 12
                opacity: 0.7
                wrapMode: Text.Wrap
            }
        }
        footer: AppDialogButtonBox {
            Button {
                objectName: "cancelForm"
                text: "Cancel"
                flat: true
                enabled: !controller.formSaving
                onClicked: vendoForm.close()
            }
            Button {
                objectName: "saveForm"
                enabled: !controller.formSaving
                highlighted: true
                text: vendoForm.adding ? "Create" : "Save"
                onClicked: controller.saveForm(vendoForm.editing, nameField.text, vlanField.text)
                BusyIndicator {
                    anchors.centerIn: parent
                    width: 22
                    height: 22
                    padding: 2
                    visible: controller.formSaving
                    running: visible
                }
            }
        }
    }

    Dialog {
        id: deleteDialog
        objectName: "deleteDialog"
        property var vendo: null
        function ask(v) {
            vendo = v
            open()
        }
        anchors.centerIn: parent
        modal: true
        Overlay.modal: AppModalDim {}
        // Popups take the page's theme, not the window's.
        Material.theme: root.dark ? Material.Dark : Material.Light
        Material.accent: root.theme.primary
        Material.background: root.theme.cardColor
        Material.foreground: root.theme.textColor
        title: "Delete vendo?"
        width: Math.min(420, root.width - 32)
        onAccepted: controller.deleteVendo(vendo)
        // In a layout: a wrapped text sized by the dialog's width looped on the dialog's height
        // while the window was resized.
        ColumnLayout {
            anchors.fill: parent
            Label {
                Layout.fillWidth: true
                text: "Delete \"" + (deleteDialog.vendo ? deleteDialog.vendo.name : "") + "\" and all its endpoint transactions?"
                wrapMode: Text.Wrap
            }
        }
        footer: AppDialogButtonBox {
            Button { text: "Cancel"; flat: true; onClicked: deleteDialog.reject() }
            Button { objectName: "confirmDelete"; text: "Delete"; flat: true; onClicked: deleteDialog.accept() }
        }
    }

    Popup {
        objectName: "progressDialog"
        anchors.centerIn: parent
        modal: true
        Overlay.modal: AppModalDim {}
        // Popups take the page's theme, not the window's.
        Material.theme: root.dark ? Material.Dark : Material.Light
        Material.accent: root.theme.primary
        Material.background: root.theme.cardColor
        Material.foreground: root.theme.textColor
        closePolicy: Popup.NoAutoClose
        visible: controller.busy
        background: Item {}
        BusyIndicator { running: true }
    }
}
