import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Pennawick

// A titled pair of number fields, "Hours" and "Minutes".
StandardCard {
    id: group
    property string title
    property string icon
    property alias hours: hoursField.text
    property alias minutes: minutesField.text
    readonly property alias hoursField: hoursField
    readonly property alias minutesField: minutesField
    padding: 12
    ColumnLayout {
        width: parent.width
        spacing: 12
        RowLayout {
            spacing: 6
            MaterialIcon { name: group.icon; size: 18; color: hoursField.color }
            Label { text: group.title; font.weight: Font.DemiBold }
        }
        RowLayout {
            Layout.fillWidth: true
            spacing: 10
            AppTextField { id: hoursField; objectName: "hoursField"; Layout.fillWidth: true; label: "Hours"; inputMethodHints: Qt.ImhDigitsOnly }
            AppTextField { id: minutesField; objectName: "minutesField"; Layout.fillWidth: true; label: "Minutes"; inputMethodHints: Qt.ImhDigitsOnly }
        }
    }
}
