import QtQuick
import Pennawick

// Placeholder of a list of vendo tiles: five full-width boxes, each with 12 below it.
Column {
    objectName: "vendosShimmer"
    spacing: 12
    bottomPadding: 12

    Repeater {
        model: 5
        ShimmerBox {
            objectName: "vendoTile"
            width: parent ? parent.width : 0
            height: 110
            radius: 16
        }
    }
}
