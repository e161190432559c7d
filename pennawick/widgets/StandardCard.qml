import QtQuick
import QtQuick.Controls.Material
import QtQuick.Controls.Material.impl as MaterialImpl
import Pennawick

// The pages' card: from outside in, the margin, a box (fill, 0.9-wide border, corner radius 8, a
// soft shadow when elevated), the padding, the content. With tappable set the whole card reacts to
// taps with a ripple clipped to its corners and emits tapped(); without it, it ignores taps.
// The content gets the card's inner width; the card takes the height of what it holds.
Item {
    id: card

    default property alias content: body.data
    property real padding: 16
    property real leftPadding: padding
    property real topPadding: padding
    property real rightPadding: padding
    property real bottomPadding: padding
    property real margin: 0
    property real leftMargin: margin
    property real topMargin: margin
    property real rightMargin: margin
    property real bottomMargin: margin
    property bool tappable: false
    property bool elevated: false
    // The fill; left unset, the card's own shade of the theme.
    property color color: StandardCardStyle.fill(dark)
    // The border; left unset, the theme's card border.
    property color borderColor: StandardCardStyle.border(dark)
    readonly property bool dark: Material.theme === Material.Dark
    readonly property alias contentItem: body

    signal tapped()

    objectName: "standardCard"
    implicitWidth: leftMargin + leftPadding + body.implicitWidth + rightPadding + rightMargin
    implicitHeight: topMargin + topPadding + body.implicitHeight + bottomPadding + bottomMargin

    Item {
        id: frame
        anchors.fill: parent
        anchors.leftMargin: card.leftMargin
        anchors.topMargin: card.topMargin
        anchors.rightMargin: card.rightMargin
        anchors.bottomMargin: card.bottomMargin

        MaterialImpl.BoxShadow {
            objectName: "shadow"
            visible: card.elevated
            source: box
            anchors.fill: box
            offsetY: StandardCardStyle.shadowOffsetY
            blurRadius: StandardCardStyle.shadowBlur
            color: StandardCardStyle.shadow(card.dark)
        }

        Rectangle {
            id: box
            objectName: "box"
            anchors.fill: parent
            radius: StandardCardStyle.radius
            color: card.color
            border.width: StandardCardStyle.borderWidth
            border.color: card.borderColor
        }

        MaterialImpl.Ripple {
            objectName: "ripple"
            visible: card.tappable
            anchors.fill: parent
            clip: true
            clipRadius: StandardCardStyle.radius
            pressed: tapArea.pressed
            anchor: tapArea
            active: tapArea.pressed || tapArea.containsMouse
            color: card.Material.rippleColor
        }

        MouseArea {
            id: tapArea
            objectName: "tapArea"
            anchors.fill: parent
            enabled: card.tappable
            visible: card.tappable
            hoverEnabled: true
            cursorShape: Qt.PointingHandCursor
            onClicked: card.tapped()
        }

        Item {
            id: body
            objectName: "content"
            x: card.leftPadding
            y: card.topPadding
            width: Math.max(0, frame.width - card.leftPadding - card.rightPadding)
            height: Math.max(0, frame.height - card.topPadding - card.bottomPadding)
            implicitWidth: childrenRect.width
            implicitHeight: childrenRect.height
        }
    }
}
