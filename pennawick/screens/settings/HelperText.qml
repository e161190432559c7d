import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// The help line under a field.
Label {
    Layout.leftMargin: 12
    Layout.topMargin: -10
    font.pixelSize: 12
    opacity: 0.6
}
