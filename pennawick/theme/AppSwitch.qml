import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Pennawick

// The theme's switch: thumb and track in the primary colour when on, grey when off (tracks at 30 %).
Switch {
    id: control

    readonly property AppThemeData theme: AppTheme.forDarkMode(Material.theme === Material.Dark)

    indicator: Item {
        objectName: "indicator"
        implicitWidth: 40
        implicitHeight: 24
        x: control.text ? (control.mirrored ? control.width - width - control.rightPadding : control.leftPadding)
                        : control.leftPadding + (control.availableWidth - width) / 2
        y: control.topPadding + (control.availableHeight - height) / 2
        opacity: control.enabled ? 1 : 0.38

        Rectangle {
            objectName: "track"
            width: 36
            height: 14
            radius: 7
            anchors.centerIn: parent
            color: control.checked ? control.theme.switchTrackOn : control.theme.switchTrackOff
        }

        Rectangle {
            objectName: "thumb"
            width: 20
            height: 20
            radius: 10
            anchors.verticalCenter: parent.verticalCenter
            x: control.checked ? parent.width - width : 0
            color: control.checked ? control.theme.switchThumbOn : control.theme.switchThumbOff
            Behavior on x { NumberAnimation { duration: 120 } }
        }
    }
}
