import QtQuick

// One icon of the Material Icons font, by its name ("dashboard", "storefront", "logout", ...).
Text {
    id: icon
    property string name
    property real size: 24

    objectName: "materialIcon"
    text: name
    font.family: "Material Icons"
    font.pixelSize: size
    horizontalAlignment: Text.AlignHCenter
    verticalAlignment: Text.AlignVCenter
    width: size
    height: size
    renderType: Text.QtRendering
}
