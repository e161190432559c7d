import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Pennawick

// A lasting line above what a failed read left behind; hidden while its text is empty.
StandardCard {
    id: banner

    property string text
    readonly property AppThemeData theme: AppTheme.forDarkMode(dark)

    objectName: "noticeBanner"
    visible: text !== ""
    borderColor: theme.primary

    RowLayout {
        width: parent.width
        spacing: 10
        MaterialIcon { name: "info_outline"; size: 20; color: banner.theme.primary }
        Label {
            objectName: "noticeBannerText"
            Layout.fillWidth: true
            text: banner.text
            wrapMode: Text.Wrap
            font.pixelSize: 14
        }
    }
}
