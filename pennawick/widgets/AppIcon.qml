import QtQuick
import QtQuick.Shapes

// Small line-art icons drawn on a 24 × 24 grid: filled parts (holes by the odd-even rule) and
// stroked parts, in one colour.
Item {
    id: icon

    property string name
    property color color: "white"
    property real size: 24

    implicitWidth: size
    implicitHeight: size

    readonly property var _glyphs: ({
        "bell": {
            fill: "M12 3C8.9 3 6.6 5.5 6.6 8.8V13.2L4.6 16.3V17.6H19.4V16.3L17.4 13.2V8.8C17.4 5.5 15.1 3 12 3Z"
                  + "M9.7 18.8C9.9 20 10.9 21 12 21C13.1 21 14.1 20 14.3 18.8Z",
            stroke: ""
        },
        "check-circle": {
            fill: "M12 2.5A9.5 9.5 0 1 0 12 21.5A9.5 9.5 0 1 0 12 2.5Z"
                  + "M10.5 16.3L6.5 12.3L7.9 10.9L10.5 13.5L16.1 7.9L17.5 9.3Z",
            stroke: ""
        },
        "error": {
            fill: "M12 2.5A9.5 9.5 0 1 0 12 21.5A9.5 9.5 0 1 0 12 2.5Z"
                  + "M10.9 6.8H13.1V13.6H10.9Z M10.9 15.4H13.1V17.6H10.9Z",
            stroke: ""
        },
        "delete": {
            fill: "M9.2 3.2H14.8L15.8 4.4H19.4V6.4H4.6V4.4H8.2Z"
                  + "M6.2 7.8H17.8L16.9 19.6C16.8 20.6 16 21.3 15 21.3H9C8 21.3 7.2 20.6 7.1 19.6Z"
                  + "M9.4 10H11V18.6H9.4Z M13 10H14.6V18.6H13Z",
            stroke: ""
        },
        "copy": {
            fill: "M9.3 7H18.2C19 7 19.7 7.7 19.7 8.5V19.8C19.7 20.6 19 21.3 18.2 21.3H9.3C8.5 21.3 7.8 20.6 7.8 19.8V8.5"
                  + "C7.8 7.7 8.5 7 9.3 7Z M9.8 9V19.3H17.7V9Z",
            stroke: "M5 16.5V5C5 4.1 5.7 3.4 6.6 3.4H15.2"
        },
        "download-done": {
            fill: "M4.8 18.6H19.2V20.8H4.8Z M9.6 15.4L5.2 11L6.7 9.5L9.6 12.4L17.3 4.7L18.8 6.2Z",
            stroke: ""
        },
        "close": {
            fill: "",
            stroke: "M6.5 6.5L17.5 17.5M17.5 6.5L6.5 17.5"
        }
    })
    readonly property var _glyph: _glyphs[name] || { fill: "", stroke: "" }

    Shape {
        width: 24
        height: 24
        scale: icon.size / 24
        transformOrigin: Item.TopLeft
        // Multisampling smooths the edges where the scene is drawn with OpenGL.
        layer.enabled: true
        layer.samples: 4
        layer.smooth: true

        ShapePath {
            fillColor: icon._glyph.fill ? icon.color : "transparent"
            fillRule: ShapePath.OddEvenFill
            strokeColor: "transparent"
            strokeWidth: 0
            PathSvg { path: icon._glyph.fill || "M0 0" }
        }
        ShapePath {
            fillColor: "transparent"
            strokeColor: icon._glyph.stroke ? icon.color : "transparent"
            strokeWidth: 2
            capStyle: ShapePath.RoundCap
            joinStyle: ShapePath.RoundJoin
            PathSvg { path: icon._glyph.stroke || "M0 0" }
        }
    }
}
