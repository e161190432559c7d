import QtQuick
import QtQuick.Controls.Material
import QtCharts
import Pennawick

// The line chart of daily sales totals in an elevated card. chartData maps days ("yyyy-MM-dd") to
// amounts, one point per entry in date order; without entries the card holds emptyMessage instead.
// chartHeight is the card's height when there is data. (Item already has data and height, hence
// the names.)
Item {
    id: root

    property var chartData: ({})
    property string emptyMessage
    property real chartHeight: 250

    readonly property bool dark: Material.theme === Material.Dark
    readonly property AppThemeData theme: AppTheme.forDarkMode(dark)
    readonly property bool empty: chartModel.count === 0
    // The Qt Charts line, for what it draws.
    readonly property QtObject lineSeries: line
    readonly property color labelColor: Qt.rgba(theme.textColor.r, theme.textColor.g, theme.textColor.b, 0.6)
    // The point whose tooltip is shown, -1 for none.
    property int touchedIndex: -1

    objectName: "simpleSalesChart"
    implicitWidth: 320
    implicitHeight: empty ? emptyCard.implicitHeight : chartHeight

    SalesChartModel {
        id: chartModel
        data: root.chartData
        onLayoutChanged: {
            root.touchedIndex = -1
            chartModel.fillSeries(line)
            chartModel.fillSeries(areaEdge)
        }
    }

    StandardCard {
        id: emptyCard
        objectName: "emptyCard"
        visible: root.empty
        width: root.width
        elevated: true
        padding: 16

        Text {
            objectName: "emptyMessage"
            width: parent.width
            text: root.emptyMessage
            wrapMode: Text.Wrap
            font: root.theme.textStyle("bodyMedium")
            color: Qt.rgba(root.theme.textColor.r, root.theme.textColor.g, root.theme.textColor.b, 0.7)
        }
    }

    StandardCard {
        id: chartCard
        objectName: "chartCard"
        visible: !root.empty
        width: root.width
        height: root.chartHeight
        elevated: true
        leftPadding: 0
        topPadding: 24
        rightPadding: 16
        bottomPadding: 16

        Item {
            id: chartArea
            width: parent.width
            height: parent.height

            // The plot: 45 to the left for the amounts, 30 below for the days.
            readonly property rect plot: Qt.rect(45, 0, Math.max(1, width - 45), Math.max(1, height - 30))

            function xFor(value) {
                const span = chartModel.shownMaxX - chartModel.shownMinX
                return plot.x + (span > 0 ? (value - chartModel.shownMinX) / span : 0.5) * plot.width
            }
            function yFor(value) {
                return plot.y + plot.height - (value / chartModel.maxY) * plot.height
            }

            ChartView {
                id: chart
                objectName: "chartView"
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
                animationOptions: ChartView.NoAnimation

                ValueAxis {
                    id: axisX
                    min: chartModel.shownMinX
                    max: chartModel.shownMaxX
                    lineVisible: false
                    labelsVisible: false
                    gridVisible: false
                }
                ValueAxis {
                    id: axisY
                    objectName: "axisY"
                    min: 0
                    max: chartModel.maxY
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
                    objectName: "line"
                    axisX: axisX
                    axisY: axisY
                    width: 3
                    capStyle: Qt.RoundCap
                    color: root.theme.primary
                }
            }

            // Styling that QML cannot give Qt Charts; it follows the theme.
            function restyle() {
                chartModel.styleGrid(axisY, Qt.rgba(root.theme.divider.r, root.theme.divider.g, root.theme.divider.b, 0.5))
                chartModel.styleArea(area, root.theme.primary)
            }
            Component.onCompleted: {
                restyle()
                chartModel.fillSeries(line)
                chartModel.fillSeries(areaEdge)
            }
            Connections {
                target: root
                function onThemeChanged() { chartArea.restyle() }
            }

            Repeater {
                objectName: "yLabels"
                model: chartModel.yTicks
                Text {
                    required property var modelData
                    objectName: "yLabel"
                    width: 37
                    x: 0
                    y: chartArea.yFor(modelData.value) - height / 2
                    text: modelData.text
                    horizontalAlignment: Text.AlignRight
                    font.family: root.theme.fontFamily
                    font.pixelSize: 10
                    color: root.labelColor
                }
            }

            Repeater {
                objectName: "xLabels"
                model: chartModel.xLabels
                Text {
                    required property int index
                    required property string modelData
                    objectName: "xLabel"
                    // Centred under its point; the last one stays inside the card's padding.
                    x: Math.min(chartArea.width - width, chartArea.xFor(index) - width / 2)
                    y: chartArea.plot.y + chartArea.plot.height + 8
                    text: modelData
                    font.family: root.theme.fontFamily
                    font.pixelSize: 10
                    color: root.labelColor
                }
            }

            Repeater {
                objectName: "dots"
                model: chartModel.points
                Rectangle {
                    required property var modelData
                    objectName: "dot"
                    width: 8
                    height: 8
                    radius: 4
                    x: chartArea.xFor(modelData.x) - 4
                    y: chartArea.yFor(modelData.y) - 4
                    color: root.theme.cardColor
                    border.width: 2
                    border.color: root.theme.primary
                }
            }

            MouseArea {
                id: touch
                objectName: "touchArea"
                x: chartArea.plot.x
                y: chartArea.plot.y
                width: chartArea.plot.width
                height: chartArea.plot.height
                hoverEnabled: true

                function track(px) {
                    const span = chartModel.shownMaxX - chartModel.shownMinX
                    root.touchedIndex = chartModel.nearestIndex(chartModel.shownMinX + (px / width) * span)
                }
                onPressed: (mouse) => track(mouse.x)
                onMouseXChanged: if (containsMouse || pressed) track(mouseX)
                onContainsMouseChanged: if (containsMouse) track(mouseX); else if (!pressed) root.touchedIndex = -1
                onReleased: if (!containsMouse) root.touchedIndex = -1
            }

            Rectangle {
                id: tooltip
                objectName: "tooltip"
                visible: root.touchedIndex >= 0
                readonly property real pointX: root.touchedIndex >= 0 ? chartArea.xFor(root.touchedIndex) : 0
                readonly property real pointY: root.touchedIndex >= 0 ? chartArea.yFor(chartModel.points[root.touchedIndex].y) : 0
                width: tipColumn.implicitWidth + 24
                height: tipColumn.implicitHeight + 16
                x: Math.max(0, Math.min(chartArea.width - width, pointX - width / 2))
                y: pointY - height - 12 >= -20 ? pointY - height - 12 : pointY + 12
                radius: 8
                color: root.theme.surfaceContainerHighest
                border.width: 1
                border.color: root.theme.outlineVariant

                Column {
                    id: tipColumn
                    anchors.centerIn: parent
                    spacing: 2
                    Text {
                        objectName: "tooltipDay"
                        anchors.horizontalCenter: parent.horizontalCenter
                        text: chartModel.dayText(root.touchedIndex)
                        font.family: root.theme.fontFamily
                        font.pixelSize: 12
                        font.weight: Font.Bold
                        color: root.theme.textColor
                    }
                    Text {
                        objectName: "tooltipAmount"
                        anchors.horizontalCenter: parent.horizontalCenter
                        text: chartModel.amountText(root.touchedIndex)
                        font.family: root.theme.fontFamily
                        font.pixelSize: 14
                        font.weight: Font.Bold
                        color: root.theme.primary
                    }
                }
            }
        }
    }
}
