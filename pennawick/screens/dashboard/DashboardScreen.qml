import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Pennawick

// The revenue dashboard: a day, a range and a month of sales, five figures, the seven-day trend,
// the top vendos' shares and the machine leaderboard, on the dashboard's own dark palette.
Item {
    id: root
    // Raised by the shell each time Dashboard is selected: reload.
    property int refreshToken: 0

    readonly property alias controller: controller
    readonly property alias view: view
    // The width the figures and blocks are laid out for.
    readonly property real available: Math.max(0, width - 2 * pagePadding)
    readonly property real pagePadding: width >= 620 ? 24 : 16
    // The pickers and the month dialog, null until they are built (see dialogsWanted).
    readonly property var pageDialogs: dialogs.item
    readonly property var dayPicker: pageDialogs ? pageDialogs.dayPicker : null
    readonly property var rangePicker: pageDialogs ? pageDialogs.rangePicker : null
    readonly property var monthDialog: pageDialogs ? pageDialogs.monthDialog : null

    readonly property color panelColor: "#0C1B26"
    readonly property color panelBorder: "#174760"
    readonly property color accent: "#22D3EE"
    readonly property color mainText: "#F0FBFF"
    readonly property color secondaryText: "#8EC7DD"

    objectName: "dashboardScreen"

    function openDayPicker() {
        dialogsAsked = true
        pageDialogs.dayPicker.openWithin(controller.firstSelectableDay, controller.lastSelectableDay,
                                         controller.selectedDay, controller.selectedDay)
    }
    function openRangePicker() {
        dialogsAsked = true
        pageDialogs.rangePicker.openWithin(controller.firstSelectableDay, controller.lastSelectableDay,
                                           controller.rangeFirstDay, controller.rangeLastDay)
    }
    function openMonthDialog() {
        dialogsAsked = true
        pageDialogs.monthDialog.openOn(controller.selectedMonthYear, controller.selectedMonthNumber)
    }

    DashboardController {
        id: controller
        page: root
    }

    // What the page's first frame does not show waits for it.
    FirstFrame { id: firstFrame }
    // The figures, their charts with them, are hidden under the placeholder while they load: they
    // are made after the page's first frame, or at once when the load ends first or has already
    // ended (never a frame without them). Once made they stay.
    property bool loadEnded: false
    readonly property bool figuresWanted: loadEnded || firstFrame.shown
    Connections {
        target: controller
        enabled: !root.loadEnded
        function onLoadingChanged() { if (!controller.isLoading) root.loadEnded = true }
    }
    // The dialogs no first frame shows: after it, or at once when one is opened before.
    property bool dialogsAsked: false
    readonly property bool dialogsWanted: dialogsAsked || firstFrame.shown

    // First show and each new token: after the next frame.
    Component.onCompleted: {
        if (!controller.isLoading)
            loadEnded = true
        nextFrame.start()
    }
    onRefreshTokenChanged: nextFrame.start()
    Timer {
        id: nextFrame
        interval: 0
        onTriggered: controller.load()
    }

    Rectangle {
        anchors.fill: parent
        gradient: Gradient {
            GradientStop { position: 0; color: "#041018" }
            GradientStop { position: 0.5; color: "#071D2B" }
            GradientStop { position: 1; color: "#041018" }
        }
    }

    Flickable {
        id: view
        objectName: "dashboardView"
        anchors.fill: parent
        topMargin: SharedAppBarRules.expandedHeight
        contentWidth: width
        contentHeight: content.height + 40
        boundsBehavior: Flickable.DragAndOvershootBounds
        // Pull-to-refresh: a drag released well past the top.
        onDragEnded: if (contentY < -topMargin - 72) controller.load()

        Column {
            id: content
            x: root.pagePadding
            y: 16
            width: root.available
            spacing: 20

            DashboardHeader { width: content.width }

            SharedShimmer {
                objectName: "dashboardLoading"
                visible: controller.isLoading
                width: content.width
                DashboardShimmer {}
            }

            Rectangle {
                objectName: "dashboardBanner"
                visible: !controller.isLoading && controller.bannerText !== ""
                width: content.width
                height: bannerRow.implicitHeight + 24
                radius: 8
                color: root.panelColor
                border.width: 1
                border.color: root.accent
                RowLayout {
                    id: bannerRow
                    x: 16
                    width: parent.width - 32
                    anchors.verticalCenter: parent.verticalCenter
                    spacing: 10
                    MaterialIcon { name: "info_outline"; size: 20; color: root.accent }
                    Text {
                        objectName: "dashboardBannerText"
                        Layout.fillWidth: true
                        text: controller.bannerText
                        wrapMode: Text.Wrap
                        font.pixelSize: 14
                        color: root.mainText
                    }
                }
            }

            // The charts' QML waits with the figures'.
            DeferredLoader {
                id: figuresSlot
                objectName: "dashboardFiguresSlot"
                width: content.width
                visible: !controller.isLoading
                wanted: root.figuresWanted
                file: Qt.resolvedUrl("DashboardFigures.qml")
                initialProperties: ({ page: root })
            }
        }
    }

    SharedAppBar { flickable: view }

    DeferredLoader {
        id: dialogs
        objectName: "dashboardDialogs"
        anchors.fill: parent
        wanted: root.dialogsWanted
        file: Qt.resolvedUrl("DashboardDialogs.qml")
        initialProperties: ({ controller: root.controller })
    }

    // --- Parts of the page ---

    // Title, subtitle, the range button and the refresh button; stacked when narrow.
    component DashboardHeader: GridLayout {
        id: header
        readonly property bool stacked: controller.headerStacked(width)
        objectName: "dashboardHeader"
        columns: stacked ? 1 : 2
        rowSpacing: 12
        columnSpacing: 16
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 4
            Text {
                Layout.fillWidth: true
                text: "Revenue Dashboard"
                font.pixelSize: 26
                font.weight: Font.Bold
                color: root.mainText
                elide: Text.ElideRight
            }
            Text {
                Layout.fillWidth: true
                text: "Sales performance and vendo revenue visibility"
                font.pixelSize: 14
                color: root.secondaryText
                wrapMode: Text.Wrap
            }
        }
        Flow {
            Layout.alignment: header.stacked ? Qt.AlignLeft : Qt.AlignRight | Qt.AlignVCenter
            Layout.maximumWidth: header.width
            Layout.preferredWidth: Math.min(header.width, rangeButton.implicitWidth + refreshButton.implicitWidth + spacing)
            spacing: 8
            Button {
                id: rangeButton
                objectName: "rangeButton"
                flat: true
                onClicked: root.openRangePicker()
                contentItem: RowLayout {
                    spacing: 8
                    MaterialIcon { name: "date_range"; size: 18; color: root.accent }
                    Text {
                        objectName: "rangeButtonLabel"
                        text: controller.rangeLabel
                        font.pixelSize: 14
                        font.weight: Font.DemiBold
                        color: root.mainText
                    }
                }
                background: Rectangle {
                    radius: 8
                    color: root.panelColor
                    border.width: 1
                    border.color: root.panelBorder
                }
            }
            ToolButton {
                id: refreshButton
                objectName: "refreshButton"
                enabled: !controller.isLoading
                ToolTip.visible: hovered
                ToolTip.text: "Refresh dashboard"
                onClicked: controller.load()
                contentItem: Item {
                    implicitWidth: 24
                    implicitHeight: 24
                    MaterialIcon {
                        anchors.centerIn: parent
                        visible: !controller.isLoading
                        name: "refresh"
                        color: root.accent
                    }
                    BusyIndicator {
                        objectName: "refreshSpinner"
                        anchors.centerIn: parent
                        visible: controller.isLoading
                        running: visible
                        width: 22
                        height: 22
                        padding: 0
                        Material.accent: root.accent
                    }
                }
            }
        }
    }

}
