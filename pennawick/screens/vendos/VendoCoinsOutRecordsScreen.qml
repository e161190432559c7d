import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Pennawick

// One vendo's coin-out records, newest first, and "Execute" to record a new one.
Page {
    id: root

    required property var vendo
    readonly property bool dark: Material.theme === Material.Dark
    readonly property AppThemeData theme: AppTheme.forDarkMode(dark)
    readonly property alias controller: controller
    readonly property alias list: list
    readonly property alias confirmDialog: confirmDialog
    readonly property alias resultDialog: resultDialog

    objectName: "vendoCoinsOutRecordsScreen"
    background: Rectangle { color: root.dark ? "#0B1120" : "#F8FAFC" }

    CoinsOutController {
        id: controller
        page: root
        vendo: root.vendo
        onExecuted: record => resultDialog.show(record)
    }
    // After the first frame.
    Timer { interval: 0; running: true; onTriggered: controller.reload() }

    // One record: the card's compact form, or the result dialog's full form.
    component Summary: ColumnLayout {
        id: summary
        property var record
        property bool compact: true
        spacing: 2
        Label {
            objectName: "summaryFirst"
            Layout.fillWidth: true
            text: summary.compact ? controller.countText(summary.record.transactionCount)
                                  : "Amount: " + controller.amountText(summary.record.amount)
            font.pixelSize: summary.compact ? 15 : 22
            font.weight: summary.compact ? Font.Bold : Font.Black
        }
        Label {
            visible: !summary.compact
            text: controller.countText(summary.record.transactionCount)
        }
        Label {
            objectName: "fromText"
            text: "From: " + controller.nullableDateText(summary.record.fromAt)
            font.pixelSize: 12
            opacity: 0.75
        }
        Label {
            text: "To: " + controller.dateText(summary.record.toAt)
            font.pixelSize: 12
            opacity: 0.75
        }
        Label {
            visible: summary.compact
            text: "Recorded: " + controller.dateText(summary.record.createdAt)
            font.pixelSize: 12
            opacity: 0.75
        }
    }

    component IconTile: Rectangle {
        property string icon
        property color tint
        width: 44
        height: 44
        radius: 10
        color: Qt.rgba(tint.r, tint.g, tint.b, 0.14)
        MaterialIcon { anchors.centerIn: parent; name: parent.icon; color: parent.tint }
    }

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
                Layout.fillWidth: true
                text: "Coins Out"
                font.pixelSize: 20
                font.weight: Font.DemiBold
                color: root.theme.appBarForeground
            }
        }
    }

    ListView {
        id: list
        objectName: "recordList"
        anchors.fill: parent
        anchors.leftMargin: 16
        anchors.rightMargin: 16
        clip: true
        model: controller.records
        readonly property real offset: contentY - originY
        // Only the operator's scrolling asks for the next page near the end. The list also moves
        // when its rows change (a page arrives, the placeholder goes), before its height is known:
        // that would load every page at once and the "Load more records" button never shows.
        onContentYChanged: if (moving) controller.scrolled(offset, Math.max(0, contentHeight - height))
        onDragEnded: if (contentY - originY < -72) controller.reload()

        header: Column {
            width: list.width
            topPadding: 16
            bottomPadding: 12
            spacing: 12
            StandardCard {
                objectName: "headerCard"
                width: parent.width
                RowLayout {
                    width: parent.width
                    spacing: 12
                    IconTile { icon: "storefront"; tint: root.theme.primary }
                    ColumnLayout {
                        Layout.fillWidth: true
                        spacing: 2
                        Label {
                            Layout.fillWidth: true
                            text: controller.vendo.name
                            font.pixelSize: 20
                            font.weight: Font.Black
                            elide: Text.ElideRight
                        }
                        Label { Layout.fillWidth: true; text: "Coins out records"; font.pixelSize: 12; opacity: 0.7 }
                    }
                    Label {
                        objectName: "recordCount"
                        text: controller.records.count
                        font.pixelSize: 22
                        font.weight: Font.Black
                    }
                }
            }
            NoticeBanner {
                objectName: "coinsOutBanner"
                width: parent.width
                visible: !controller.loading && text !== ""
                text: controller.bannerText
            }
            // The placeholder takes its greys and shine from the shimmer around it.
            SharedShimmer {
                objectName: "coinsOutLoading"
                width: parent.width
                visible: controller.loading
                VendosShimmer {}
            }
            StandardCard {
                objectName: "emptyCard"
                width: parent.width
                visible: !controller.loading && controller.records.count === 0 && controller.listRead
                Label { text: "No coins out records yet."; width: parent.width; wrapMode: Text.Wrap }
            }
        }

        delegate: Item {
            id: row
            required property var record
            objectName: "recordCard"
            width: list.width
            visible: !controller.loading
            height: visible ? card.height + 12 : 0
            StandardCard {
                id: card
                width: parent.width
                elevated: true
                RowLayout {
                    width: parent.width
                    spacing: 12
                    IconTile { icon: "output"; tint: root.theme.secondary; Layout.alignment: Qt.AlignTop }
                    Summary { Layout.fillWidth: true; record: row.record; compact: true }
                    Label {
                        objectName: "amountText"
                        text: controller.amountText(row.record.amount)
                        font.pixelSize: 20
                        font.weight: Font.Black
                    }
                }
            }
        }

        footer: Item {
            width: list.width
            // Room below the last entry for the floating button.
            height: 96 + (moreButton.visible || moreIndicator.visible ? 48 : 0)
            BusyIndicator {
                id: moreIndicator
                objectName: "moreIndicator"
                anchors.horizontalCenter: parent.horizontalCenter
                visible: !controller.loading && controller.loadingMore
                running: visible
            }
            Button {
                id: moreButton
                objectName: "loadMoreButton"
                anchors.horizontalCenter: parent.horizontalCenter
                visible: !controller.loading && !controller.loadingMore && controller.hasMore
                         && controller.records.count > 0
                flat: true
                contentItem: Row {
                    spacing: 6
                    MaterialIcon { name: "keyboard_arrow_down"; size: 20; color: root.theme.primary }
                    Label { text: "Load more records"; color: root.theme.primary; anchors.verticalCenter: parent.verticalCenter }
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

    Button {
        objectName: "executeButton"
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.margins: 24
        highlighted: true
        enabled: !controller.executing
        Material.accent: root.theme.primary
        contentItem: Row {
            spacing: 8
            Item {
                width: 20
                height: 20
                anchors.verticalCenter: parent.verticalCenter
                BusyIndicator {
                    anchors.fill: parent
                    padding: 0
                    visible: controller.executing
                    running: visible
                }
                MaterialIcon { visible: !controller.executing; name: "payments"; size: 20; color: root.theme.onPrimary }
            }
            Label {
                text: controller.executing ? "Executing" : "Execute"
                color: root.theme.onPrimary
                font.weight: Font.DemiBold
                anchors.verticalCenter: parent.verticalCenter
            }
        }
        onClicked: confirmDialog.open()
    }

    Dialog {
        id: confirmDialog
        objectName: "confirmDialog"
        anchors.centerIn: parent
        modal: true
        Overlay.modal: AppModalDim {}
        // Popups take the page's theme, not the window's.
        Material.theme: root.dark ? Material.Dark : Material.Light
        Material.accent: root.theme.primary
        Material.background: root.theme.cardColor
        Material.foreground: root.theme.textColor
        title: "Coins Out?"
        width: Math.min(440, root.width - 32)
        onAccepted: controller.execute()
        contentItem: Label { text: controller.confirmText; wrapMode: Text.Wrap }
        footer: AppDialogButtonBox {
            Button { text: "Cancel"; flat: true; onClicked: confirmDialog.reject() }
            Button { objectName: "confirmExecute"; text: "Execute"; flat: true; onClicked: confirmDialog.accept() }
        }
    }

    Dialog {
        id: resultDialog
        objectName: "resultDialog"
        property var record: null
        function show(r) {
            record = r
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
        title: "Coins Out Recorded"
        width: Math.min(440, root.width - 32)
        contentItem: Loader {
            active: resultDialog.record !== null
            sourceComponent: Summary { record: resultDialog.record; compact: false }
        }
        footer: AppDialogButtonBox {
            Button { objectName: "doneButton"; text: "Done"; flat: true; onClicked: resultDialog.accept() }
        }
    }
}
