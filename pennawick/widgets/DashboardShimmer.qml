import QtQuick
import Pennawick

// Placeholder of the dashboard: six figure tiles in 1, 2 or 3 columns, two charts, one list.
Item {
    id: layout

    readonly property int columns: SharedShimmerRules.dashboardColumns(width)
    readonly property real tileWidth: SharedShimmerRules.dashboardTileWidth(width)
    readonly property var chartWidths: SharedShimmerRules.dashboardChartWidths(width)
    readonly property real tilesHeight: Math.ceil(6 / columns) * (132 + 12) - 12

    objectName: "dashboardShimmer"
    implicitHeight: SharedShimmerRules.dashboardHeight(width)

    Repeater {
        model: 6
        ShimmerBox {
            required property int index
            objectName: "dashboardTile"
            x: (index % layout.columns) * (layout.tileWidth + 12)
            y: Math.floor(index / layout.columns) * (132 + 12)
            width: layout.tileWidth
            height: 132
            radius: 8
        }
    }

    ShimmerBox {
        id: firstChart
        objectName: "dashboardChart"
        y: layout.tilesHeight + 22
        width: layout.chartWidths[0]
        height: 330
        radius: 8
    }

    ShimmerBox {
        id: secondChart
        objectName: "dashboardChart"
        x: layout.columns === 1 ? 0 : firstChart.width + 12
        y: layout.columns === 1 ? firstChart.y + 330 + 12 : firstChart.y
        width: layout.chartWidths[1]
        height: 330
        radius: 8
    }

    ShimmerBox {
        objectName: "dashboardList"
        y: secondChart.y + 330 + 20
        width: layout.width
        height: 300
        radius: 8
    }
}
