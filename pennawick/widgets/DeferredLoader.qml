import QtQuick

// Builds `file` once `wanted` turns on, with `initialProperties` as they are then, and keeps it.
// The file is named by address, so that its QML, too, is compiled only then.
Loader {
    id: slot

    property bool wanted: false
    property url file
    property var initialProperties: ({})

    onWantedChanged: build()
    Component.onCompleted: build()
    function build() {
        if (slot.wanted && slot.status === Loader.Null)
            slot.setSource(slot.file, slot.initialProperties)
    }
}
