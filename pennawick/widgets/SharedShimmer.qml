import QtQuick
import QtQuick.Controls.Material
import Pennawick

// Draws its child placeholder layout in the base grey with a shine sweeping from left to right,
// one pass every 1.5 seconds. Only the shapes of the child's ShimmerBoxes show, not their fill.
Item {
    id: shimmer

    default property Item child
    // 0 to 1 across one sweep; the animation below drives it.
    property real phase
    // The sweep runs while this is set and the placeholder is visible.
    property bool running: true
    readonly property bool dark: Material.theme === Material.Dark
    readonly property bool isSharedShimmer: true

    objectName: "sharedShimmer"
    implicitWidth: child ? child.implicitWidth : 0
    implicitHeight: child ? child.implicitHeight : 0

    onChildChanged: {
        if (!child)
            return
        child.parent = shimmer
        child.width = Qt.binding(() => shimmer.width)
    }

    NumberAnimation on phase {
        from: 0
        to: 1
        duration: SharedShimmerRules.periodMs
        loops: Animation.Infinite
        running: shimmer.visible && shimmer.running
    }
}
