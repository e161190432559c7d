import QtQuick
import QtQuick.Controls

// A label above its value, both centred.
Column {
    id: detail
    property string label
    property string value
    spacing: 2
    Label {
        width: detail.width
        horizontalAlignment: Text.AlignHCenter
        text: detail.label
        font.pixelSize: 11
        font.letterSpacing: 1
        opacity: 0.6
    }
    Label {
        objectName: "detailValue"
        width: detail.width
        horizontalAlignment: Text.AlignHCenter
        text: detail.value
        font.pixelSize: 15
        font.weight: Font.DemiBold
    }
}
