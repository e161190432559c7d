import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Pennawick

// One vendo: its sales in a date range with the range's total, count and daily chart; the key
// dialog, edit, delete, reset and the way to its coin-outs.
Page {
    id: root

    required property var vendo
    readonly property bool dark: Material.theme === Material.Dark
    readonly property AppThemeData theme: AppTheme.forDarkMode(dark)
    readonly property alias controller: controller
    readonly property alias list: list
    readonly property alias keyDialog: keyDialog
    readonly property alias editDialog: editDialog
    readonly property alias rangePicker: rangePicker
    property Component coinsOutPage: Component { VendoCoinsOutRecordsScreen {} }

    // The page has left the stack: the vendos page reloads.
    signal closed()
    StackView.onRemoved: closed()

    objectName: "vendoDetailsScreen"
    background: Rectangle { color: root.theme.scaffoldBackground }

    VendoDetailsController {
        id: controller
        page: root
        vendo: root.vendo
        onEditSaved: editDialog.close()
        onVendoDeleted: AppNavigation.pop()
    }
    // After the first frame.
    Timer { interval: 0; running: true; onTriggered: controller.reload(false) }

    header: ToolBar {
        Material.background: root.theme.appBarBackground
        Material.foreground: root.theme.appBarForeground
        RowLayout {
            anchors.fill: parent
            ToolButton {
                objectName: "backButton"
                contentItem: MaterialIcon { name: "arrow_back"; color: root.theme.appBarForeground }
                onClicked: AppNavigation.pop()
            }
            Label {
                objectName: "title"
                Layout.fillWidth: true
                text: controller.vendo.name
                font.pixelSize: 20
                font.weight: Font.DemiBold
                elide: Text.ElideRight
                color: root.theme.appBarForeground
            }
            ToolButton {
                objectName: "keyButton"
                ToolTip.text: "Vendo key"
                ToolTip.visible: hovered
                contentItem: MaterialIcon { name: "vpn_key"; color: root.theme.appBarForeground }
                onClicked: keyDialog.open()
            }
            ToolButton {
                id: menuButton
                objectName: "menuButton"
                contentItem: MaterialIcon { name: "more_vert"; color: root.theme.appBarForeground }
                // Below the button, its right edge on the button's, and inside the window.
                onClicked: pageMenu.popup(menuButton, menuButton.width - pageMenu.width, menuButton.height)
                Menu {
                    id: pageMenu
                    margins: 8
                    Material.theme: root.dark ? Material.Dark : Material.Light
                    Material.accent: root.theme.primary
                    Material.background: root.theme.cardColor
                    Material.foreground: root.theme.textColor
                    objectName: "pageMenu"
                    MenuItem { objectName: "editItem"; text: "Edit name"; onTriggered: editDialog.openEdit() }
                    MenuItem { objectName: "deleteItem"; text: "Delete vendo"; onTriggered: deleteDialog.open() }
                    MenuSeparator {}
                    MenuItem {
                        objectName: "coinsOutItem"
                        text: "Coins Out"
                        onTriggered: AppNavigation.push(root.coinsOutPage, { vendo: controller.vendo })
                    }
                    MenuItem { objectName: "resetItem"; text: "Reset sales"; onTriggered: resetDialog.open() }
                }
            }
        }
    }

    ListView {
        id: list
        objectName: "transactionList"
        anchors.fill: parent
        anchors.leftMargin: 16
        anchors.rightMargin: 16
        clip: true
        spacing: 0
        model: controller.transactions
        readonly property real offset: contentY - originY
        // Only the operator's scrolling asks for the next page near the end. The list also moves
        // when its rows change (a page arrives, the placeholder goes), before its height is known:
        // that would load every page at once and the "Load more transactions" button never shows.
        onContentYChanged: if (moving) controller.scrolled(offset, Math.max(0, contentHeight - height))
        // Pull to refresh.
        onDragEnded: if (contentY - originY < -72) controller.reload(true)

        header: Column {
            width: list.width
            spacing: 12
            topPadding: 16
            bottomPadding: 12

            StandardCard {
                width: parent.width
                RowLayout {
                    width: parent.width
                    spacing: 8
                    AppTextField {
                        id: search
                        objectName: "searchField"
                        Layout.fillWidth: true
                        label: "Search voucher code or vendo"
                        leftPadding: 44
                        onTextChanged: controller.searchChanged(text)
                        onCursorPositionChanged: controller.searchChanged(text)
                        MaterialIcon {
                            x: 12
                            anchors.verticalCenter: parent.verticalCenter
                            name: "search"
                            size: 22
                            color: root.theme.textColor
                            opacity: 0.7
                        }
                    }
                    ToolButton {
                        objectName: "sortButton"
                        ToolTip.text: controller.descending ? "Sort oldest first" : "Sort latest first"
                        ToolTip.visible: hovered
                        contentItem: MaterialIcon {
                            name: controller.descending ? "arrow_downward" : "arrow_upward"
                            color: root.theme.textColor
                        }
                        onClicked: controller.toggleSort()
                    }
                    ToolButton {
                        objectName: "rangeButton"
                        ToolTip.text: "Filter date range"
                        ToolTip.visible: hovered
                        contentItem: MaterialIcon { name: "calendar_month"; color: root.theme.textColor }
                        onClicked: rangePicker.openWithin(controller.firstSelectableDay, controller.lastSelectableDay,
                                                          controller.rangeStartDay, controller.rangeEndDay)
                    }
                }
            }

            Label {
                objectName: "rangeText"
                text: controller.rangeText
                font.pixelSize: 13
                opacity: 0.8
            }

            NoticeBanner {
                objectName: "transactionsBanner"
                width: parent.width
                visible: !controller.loading && text !== ""
                text: controller.bannerText
            }

            StandardCard {
                objectName: "totalCard"
                width: parent.width
                RowLayout {
                    width: parent.width
                    spacing: 12
                    MaterialIcon { name: "payments"; color: root.theme.primary }
                    ColumnLayout {
                        Layout.fillWidth: true
                        spacing: 2
                        Label { Layout.fillWidth: true; text: "Total in range"; font.pixelSize: 12; opacity: 0.7 }
                        Label {
                            objectName: "totalText"
                            text: controller.totalText
                            font.pixelSize: 22
                            font.weight: Font.Black
                        }
                    }
                    Label {
                        objectName: "countText"
                        text: controller.countText
                        font.pixelSize: 14
                        font.weight: Font.DemiBold
                    }
                }
            }

            SimpleSalesChart {
                objectName: "salesChart"
                width: parent.width
                chartData: controller.dailyTotals
                emptyMessage: controller.figuresRead ? "No sales data for selected range."
                                                     : "Sales data could not be read."
                chartHeight: 250
            }

            // The placeholder takes its greys and shine from the shimmer around it.
            SharedShimmer {
                objectName: "transactionsLoading"
                width: parent.width
                visible: controller.loading
                VendosShimmer {}
            }

            StandardCard {
                objectName: "emptyCard"
                width: parent.width
                visible: !controller.loading && controller.transactions.count === 0
                Label {
                    text: controller.figuresRead ? "No endpoint transactions for this filter."
                                                 : "Transactions could not be read."
                    width: parent.width
                    wrapMode: Text.Wrap
                }
            }
        }

        delegate: Item {
            id: row
            required property string voucherCode
            required property double amount
            required property date createdAt
            objectName: "transactionRow"
            width: list.width
            visible: !controller.loading
            height: visible ? card.height + 10 : 0

            StandardCard {
                id: card
                width: parent.width
                RowLayout {
                    width: parent.width
                    spacing: 12
                    MaterialIcon { name: "receipt_long"; color: root.theme.primary }
                    ColumnLayout {
                        Layout.fillWidth: true
                        spacing: 2
                        Label {
                            objectName: "voucherText"
                            Layout.fillWidth: true
                            text: controller.voucherText(row.voucherCode)
                            font.weight: Font.DemiBold
                            elide: Text.ElideRight
                        }
                        Label {
                            objectName: "timeText"
                            text: controller.saleTime(row.createdAt)
                            font.pixelSize: 12
                            opacity: 0.7
                        }
                    }
                    Label {
                        objectName: "amountText"
                        text: controller.amountText(row.amount)
                        font.weight: Font.Bold
                    }
                }
            }
        }

        footer: Item {
            width: list.width
            height: 96
            BusyIndicator {
                objectName: "moreIndicator"
                anchors.horizontalCenter: parent.horizontalCenter
                visible: controller.loadingMore
                running: visible
            }
            Button {
                objectName: "loadMoreButton"
                anchors.horizontalCenter: parent.horizontalCenter
                visible: !controller.loading && !controller.loadingMore && controller.hasMore
                         && controller.transactions.count > 0
                flat: true
                contentItem: Row {
                    spacing: 6
                    MaterialIcon { name: "keyboard_arrow_down"; size: 20; color: root.theme.primary }
                    Label { text: "Load more transactions"; color: root.theme.primary; anchors.verticalCenter: parent.verticalCenter }
                }
                background: Rectangle {
                    radius: 18
                    color: "transparent"
                    border.width: 1
                    border.color: root.theme.outlineVariant
                }
                onClicked: controller.loadMore()
            }
        }
    }

    component ConfirmDialog: Dialog {
        id: confirm
        property string text
        property string confirmText
        anchors.centerIn: parent
        modal: true
        Overlay.modal: AppModalDim {}
        // Popups take the page's theme, not the window's.
        Material.theme: root.dark ? Material.Dark : Material.Light
        Material.accent: root.theme.primary
        Material.background: root.theme.cardColor
        Material.foreground: root.theme.textColor
        width: Math.min(440, root.width - 32)
        // In a layout: a wrapped text as the content looped on the dialog's height while the
        // window was resized.
        contentItem: ColumnLayout {
            Label {
                objectName: "confirmText"
                Layout.fillWidth: true
                text: confirm.text
                wrapMode: Text.Wrap
            }
        }
        footer: AppDialogButtonBox {
            Button { text: "Cancel"; flat: true; onClicked: confirm.reject() }
            Button {
                objectName: "confirmButton"
                text: confirm.confirmText
                flat: true
                onClicked: confirm.accept()
            }
        }
    }

    Dialog {
        id: keyDialog
        objectName: "keyDialog"
        anchors.centerIn: parent
        modal: true
        Overlay.modal: AppModalDim {}
        // Popups take the page's theme, not the window's.
        Material.theme: root.dark ? Material.Dark : Material.Light
        Material.accent: root.theme.primary
        Material.background: root.theme.cardColor
        Material.foreground: root.theme.textColor
        title: "Vendo key"
        width: Math.min(440, root.width - 32)
        ColumnLayout {
            anchors.fill: parent
            spacing: 12
            TextEdit {
                objectName: "keyText"
                readOnly: true
                selectByMouse: true
                text: controller.vendo.vendoKey
                font.family: "monospace"
                font.pixelSize: 32
                font.weight: Font.Black
                color: root.theme.textColor
            }
            Label {
                Layout.fillWidth: true
                text: "Use this key in MikroTik interface comment so API payloads are mapped to this vendo."
                wrapMode: Text.Wrap
                opacity: 0.8
            }
            RowLayout {
                spacing: 12
                Button {
                    objectName: "copyKeyButton"
                    flat: true
                    contentItem: Row {
                        spacing: 6
                        MaterialIcon { name: "content_copy"; size: 18; color: root.theme.primary }
                        Label { text: "Copy"; color: root.theme.primary; anchors.verticalCenter: parent.verticalCenter }
                    }
                    background: Rectangle {
                        radius: 18
                        color: "transparent"
                        border.width: 1
                        border.color: root.theme.outlineVariant
                    }
                    onClicked: controller.copyKey()
                }
                Button {
                    objectName: "regenerateButton"
                    text: "Regenerate"
                    flat: true
                    background: Rectangle {
                        radius: 18
                        color: Qt.rgba(root.theme.secondary.r, root.theme.secondary.g, root.theme.secondary.b, 0.2)
                    }
                    onClicked: regenerateDialog.open()
                }
            }
        }
        footer: AppDialogButtonBox {
            Button { text: "Close"; flat: true; onClicked: keyDialog.reject() }
        }
    }

    ConfirmDialog {
        id: regenerateDialog
        objectName: "regenerateDialog"
        title: "Regenerate key?"
        text: "This changes the Mikrotik identity key for this vendo. Update your script/interface comment accordingly."
        confirmText: "Regenerate"
        onAccepted: controller.regenerateKey()
    }

    ConfirmDialog {
        id: deleteDialog
        objectName: "deleteDialog"
        title: "Delete vendo?"
        text: "Delete \"" + controller.vendo.name + "\" and all endpoint transactions?"
        confirmText: "Delete"
        onAccepted: controller.deleteVendo()
    }

    ConfirmDialog {
        id: resetDialog
        objectName: "resetDialog"
        title: "Reset sales?"
        text: "This will permanently clear all sales transactions for \"" + controller.vendo.name + "\"."
        confirmText: "Reset"
        onAccepted: controller.resetSales()
    }

    Dialog {
        id: editDialog
        objectName: "editDialog"
        function openEdit() {
            nameField.text = controller.vendo.name
            vlanField.text = controller.vendo.vlan
            controller.openEdit()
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
        title: "Edit Vendo"
        width: Math.min(420, root.width - 32)
        // A save under way is seen to its end: neither a tap outside nor Escape closes it.
        closePolicy: controller.editSaving ? Popup.NoAutoClose : Popup.CloseOnEscape | Popup.CloseOnPressOutside
        onClosed: controller.closeEdit()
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
                objectName: "editError"
                Layout.fillWidth: true
                visible: text.length > 0
                text: controller.editError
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
        }
        footer: AppDialogButtonBox {
            Button {
                objectName: "cancelEdit"
                text: "Cancel"
                flat: true
                enabled: !controller.editSaving
                onClicked: editDialog.close()
            }
            Button {
                objectName: "saveEdit"
                text: "Save"
                highlighted: true
                enabled: !controller.editSaving
                onClicked: controller.saveEdit(nameField.text, vlanField.text)
                BusyIndicator {
                    anchors.centerIn: parent
                    width: 22
                    height: 22
                    padding: 2
                    visible: controller.editSaving
                    running: visible
                }
            }
        }
    }

    // The range picker, between the page's bounds.
    CalendarPicker {
        id: rangePicker
        theme: root.theme
        rangeMode: true
        onPickedRange: (first, last) => controller.pickRange(first, last)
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
