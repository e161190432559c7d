import QtQuick
import QtCharts
import Pennawick

// The dashboard's seven-day trend: a line with dots and a fading fill on the dashboard's dark
// palette, amounts on the left, weekdays below, and a tooltip for the touched point.
Item {
    id: root

    required property DashboardController controller
    property real chartHeight: 320
    // The point whose tooltip is shown, -1 for none.
    property int touchedIndex: -1
    readonly property QtObject lineSeries: line

    readonly property color accent: "#22D3EE"
    readonly property color secondaryText: "#8EC7DD"

    objectName: "dashboardTrendChart"
    implicitWidth: 320
    implicitHeight: chartHeight

    Connections {
        target: root.controller
        function onFiguresChanged() {
            root.touchedIndex = -1
            root.controller.fillTrendSeries(line)
            root.controller.fillTrendSeries(areaEdge)
        }
    }

    Rectangle {
        id: box
        anchors.fill: parent
        radius: 8
        color: "transparent"
        border.width: 1
        border.color: Qt.rgba(0x38 / 255, 0xBD / 255, 0xF8 / 255, 0.72)
    }

    Item {
        id: chartArea
        anchors.fill: parent
        anchors.leftMargin: 8
        anchors.topMargin: 20
        anchors.rightMargin: 16
        anchors.bottomMargin: 8

        // 44 to the left for the amounts, 30 below for the weekdays.
        readonly property rect plot: Qt.rect(44, 0, Math.max(1, width - 44), Math.max(1, height - 30))
        readonly property int count: root.controller.trendPoints.length

        function xFor(value) {
            return plot.x + (count > 1 ? value / (count - 1) : 0.5) * plot.width
        }
        function yFor(value) {
            return plot.y + plot.height - (value / root.controller.trendMaxY) * plot.height
        }

        ChartView {
            id: chart
            objectName: "trendChartView"
            anchors.fill: parent
            plotArea: chartArea.plot
            backgroundColor: "transparent"
            plotAreaColor: "transparent"
            legend.visible: false
            antialiasing: true
            margins.left: 0
            margins.top: 0
            margins.right: 0
            margins.bottom: 0
            animationOptions: ChartView.SeriesAnimations
            animationDuration: 150

            ValueAxis {
                id: axisX
                min: 0
                max: Math.max(1, chartArea.count - 1)
                lineVisible: false
                labelsVisible: false
                gridVisible: false
            }
            ValueAxis {
                id: axisY
                objectName: "trendAxisY"
                min: 0
                max: root.controller.trendMaxY
                tickCount: 5
                lineVisible: false
                labelsVisible: false
                gridVisible: true
                minorGridVisible: false
            }

            AreaSeries {
                id: area
                axisX: axisX
                axisY: axisY
                upperSeries: LineSeries { id: areaEdge }
            }
            LineSeries {
                id: line
                objectName: "trendLine"
                axisX: axisX
                axisY: axisY
                width: 4
                color: root.accent
            }
        }

        Component.onCompleted: {
            root.controller.styleTrendGrid(axisY)
            root.controller.styleTrendArea(area)
            root.controller.fillTrendSeries(line)
            root.controller.fillTrendSeries(areaEdge)
        }

        Repeater {
            objectName: "trendYLabels"
            model: root.controller.trendTicks
            Text {
                required property var modelData
                objectName: "trendYLabel"
                width: 36
                x: 0
                y: chartArea.yFor(modelData.value) - height / 2
                text: modelData.text
                horizontalAlignment: Text.AlignRight
                font.pixelSize: 11
                color: root.secondaryText
            }
        }

        Repeater {
            objectName: "trendXLabels"
            model: root.controller.trendLabels
            Text {
                required property int index
                required property string modelData
                objectName: "trendXLabel"
                // Centred under its point; the last one stays inside the chart's margin.
                x: Math.min(chartArea.width - width, chartArea.xFor(index) - width / 2)
                y: chartArea.plot.y + chartArea.plot.height + 8
                text: modelData
                font.pixelSize: 11
                color: root.secondaryText
            }
        }

        Repeater {
            objectName: "trendDots"
            model: root.controller.trendPoints
            Rectangle {
                required property var modelData
                objectName: "trendDot"
                width: 9.6
                height: 9.6
                radius: 4.8
                x: chartArea.xFor(modelData.x) - 4.8
                y: chartArea.yFor(modelData.y) - 4.8
                color: root.accent
                border.width: 2
                border.color: "#041018"
            }
        }

        MouseArea {
            objectName: "trendTouchArea"
            x: chartArea.plot.x - 10
            y: chartArea.plot.y
            width: chartArea.plot.width + 20
            height: chartArea.plot.height
            hoverEnabled: true

            // A point is touched within 10 px of it.
            function track(px) {
                const local = px + x - chartArea.plot.x
                const span = Math.max(1, chartArea.count - 1)
                const i = root.controller.trendNearestIndex(local / chartArea.plot.width * span)
                root.touchedIndex = i >= 0 && Math.abs(chartArea.xFor(i) - (px + x)) <= 10 ? i : -1
            }
            onPressed: (mouse) => track(mouse.x)
            onMouseXChanged: if (containsMouse || pressed) track(mouseX)
            onContainsMouseChanged: if (!containsMouse && !pressed) root.touchedIndex = -1
        }

        Rectangle {
            objectName: "trendTooltip"
            visible: root.touchedIndex >= 0
            readonly property real pointX: root.touchedIndex >= 0 ? chartArea.xFor(root.touchedIndex) : 0
            readonly property real pointY: root.touchedIndex >= 0 ? chartArea.yFor(root.controller.trendPoints[root.touchedIndex].y) : 0
            width: tipColumn.implicitWidth + 24
            height: tipColumn.implicitHeight + 16
            x: Math.max(0, Math.min(chartArea.width - width, pointX - width / 2))
            y: pointY - height - 12 >= -20 ? pointY - height - 12 : pointY + 12
            radius: 8
            color: "#102B3D"

            Column {
                id: tipColumn
                anchors.centerIn: parent
                spacing: 2
                Text {
                    objectName: "trendTooltipDay"
                    anchors.horizontalCenter: parent.horizontalCenter
                    horizontalAlignment: Text.AlignHCenter
                    text: root.controller.trendDayText(root.touchedIndex)
                    font.pixelSize: 12
                    color: "#F0FBFF"
                }
                Text {
                    objectName: "trendTooltipAmount"
                    anchors.horizontalCenter: parent.horizontalCenter
                    text: root.controller.trendAmountText(root.touchedIndex)
                    font.pixelSize: 13
                    font.weight: Font.Bold
                    color: root.accent
                }
            }
        }
    }
}
