import QtQuick
import Pennawick

// One placeholder shape inside a SharedShimmer; the shimmer decides its colours.
Rectangle {
    id: box

    property Item shimmer: null
    readonly property var _stops: shimmer
        ? SharedShimmerRules.stops(mapToItem(shimmer, 0, 0).x, width, shimmer.width, shimmer.phase, shimmer.dark)
        : null

    function _findShimmer() {
        for (let p = parent; p; p = p.parent) {
            if (p.isSharedShimmer === true)
                return p
        }
        return null
    }

    objectName: "shimmerBox"
    color: _stops ? _stops[0].color : SharedShimmerRules.baseColor(false)
    gradient: _stops ? fill : null

    Component.onCompleted: shimmer = _findShimmer()
    onParentChanged: shimmer = _findShimmer()

    Gradient {
        id: fill
        orientation: Gradient.Horizontal
        GradientStop { position: box._stops ? box._stops[0].position : 0; color: box._stops ? box._stops[0].color : "transparent" }
        GradientStop { position: box._stops ? box._stops[1].position : 0; color: box._stops ? box._stops[1].color : "transparent" }
        GradientStop { position: box._stops ? box._stops[2].position : 0; color: box._stops ? box._stops[2].color : "transparent" }
        GradientStop { position: box._stops ? box._stops[3].position : 0; color: box._stops ? box._stops[3].color : "transparent" }
        GradientStop { position: box._stops ? box._stops[4].position : 1; color: box._stops ? box._stops[4].color : "transparent" }
    }
}
