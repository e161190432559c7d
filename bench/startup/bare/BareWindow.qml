import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material

// The baseline's whole window: a label, a button and a text field.
ApplicationWindow {
    width: 1280
    height: 720
    visible: true
    title: "bare"
    Material.theme: Material.Dark

    Column {
        anchors.centerIn: parent
        spacing: 16
        Label { text: "A bare Qt Quick window" }
        Button { text: "Button" }
        TextField { placeholderText: "Text field" }
    }
}
