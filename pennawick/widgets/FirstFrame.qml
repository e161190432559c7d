import QtQuick

// `shown` turns on at the first frame its window puts on the screen after it was made, and stays
// on: what that frame does not show can wait for it.
Item {
    id: latch

    property bool shown: false

    visible: false
    Connections {
        target: latch.Window.window
        enabled: !latch.shown
        function onFrameSwapped() { latch.shown = true }
    }
}
