import QtQuick
import QtQuick.Layouts
import QtQuick.Shapes
import Pennawick

// The dashboard's figures on its dark palette: the hero and metric cards, the trend and the top
// vendos' shares, the machine leaderboard.
Column {
    id: figures

    required property DashboardScreen page
    readonly property DashboardController controller: page.controller
    readonly property color panelColor: page.panelColor
    readonly property color panelBorder: page.panelBorder
    readonly property color accent: page.accent
    readonly property color mainText: page.mainText
    readonly property color secondaryText: page.secondaryText

    objectName: "dashboardFigures"
    spacing: 20

    // The hero cards, then the metric cards.
    Flow {
        id: heroRow
        objectName: "heroCards"
        readonly property int columns: figures.controller.heroColumns(width)
        readonly property real cardWidth: figures.controller.cardWidth(width, columns, 12)
        width: figures.width
        spacing: columns > 1 ? 12 : 10
        HeroCard {
            objectName: "heroToday"
            width: heroRow.cardWidth
            label: "Today"
            value: figures.controller.todayTotalText
            subtitle: figures.controller.dayLabel
            icon: "today"
            onTapped: figures.page.openDayPicker()
        }
        HeroCard {
            objectName: "heroRange"
            width: heroRow.cardWidth
            label: "Selected Range"
            value: figures.controller.rangeTotalText
            subtitle: figures.controller.rangeLabel
            icon: "date_range"
            onTapped: figures.page.openRangePicker()
        }
        HeroCard {
            objectName: "heroMonth"
            width: heroRow.cardWidth
            light: true
            label: "This Month"
            value: figures.controller.monthTotalText
            subtitle: figures.controller.monthLabel
            icon: "calendar_month"
            onTapped: figures.page.openMonthDialog()
        }
    }

    Flow {
        id: metricRow
        objectName: "metricCards"
        readonly property int columns: figures.controller.metricColumns(width)
        readonly property real cardWidth: figures.controller.cardWidth(width, columns, 12)
        width: figures.width
        spacing: 12
        MetricCard {
            objectName: "metricTransactions"
            width: metricRow.cardWidth
            label: "Transactions"
            value: figures.controller.transactionsText
            icon: "receipt_long"
        }
        MetricCard {
            objectName: "metricAverage"
            width: metricRow.cardWidth
            label: "7-Day Avg"
            value: figures.controller.sevenDayAvgText
            icon: "show_chart"
        }
        MetricCard {
            objectName: "metricTopVendos"
            width: metricRow.cardWidth
            label: "Top Vendos"
            value: figures.controller.topVendosText
            icon: "emoji_events"
        }
        MetricCard {
            objectName: "metricProjected"
            width: metricRow.cardWidth
            label: "Projected Sales"
            value: figures.controller.projectedSalesText
            icon: "trending_up"
        }
        MetricCard {
            objectName: "metricTotalVendos"
            width: metricRow.cardWidth
            label: "Total Vendos"
            value: figures.controller.totalVendosText
            icon: "storefront"
        }
    }

    // Analytics: trend (7 parts) beside the pie (5 parts) when wide, else the pie first.
    Column {
        id: analytics
        objectName: "analytics"
        readonly property bool sideBySide: figures.controller.analyticsSideBySide(width)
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
                    controller: figures.controller
                    chartHeight: figures.controller.trendHeight(analytics.width)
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
                subtitle: "Top 10 machines for " + figures.controller.rangeLabel
                TopVendoPieChart {
                    objectName: "pieChart"
                    width: pieBlock.innerWidth
                    controller: figures.controller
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
                visible: figures.controller.topVendos.count === 0
                text: "No vendo sales found for this range."
                font.pixelSize: 14
                color: figures.secondaryText
            }
            Repeater {
                objectName: "leaderboardRows"
                model: figures.controller.topVendos
                LeaderRow { width: leaderboard.innerWidth }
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
            color: figures.mainText
            elide: Text.ElideRight
        }
        Text {
            width: section.width
            text: section.subtitle
            font.pixelSize: 13
            color: figures.secondaryText
            elide: Text.ElideRight
        }
    }

    // A dark panel: #0C1B26, a 1 px #174760 border, radius 8, padding 16.
    component Panel: StandardCard {
        readonly property real innerWidth: Math.max(0, width - 32)
        color: figures.panelColor
        borderColor: figures.panelBorder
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
                color: figures.mainText
                elide: Text.ElideRight
            }
            Text {
                objectName: "chartBlockSubtitle"
                width: parent.width
                text: block.subtitle
                font.pixelSize: 13
                color: figures.secondaryText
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
        borderColor: figures.panelBorder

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
        color: figures.panelColor
        borderColor: figures.panelBorder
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
                    MaterialIcon { anchors.centerIn: parent; name: metric.icon; size: 18; color: figures.accent }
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
                    color: figures.mainText
                }
                Text {
                    objectName: "metricLabel"
                    width: parent.width
                    horizontalAlignment: Text.AlignHCenter
                    text: metric.label
                    font.pixelSize: 13
                    color: figures.secondaryText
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
                color: figures.mainText
            }
            Text {
                objectName: "leaderTotal"
                text: row.totalText
                font.pixelSize: 14
                font.weight: Font.Bold
                color: figures.accent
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
