import QtQuick
import QtQuick.Layouts
import QtCharts
import Pennawick

// The top vendos' shares as a ring (largest first, clockwise from 12 o'clock) with "Total" in the
// centre and a legend beside it (below it when narrow); with no sales, only a line of text.
Item {
    id: root

    required property DashboardController controller
    readonly property real boxSize: controller.pieBoxSize(width)
    readonly property bool legendBeside: controller.legendBeside(width)
    readonly property QtObject pieSeries: pie

    objectName: "topVendoPieChart"
    implicitHeight: root.controller.pieDrawn ? content.implicitHeight : emptyText.implicitHeight

    Text {
        id: emptyText
        objectName: "pieEmptyText"
        visible: !root.controller.pieDrawn
        width: root.width
        text: "No vendo sales available for the selected range."
        wrapMode: Text.Wrap
        font.pixelSize: 14
        color: "#8EC7DD"
    }

    GridLayout {
        id: content
        visible: root.controller.pieDrawn
        width: root.width
        columns: root.legendBeside ? 2 : 1
        columnSpacing: 20
        rowSpacing: 16

        Item {
            objectName: "pieBox"
            Layout.preferredWidth: root.boxSize
            Layout.preferredHeight: root.boxSize
            Layout.alignment: Qt.AlignTop | Qt.AlignLeft

            ChartView {
                id: chart
                anchors.fill: parent
                plotArea: Qt.rect(0, 0, width, height)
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

                PieSeries {
                    id: pie
                    objectName: "pieSeries"
                    size: 1.0
                    holeSize: 0.44
                    startAngle: 0
                    endAngle: 360
                }
            }

            Column {
                anchors.centerIn: parent
                Text {
                    anchors.horizontalCenter: parent.horizontalCenter
                    text: "Total"
                    font.pixelSize: 12
                    color: "#8EC7DD"
                }
                Text {
                    objectName: "pieTotal"
                    anchors.horizontalCenter: parent.horizontalCenter
                    text: root.controller.pieTotalText
                    font.pixelSize: 18
                    font.weight: Font.Bold
                    color: "#F0FBFF"
                }
            }
        }

        Column {
            objectName: "pieLegend"
            Layout.fillWidth: true
            Layout.alignment: Qt.AlignTop
            spacing: 10

            Repeater {
                model: root.controller.topVendos
                Item {
                    id: entry
                    required property string vendoName
                    required property string totalText
                    required property string percentText
                    required property color color
                    objectName: "legendEntry"
                    width: parent.width
                    height: entryColumn.implicitHeight

                    Rectangle {
                        id: dot
                        y: 4
                        width: 10
                        height: 10
                        radius: 5
                        color: entry.color
                    }
                    Column {
                        id: entryColumn
                        x: dot.width + 8
                        width: entry.width - x
                        RowLayout {
                            width: parent.width
                            Text {
                                objectName: "legendName"
                                Layout.fillWidth: true
                                text: entry.vendoName
                                elide: Text.ElideRight
                                maximumLineCount: 1
                                font.pixelSize: 13
                                font.weight: Font.Bold
                                color: "#F0FBFF"
                            }
                            Text {
                                objectName: "legendPercent"
                                text: entry.percentText
                                font.pixelSize: 13
                                color: "#8EC7DD"
                            }
                        }
                        Text {
                            width: parent.width
                            text: entry.totalText
                            elide: Text.ElideRight
                            maximumLineCount: 1
                            font.pixelSize: 12
                            color: "#8EC7DD"
                        }
                    }
                }
            }
        }
    }

    function refill() { root.controller.fillPie(pie) }
    Connections {
        target: root.controller
        function onFiguresChanged() { root.refill() }
    }
    Component.onCompleted: refill()
}
