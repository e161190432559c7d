import QtQuick
import QtQuick.Shapes
import Pennawick

// One placeholder shape inside a SharedShimmer: the base grey, with the shimmer's shine passing
// over it. The shimmer decides the colours; a colour given here does not show.
Rectangle {
    id: box

    property SharedShimmer shimmer: null
    readonly property bool dark: shimmer ? shimmer.dark : false
    // The shine's band in this box's coordinates.
    readonly property var band: {
        if (!shimmer)
            return [0, 0]
        const ends = SharedShimmerRules.bandEnds(shimmer.width, shimmer.phase)
        const offset = mapToItem(shimmer, 0, 0).x
        return [ends[0] - offset, ends[1] - offset]
    }
    readonly property var bandStops: SharedShimmerRules.bandStops(dark)
    readonly property bool shineVisible: shimmer !== null && band[1] > 0 && band[0] < width

    function _findShimmer() {
        for (let p = parent; p; p = p.parent) {
            if (p.isSharedShimmer === true)
                return p
        }
        return null
    }

    objectName: "shimmerBox"
    color: SharedShimmerRules.baseColor(dark)
    gradient: null

    Component.onCompleted: shimmer = _findShimmer()
    onParentChanged: shimmer = _findShimmer()

    // Rectangle gradients with rounded corners show a seam; a shape with a gradient fill does not.
    Shape {
        id: shine
        objectName: "shine"
        anchors.fill: parent
        visible: box.shineVisible
        layer.enabled: visible
        layer.samples: 4
        layer.smooth: true

        ShapePath {
            strokeColor: "transparent"
            strokeWidth: 0
            fillGradient: LinearGradient {
                id: fill
                x1: box.band[0]
                y1: 0
                x2: box.band[1]
                y2: 0
                GradientStop { position: box.bandStops[0].position; color: box.bandStops[0].color }
                GradientStop { position: box.bandStops[1].position; color: box.bandStops[1].color }
                GradientStop { position: box.bandStops[2].position; color: box.bandStops[2].color }
                GradientStop { position: box.bandStops[3].position; color: box.bandStops[3].color }
                GradientStop { position: box.bandStops[4].position; color: box.bandStops[4].color }
                GradientStop { position: box.bandStops[5].position; color: box.bandStops[5].color }
                GradientStop { position: box.bandStops[6].position; color: box.bandStops[6].color }
                GradientStop { position: box.bandStops[7].position; color: box.bandStops[7].color }
                GradientStop { position: box.bandStops[8].position; color: box.bandStops[8].color }
            }
            PathSvg { path: box._roundedPath(box.width, box.height, box.radius) }
        }
    }

    function _roundedPath(w, h, r) {
        r = Math.max(0, Math.min(r, w / 2, h / 2))
        return "M" + r + " 0H" + (w - r) + "A" + r + " " + r + " 0 0 1 " + w + " " + r
             + "V" + (h - r) + "A" + r + " " + r + " 0 0 1 " + (w - r) + " " + h
             + "H" + r + "A" + r + " " + r + " 0 0 1 0 " + (h - r)
             + "V" + r + "A" + r + " " + r + " 0 0 1 " + r + " 0Z"
    }
}
