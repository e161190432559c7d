import QtQuick
import Pennawick

// Placeholder of the login script: one full-width box.
Item {
    objectName: "scriptShimmer"
    implicitHeight: 200

    ShimmerBox {
        width: parent.width
        height: 200
        radius: 16
    }
}
