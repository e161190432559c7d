import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import QtQuick.Shapes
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
    readonly property alias dayPicker: dayPicker
    readonly property alias rangePicker: rangePicker
    readonly property alias monthDialog: monthDialog

    readonly property color panelColor: "#0C1B26"
    readonly property color panelBorder: "#174760"
    readonly property color accent: "#22D3EE"
    readonly property color mainText: "#F0FBFF"
    readonly property color secondaryText: "#8EC7DD"

    objectName: "dashboardScreen"

    function openRangePicker() {
        rangePicker.openWithin(controller.firstSelectableDay, controller.lastSelectableDay,
                               controller.rangeFirstDay, controller.rangeLastDay)
    }

    DashboardController {
        id: controller
        page: root
    }

    // The figures, their charts with them, are hidden under the placeholder while they load: they
    // are made after the page's first frame, or at once when the load ends first or has already
    // ended (never a frame without them). Once made they stay.
    property bool figuresWanted: false
    Connections {
        target: root.Window.window
        enabled: !root.figuresWanted
        function onFrameSwapped() { root.figuresWanted = true }
    }
    Connections {
        target: controller
        enabled: !root.figuresWanted
        function onLoadingChanged() { if (!controller.isLoading) root.figuresWanted = true }
    }

    // First show and each new token: after the next frame.
    Component.onCompleted: {
        if (!controller.isLoading)
            figuresWanted = true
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

            // A start's first frame does not wait for what the shimmer covers.
            Loader {
                objectName: "dashboardFiguresSlot"
                width: content.width
                visible: !controller.isLoading
                active: root.figuresWanted
                sourceComponent: Component {
                    Column {
                        id: figures
                        objectName: "dashboardFigures"
                        width: content.width
                        spacing: 20

                        // The hero cards, then the metric cards.
                        Flow {
                            id: heroRow
                            objectName: "heroCards"
                            readonly property int columns: controller.heroColumns(width)
                            readonly property real cardWidth: controller.cardWidth(width, columns, 12)
                            width: figures.width
                            spacing: columns > 1 ? 12 : 10
                            HeroCard {
                                objectName: "heroToday"
                                width: heroRow.cardWidth
                                label: "Today"
                                value: controller.todayTotalText
                                subtitle: controller.dayLabel
                                icon: "today"
                                onTapped: dayPicker.openWithin(controller.firstSelectableDay, controller.lastSelectableDay,
                                                               controller.selectedDay, controller.selectedDay)
                            }
                            HeroCard {
                                objectName: "heroRange"
                                width: heroRow.cardWidth
                                label: "Selected Range"
                                value: controller.rangeTotalText
                                subtitle: controller.rangeLabel
                                icon: "date_range"
                                onTapped: root.openRangePicker()
                            }
                            HeroCard {
                                objectName: "heroMonth"
                                width: heroRow.cardWidth
                                light: true
                                label: "This Month"
                                value: controller.monthTotalText
                                subtitle: controller.monthLabel
                                icon: "calendar_month"
                                onTapped: monthDialog.openOn(controller.selectedMonthYear, controller.selectedMonthNumber)
                            }
                        }

                        Flow {
                            id: metricRow
                            objectName: "metricCards"
                            readonly property int columns: controller.metricColumns(width)
                            readonly property real cardWidth: controller.cardWidth(width, columns, 12)
                            width: figures.width
                            spacing: 12
                            MetricCard {
                                objectName: "metricTransactions"
                                width: metricRow.cardWidth
                                label: "Transactions"
                                value: controller.transactionsText
                                icon: "receipt_long"
                            }
                            MetricCard {
                                objectName: "metricAverage"
                                width: metricRow.cardWidth
                                label: "7-Day Avg"
                                value: controller.sevenDayAvgText
                                icon: "show_chart"
                            }
                            MetricCard {
                                objectName: "metricTopVendos"
                                width: metricRow.cardWidth
                                label: "Top Vendos"
                                value: controller.topVendosText
                                icon: "emoji_events"
                            }
                            MetricCard {
                                objectName: "metricProjected"
                                width: metricRow.cardWidth
                                label: "Projected Sales"
                                value: controller.projectedSalesText
                                icon: "trending_up"
                            }
                            MetricCard {
                                objectName: "metricTotalVendos"
                                width: metricRow.cardWidth
                                label: "Total Vendos"
                                value: controller.totalVendosText
                                icon: "storefront"
                            }
                        }

                        // Analytics: trend (7 parts) beside the pie (5 parts) when wide, else the pie first.
                        Column {
                            id: analytics
                            objectName: "analytics"
                            readonly property bool sideBySide: controller.analyticsSideBySide(width)
                            width: figures.width
                            spacing: 14

                            SectionHeader {
                                width: analytics.width
                                title: "Revenue Analytics"
                                subtitle: "Sales performance and machine revenue"
                            }

                            GridLayout {
                                id: blocks
                                width: analytics.width
                                columns: analytics.sideBySide ? 2 : 1
                                columnSpacing: 16
                                rowSpacing: 16

                                ChartBlock {
                                    id: trendBlock
                                    objectName: "trendBlock"
                                    Layout.row: analytics.sideBySide ? 0 : 1
                                    Layout.column: 0
                                    Layout.alignment: Qt.AlignTop
                                    Layout.preferredWidth: analytics.sideBySide ? (blocks.width - 16) * 7 / 12 : blocks.width
                                    title: "Daily Sales Trend"
                                    subtitle: "Last 7 days of sales records"
                                    DashboardTrendChart {
                                        objectName: "trendChart"
                                        width: trendBlock.innerWidth
                                        controller: root.controller
                                        chartHeight: root.controller.trendHeight(analytics.width)
                                    }
                                }

                                ChartBlock {
                                    id: pieBlock
                                    objectName: "pieBlock"
                                    Layout.row: 0
                                    Layout.column: analytics.sideBySide ? 1 : 0
                                    Layout.alignment: Qt.AlignTop
                                    Layout.preferredWidth: analytics.sideBySide ? (blocks.width - 16) * 5 / 12 : blocks.width
                                    title: "Top Vendos"
                                    subtitle: "Top 10 machines for " + controller.rangeLabel
                                    TopVendoPieChart {
                                        objectName: "pieChart"
                                        width: pieBlock.innerWidth
                                        controller: root.controller
                                    }
                                }
                            }
                        }

                        // The machine leaderboard.
                        Panel {
                            id: leaderboard
                            objectName: "leaderboard"
                            width: figures.width
                            Column {
                                width: leaderboard.innerWidth
                                spacing: 14
                                SectionHeader {
                                    width: parent.width
                                    title: "Machine Leaderboard"
                                    subtitle: "Top 10 sales contribution for the selected range"
                                }
                                Text {
                                    objectName: "leaderboardEmpty"
                                    visible: controller.topVendos.count === 0
                                    text: "No vendo sales found for this range."
                                    font.pixelSize: 14
                                    color: root.secondaryText
                                }
                                Repeater {
                                    objectName: "leaderboardRows"
                                    model: controller.topVendos
                                    LeaderRow { width: leaderboard.innerWidth }
                                }
                            }
                        }
                    }
                }
            }
        }
    }

    SharedAppBar { flickable: view }

    CalendarPicker {
        id: dayPicker
        theme: AppTheme.forDarkMode(root.Material.theme === Material.Dark)
        accent: "#0EA5E9"
        onPickedDay: (day) => controller.pickSalesDate(day)
    }
    CalendarPicker {
        id: rangePicker
        theme: AppTheme.forDarkMode(root.Material.theme === Material.Dark)
        accent: "#0EA5E9"
        rangeMode: true
        onPickedRange: (first, last) => controller.pickRange(first, last)
    }

    // "Choose Month": a year and twelve month chips; Apply gives day 1 of that month.
    Dialog {
        id: monthDialog
        objectName: "monthDialog"
        property int year: 2026
        property int month: 1
        // Taken when it opens, as the pickers' bounds are.
        property var years: []
        function openOn(y, m) {
            years = controller.yearChoices
            year = y
            month = m
            open()
        }
        modal: true
        Overlay.modal: AppModalDim {}
        anchors.centerIn: Overlay.overlay
        Material.accent: "#0EA5E9"
        title: "Choose Month"
        // The content is 420 wide, narrower only when the window is.
        width: Math.min(420 + leftPadding + rightPadding, (parent ? parent.width : 420) - 32)
        onAccepted: controller.pickSalesMonth(year, month)

        ColumnLayout {
            width: parent.width
            spacing: 12
            Label { text: "Year" }
            ComboBox {
                objectName: "monthYear"
                Layout.fillWidth: true
                model: monthDialog.years
                currentIndex: monthDialog.years.length > 0 ? monthDialog.year - monthDialog.years[0] : -1
                onActivated: (index) => monthDialog.year = monthDialog.years[index]
            }
            Flow {
                Layout.fillWidth: true
                spacing: 8
                Repeater {
                    model: controller.monthNames
                    Button {
                        required property int index
                        required property string modelData
                        id: chip
                        objectName: "monthChip_" + modelData
                        text: modelData
                        font.capitalization: Font.MixedCase
                        checkable: true
                        checked: monthDialog.month === index + 1
                        highlighted: checked
                        // The chosen chip's fill is a light sky blue in either theme: dark text on it.
                        contentItem: Label {
                            objectName: "chipText"
                            text: chip.text
                            font: chip.font
                            horizontalAlignment: Text.AlignHCenter
                            verticalAlignment: Text.AlignVCenter
                            elide: Text.ElideRight
                            color: chip.checked ? "#0B1120" : chip.Material.foreground
                        }
                        onClicked: {
                            monthDialog.month = index + 1
                            checked = Qt.binding(() => monthDialog.month === index + 1)
                        }
                    }
                }
            }
        }
        // Cancel, then Apply: in this order whatever the platform's button order.
        footer: AppDialogButtonBox {
            Button {
                objectName: "monthCancel"
                text: "Cancel"
                flat: true
                onClicked: monthDialog.reject()
            }
            Button {
                objectName: "monthApply"
                text: "Apply"
                flat: true
                onClicked: monthDialog.accept()
            }
        }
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

    component SectionHeader: Column {
        id: section
        property string title
        property string subtitle
        spacing: 2
        Text {
            width: section.width
            text: section.title
            font.pixelSize: 18
            font.weight: Font.Bold
            color: root.mainText
            elide: Text.ElideRight
        }
        Text {
            width: section.width
            text: section.subtitle
            font.pixelSize: 13
            color: root.secondaryText
            elide: Text.ElideRight
        }
    }

    // A dark panel: #0C1B26, a 1 px #174760 border, radius 8, padding 16.
    component Panel: StandardCard {
        readonly property real innerWidth: Math.max(0, width - 32)
        color: root.panelColor
        borderColor: root.panelBorder
        elevated: true
        padding: 16
    }

    component ChartBlock: Panel {
        id: block
        default property alias chart: chartHolder.data
        property string title
        property string subtitle
        Column {
            width: block.innerWidth
            spacing: 4
            Text {
                width: parent.width
                text: block.title
                font.pixelSize: 16
                font.weight: Font.Bold
                color: root.mainText
                elide: Text.ElideRight
            }
            Text {
                objectName: "chartBlockSubtitle"
                width: parent.width
                text: block.subtitle
                font.pixelSize: 13
                color: root.secondaryText
                elide: Text.ElideRight
                maximumLineCount: 1
            }
            Item { width: 1; height: 10 }
            Item {
                id: chartHolder
                width: parent.width
                implicitHeight: childrenRect.height
                height: implicitHeight
            }
        }
    }

    component HeroCard: StandardCard {
        id: hero
        required property string label
        required property string value
        required property string subtitle
        required property string icon
        // "This Month": the light gradient with dark text.
        property bool light: false
        readonly property color textColor: light ? "#041018" : "#F0FBFF"
        tappable: true
        elevated: true
        padding: 0
        color: light ? "#67E8F9" : "#0EA5E9"
        borderColor: root.panelBorder

        Item {
            width: hero.width
            implicitHeight: Math.max(154, heroColumn.implicitHeight + 36)
            height: implicitHeight

            // A diagonal gradient on the card's rounded shape.
            Shape {
                anchors.fill: parent
                ShapePath {
                    strokeWidth: -1
                    fillGradient: LinearGradient {
                        x1: 0; y1: 0
                        x2: hero.width; y2: 154
                        GradientStop { position: 0; color: hero.light ? "#67E8F9" : "#0EA5E9" }
                        GradientStop { position: 1; color: hero.light ? "#38BDF8" : "#075985" }
                    }
                    PathSvg {
                        readonly property real w: hero.width
                        readonly property real h: Math.max(154, heroColumn.implicitHeight + 36)
                        path: "M 8 0 L " + (w - 8) + " 0 A 8 8 0 0 1 " + w + " 8 L " + w + " " + (h - 8)
                              + " A 8 8 0 0 1 " + (w - 8) + " " + h + " L 8 " + h + " A 8 8 0 0 1 0 " + (h - 8)
                              + " L 0 8 A 8 8 0 0 1 8 0 Z"
                    }
                }
            }

            ColumnLayout {
                id: heroColumn
                x: 18
                y: 18
                width: hero.width - 36
                spacing: 6
                RowLayout {
                    Layout.fillWidth: true
                    Rectangle {
                        width: 38
                        height: 38
                        radius: 10
                        color: Qt.rgba(1, 1, 1, hero.light ? 0.35 : 0.16)
                        MaterialIcon { anchors.centerIn: parent; name: hero.icon; size: 20; color: hero.textColor }
                    }
                    Item { Layout.fillWidth: true }
                    MaterialIcon { name: "open_in_new"; size: 18; color: hero.textColor; opacity: 0.8 }
                }
                Text {
                    objectName: "heroLabel"
                    Layout.fillWidth: true
                    text: hero.label
                    font.pixelSize: 14
                    font.weight: Font.DemiBold
                    color: hero.textColor
                    elide: Text.ElideRight
                }
                Text {
                    objectName: "heroValue"
                    Layout.fillWidth: true
                    text: hero.value
                    font.pixelSize: 28
                    font.weight: Font.Bold
                    fontSizeMode: Text.HorizontalFit
                    minimumPixelSize: 12
                    color: hero.textColor
                }
                Text {
                    objectName: "heroSubtitle"
                    Layout.fillWidth: true
                    text: hero.subtitle
                    font.pixelSize: 13
                    color: hero.textColor
                    opacity: 0.85
                    elide: Text.ElideRight
                    maximumLineCount: 1
                }
            }
        }
    }

    component MetricCard: StandardCard {
        id: metric
        required property string label
        required property string value
        required property string icon
        color: root.panelColor
        borderColor: root.panelBorder
        elevated: true
        padding: 0

        Item {
            width: metric.width
            implicitHeight: Math.max(118, metricColumn.implicitHeight + 28)
            height: implicitHeight
            Column {
                id: metricColumn
                anchors.centerIn: parent
                width: metric.width - 24
                spacing: 6
                Rectangle {
                    anchors.horizontalCenter: parent.horizontalCenter
                    width: 34
                    height: 34
                    radius: 10
                    color: Qt.rgba(0x22 / 255, 0xD3 / 255, 0xEE / 255, 0.16)
                    MaterialIcon { anchors.centerIn: parent; name: metric.icon; size: 18; color: root.accent }
                }
                Text {
                    objectName: "metricValue"
                    width: parent.width
                    horizontalAlignment: Text.AlignHCenter
                    text: metric.value
                    font.pixelSize: 22
                    font.weight: Font.Bold
                    fontSizeMode: Text.HorizontalFit
                    minimumPixelSize: 10
                    color: root.mainText
                }
                Text {
                    objectName: "metricLabel"
                    width: parent.width
                    horizontalAlignment: Text.AlignHCenter
                    text: metric.label
                    font.pixelSize: 13
                    color: root.secondaryText
                    elide: Text.ElideRight
                    maximumLineCount: 1
                }
            }
        }
    }

    // One vendo of the leaderboard: place badge, name, total, and its share as a bar.
    component LeaderRow: Column {
        id: row
        required property int place
        required property string vendoName
        required property string totalText
        required property real share
        required property color rankColor
        objectName: "leaderRow"
        spacing: 8
        RowLayout {
            width: row.width
            spacing: 12
            Rectangle {
                objectName: "leaderBadge"
                width: 30
                height: 30
                radius: 8
                color: Qt.rgba(row.rankColor.r, row.rankColor.g, row.rankColor.b, row.place <= 3 ? 0.20 : 0.14)
                border.width: 1
                border.color: Qt.rgba(row.rankColor.r, row.rankColor.g, row.rankColor.b, 0.38)
                Text {
                    anchors.centerIn: parent
                    text: row.place
                    font.pixelSize: 13
                    font.weight: Font.Bold
                    color: row.rankColor
                }
            }
            Text {
                objectName: "leaderName"
                Layout.fillWidth: true
                text: row.vendoName
                elide: Text.ElideRight
                maximumLineCount: 1
                font.pixelSize: 14
                font.weight: Font.DemiBold
                color: root.mainText
            }
            Text {
                objectName: "leaderTotal"
                text: row.totalText
                font.pixelSize: 14
                font.weight: Font.Bold
                color: root.accent
            }
        }
        Rectangle {
            width: row.width
            height: 6
            radius: 3
            color: Qt.rgba(0x17 / 255, 0x47 / 255, 0x60 / 255, 0.55)
            Rectangle {
                objectName: "leaderBar"
                width: parent.width * row.share
                height: parent.height
                radius: 3
                color: row.rankColor
            }
        }
    }
}
