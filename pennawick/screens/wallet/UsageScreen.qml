import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Pennawick

// The Wallet destination: the balance and the free daily usage meters, the wallet card with
// "Cash In" and "Refresh", and the cash-in history of one chosen day.
Item {
    id: root
    // Raised by the shell each time Wallet is selected: refresh the wallet and usage.
    property int refreshToken: 0
    readonly property alias controller: controller
    readonly property alias cashInDialog: cashInDialog
    readonly property alias datePicker: datePicker
    readonly property alias view: view
    readonly property bool dark: Material.theme === Material.Dark
    readonly property AppThemeData theme: AppTheme.forDarkMode(dark)
    readonly property color mutedText: Qt.rgba(theme.textColor.r, theme.textColor.g, theme.textColor.b, 0.7)
    objectName: "usageScreen"

    UsageController {
        id: controller
        page: root
        refreshToken: root.refreshToken
        onCashInAccepted: cashInDialog.close()
        onPaymentPageRequested: (paymentUrl, topupId, afterCashIn) => {
            const shown = AppNavigation.push(paymentPage, { paymentUrl: paymentUrl, topupId: topupId })
            if (shown && afterCashIn)
                shown.closed.connect(() => controller.paymentPageClosed(true))
        }
    }
    Component.onCompleted: controller.start()

    Component {
        id: paymentPage
        PaymentWebViewScreen {}
    }

    Flickable {
        id: view
        anchors.fill: parent
        topMargin: SharedAppBarRules.expandedHeight
        contentWidth: width
        // Always scrollable, even when everything fits.
        contentHeight: Math.max(content.implicitHeight, height - topMargin + 1)
        boundsBehavior: Flickable.DragAndOvershootBounds
        ScrollBar.vertical: ScrollBar {}

        ColumnLayout {
            id: content
            x: 16
            width: view.width - 32
            spacing: 16

            Item { Layout.preferredHeight: 4 }

            // Usage meters with the wallet panel: side by side from 760 wide, else stacked.
            StandardCard {
                id: metersCard
                objectName: "usageMetersCard"
                Layout.fillWidth: true
                readonly property bool wide: controller.isWideLayout(width)

                GridLayout {
                    width: parent.width
                    columns: metersCard.wide ? 2 : 1
                    columnSpacing: 20
                    rowSpacing: 20

                    Rectangle {
                        id: walletPanel
                        objectName: "walletPanel"
                        readonly property color accent: controller.balanceNegative ? root.theme.error : controller.accentColor()
                        Layout.preferredWidth: metersCard.wide ? 260 : -1
                        Layout.fillWidth: !metersCard.wide
                        Layout.alignment: Qt.AlignTop
                        implicitHeight: panelColumn.implicitHeight + 32
                        radius: 8
                        color: Qt.rgba(accent.r, accent.g, accent.b, 0.10)
                        border.width: 1
                        border.color: Qt.rgba(accent.r, accent.g, accent.b, 0.35)

                        ColumnLayout {
                            id: panelColumn
                            x: 16
                            y: 16
                            width: parent.width - 32
                            spacing: 8
                            RowLayout {
                                spacing: 8
                                MaterialIcon { name: "account_balance_wallet"; size: 22; color: walletPanel.accent }
                                Label { text: "Wallet Balance"; font.weight: Font.DemiBold; color: root.theme.textColor }
                            }
                            Label {
                                objectName: "panelBalance"
                                text: controller.balanceText
                                font.pixelSize: 30
                                font.bold: true
                                color: walletPanel.accent
                            }
                            Label {
                                Layout.fillWidth: true
                                text: "Usage over the free daily allowance is deducted automatically."
                                wrapMode: Text.WordWrap
                                font.pixelSize: 13
                                color: root.mutedText
                            }
                        }
                    }

                    ColumnLayout {
                        objectName: "freeUsageMeters"
                        Layout.fillWidth: true
                        Layout.alignment: Qt.AlignTop
                        spacing: 14
                        Label {
                            text: "Free Usage Daily"
                            font.pixelSize: 18
                            font.bold: true
                            color: root.theme.textColor
                        }
                        Repeater {
                            model: controller.meters
                            delegate: ColumnLayout {
                                id: meterRow
                                required property var modelData
                                objectName: "meter" + modelData.label
                                Layout.fillWidth: true
                                spacing: 6
                                RowLayout {
                                    Layout.fillWidth: true
                                    Label {
                                        text: meterRow.modelData.label
                                        font.bold: true
                                        color: root.theme.textColor
                                        Layout.fillWidth: true
                                    }
                                    Label {
                                        objectName: "usageText"
                                        text: meterRow.modelData.usageText
                                        color: root.mutedText
                                    }
                                }
                                ProgressBar {
                                    objectName: "meterBar"
                                    Layout.fillWidth: true
                                    from: 0
                                    to: 1
                                    value: meterRow.modelData.fill
                                }
                                Label {
                                    objectName: "billableText"
                                    visible: text.length > 0
                                    text: meterRow.modelData.billableText
                                    color: "#FF9800"
                                    font.pixelSize: 13
                                }
                            }
                        }
                    }
                }
            }

            ColumnLayout {
                spacing: 4
                Label {
                    text: "Wallet"
                    font.pixelSize: 24
                    font.bold: true
                    color: root.theme.textColor
                }
                Label {
                    Layout.fillWidth: true
                    text: "Manage your balance, cash-in history, and pay-as-you-go usage."
                    wrapMode: Text.WordWrap
                    color: root.mutedText
                }
            }

            // The wallet card.
            StandardCard {
                objectName: "walletCard"
                Layout.fillWidth: true
                GridLayout {
                    id: walletRow
                    width: parent.width
                    // The buttons go under the balance when the card is narrow.
                    columns: width >= 440 ? 2 : 1
                    columnSpacing: 12
                    rowSpacing: 12
                    RowLayout {
                        Layout.fillWidth: true
                        spacing: 12
                        Rectangle {
                            implicitWidth: 44
                            implicitHeight: 44
                            radius: 8
                            color: Qt.rgba(root.theme.primary.r, root.theme.primary.g, root.theme.primary.b, 0.12)
                            MaterialIcon {
                                anchors.centerIn: parent
                                name: "account_balance_wallet"
                                color: root.theme.primary
                            }
                        }
                        ColumnLayout {
                            spacing: 2
                            Label { text: "Wallet Balance"; color: root.mutedText }
                            Label {
                                objectName: "cardBalance"
                                text: controller.balanceText
                                font.pixelSize: 22
                                font.bold: true
                                color: root.theme.textColor
                            }
                        }
                    }
                    RowLayout {
                        id: buttons
                        Layout.alignment: walletRow.columns === 2 ? Qt.AlignRight | Qt.AlignVCenter : Qt.AlignLeft
                        spacing: 8
                        AppRaisedButton {
                            objectName: "cashInButton"
                            text: "Cash In"
                            onClicked: cashInDialog.open()
                        }
                        Button {
                            id: refreshButton
                            objectName: "refreshButton"
                            enabled: !controller.refreshing
                            flat: true
                            Material.elevation: 0
                            onClicked: controller.refresh()
                            contentItem: RowLayout {
                                spacing: 6
                                Item {
                                    implicitWidth: 18
                                    implicitHeight: 18
                                    MaterialIcon {
                                        anchors.centerIn: parent
                                        visible: !controller.refreshing
                                        name: "refresh"
                                        size: 18
                                        color: root.theme.primary
                                    }
                                    BusyIndicator {
                                        objectName: "refreshSpinner"
                                        anchors.fill: parent
                                        visible: controller.refreshing
                                        running: visible
                                        padding: 0
                                    }
                                }
                                Label { text: "Refresh"; color: root.theme.primary; font.weight: Font.DemiBold }
                            }
                        }
                    }
                }
            }

            // The cash-in history of the chosen day.
            StandardCard {
                objectName: "walletLogsCard"
                Layout.fillWidth: true
                ColumnLayout {
                    width: parent.width
                    spacing: 12
                    RowLayout {
                        spacing: 10
                        Label {
                            text: "Cash In Transactions"
                            font.pixelSize: 18
                            font.bold: true
                            color: root.theme.textColor
                        }
                        BusyIndicator {
                            objectName: "historySpinner"
                            visible: !controller.historyLoaded
                            running: visible
                            implicitWidth: 20
                            implicitHeight: 20
                            padding: 0
                        }
                    }
                    RowLayout {
                        spacing: 8
                        Label { text: "Date:"; color: root.theme.textColor }
                        Button {
                            objectName: "dateButton"
                            flat: true
                            onClicked: datePicker.openWithin(controller.firstPickableDate, controller.lastPickableDate,
                                                         controller.selectedDate)
                            contentItem: RowLayout {
                                spacing: 6
                                MaterialIcon { name: "calendar_today"; size: 18; color: root.theme.primary }
                                Label {
                                    objectName: "dateText"
                                    text: controller.selectedDateText
                                    color: root.theme.primary
                                    font.weight: Font.DemiBold
                                }
                            }
                        }
                    }
                    Label {
                        objectName: "emptyHistory"
                        // Only once the day's list has come back empty, not while it loads.
                        visible: controller.historyLoaded && controller.history.count === 0
                        text: "No cash-in transactions for the selected date."
                        color: root.mutedText
                    }
                    Repeater {
                        objectName: "historyEntries"
                        model: controller.history
                        delegate: TopupEntry {
                            Layout.fillWidth: true
                            controller: root.controller
                            theme: root.theme
                        }
                    }
                }
            }

            Item { Layout.preferredHeight: 8 }
        }
    }

    SharedAppBar { flickable: view }

    // "Cash In Wallet": a modal dialog that a tap outside closes.
    Dialog {
        id: cashInDialog
        objectName: "cashInDialog"
        readonly property alias amountField: amountField
        // Declared in the page, so it takes the page's theme.
        anchors.centerIn: parent
        width: Math.min(360, root.width - 32)
        modal: true
        Overlay.modal: AppModalDim {}
        closePolicy: Popup.CloseOnPressOutside | Popup.CloseOnEscape
        title: "Cash In Wallet"
        background: Rectangle {
            radius: 12
            color: root.theme.cardColor
            border.width: 1
            border.color: root.theme.cardBorder
        }
        header: Label {
            text: cashInDialog.title
            leftPadding: 24
            rightPadding: 24
            topPadding: 20
            font.pixelSize: 20
            font.bold: true
            color: root.theme.textColor
        }
        onAboutToShow: controller.openCashIn()
        onOpened: amountField.forceActiveFocus()
        onClosed: controller.dismissCashIn()

        ColumnLayout {
            width: parent.width
            spacing: 8
            AppTextField {
                id: amountField
                objectName: "amountField"
                Layout.fillWidth: true
                Layout.topMargin: 8
                label: "Amount"
                text: controller.cashInAmount
                onTextEdited: controller.cashInAmount = text
                leftPadding: theme.inputPaddingHorizontal + prefix.implicitWidth + 4
                inputMethodHints: Qt.ImhFormattedNumbersOnly
                enabled: !controller.cashInBusy
                onAccepted: controller.submitCashIn()
                Label {
                    id: prefix
                    x: amountField.theme.inputPaddingHorizontal
                    anchors.verticalCenter: parent.verticalCenter
                    text: "₱"
                    font: amountField.font
                    color: amountField.color
                }
            }
            Label {
                text: "Minimum cash in is ₱50.00"
                font.pixelSize: 12
                color: root.mutedText
            }
            Rectangle {
                objectName: "cashInErrorBox"
                visible: controller.cashInError.length > 0
                Layout.fillWidth: true
                implicitHeight: errorRow.implicitHeight + 20
                radius: 8
                color: Qt.rgba(root.theme.error.r, root.theme.error.g, root.theme.error.b, 0.10)
                border.width: 1
                border.color: Qt.rgba(root.theme.error.r, root.theme.error.g, root.theme.error.b, 0.4)
                RowLayout {
                    id: errorRow
                    x: 10
                    y: 10
                    width: parent.width - 20
                    spacing: 8
                    MaterialIcon { name: "error_outline"; size: 20; color: root.theme.error }
                    Label {
                        objectName: "cashInErrorText"
                        Layout.fillWidth: true
                        text: controller.cashInError
                        wrapMode: Text.WordWrap
                        color: root.theme.error
                    }
                }
            }
        }

        footer: RowLayout {
            spacing: 8
            Item { Layout.fillWidth: true }
            Button {
                objectName: "cancelButton"
                Layout.bottomMargin: 8
                text: "Cancel"
                flat: true
                font.capitalization: Font.MixedCase
                Material.foreground: root.theme.primary
                enabled: !controller.cashInBusy
                onClicked: cashInDialog.close()
            }
            Button {
                id: continueButton
                objectName: "continueButton"
                Layout.rightMargin: 16
                Layout.bottomMargin: 8
                text: "Continue"
                flat: true
                enabled: !controller.cashInBusy
                onClicked: controller.submitCashIn()
                contentItem: Item {
                    implicitWidth: 72
                    implicitHeight: 24
                    Label {
                        anchors.centerIn: parent
                        visible: !controller.cashInBusy
                        text: continueButton.text
                        font: continueButton.font
                        color: root.theme.primary
                    }
                    BusyIndicator {
                        objectName: "continueSpinner"
                        anchors.centerIn: parent
                        visible: controller.cashInBusy
                        running: visible
                        implicitWidth: 20
                        implicitHeight: 20
                        padding: 0
                    }
                }
            }
        }
    }

    WalletDatePicker {
        id: datePicker
        onPicked: (day) => controller.pick(day)
    }
}
