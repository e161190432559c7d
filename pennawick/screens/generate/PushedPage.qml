import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Pennawick

// A page pushed on the root stack: a pinned bar with the back action, a title (with an optional
// line under it and a widget beside it) and actions on the right; the page's content below.
Rectangle {
    id: page

    property string title
    property string subtitle
    property list<Item> actions
    property Item titleAccessory: null
    default property alias content: body.data
    readonly property alias bar: bar

    readonly property AppThemeData theme: AppTheme.forDarkMode(Material.theme === Material.Dark)

    color: theme.scaffoldBackground

    Rectangle {
        id: bar
        objectName: "pushedPageBar"
        z: 10
        width: parent.width
        height: 64
        color: page.theme.appBarBackground

        RowLayout {
            anchors.fill: parent
            anchors.leftMargin: 4
            anchors.rightMargin: 8
            spacing: 4
            ToolButton {
                objectName: "backButton"
                ToolTip.text: "Back"
                ToolTip.visible: hovered
                contentItem: MaterialIcon { name: "arrow_back"; color: page.theme.appBarForeground }
                onClicked: AppNavigation.pop()
            }
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 0
                RowLayout {
                    Layout.fillWidth: true
                    spacing: 10
                    Label {
                        objectName: "pageTitle"
                        Layout.fillWidth: page.titleAccessory === null
                        Layout.maximumWidth: implicitWidth
                        text: page.title
                        elide: Text.ElideRight
                        maximumLineCount: 1
                        color: page.theme.appBarForeground
                        font.pixelSize: page.theme.appBarTitleSize
                        font.weight: page.theme.appBarTitleWeight
                    }
                    Item {
                        id: accessorySlot
                        implicitWidth: page.titleAccessory ? page.titleAccessory.implicitWidth : 0
                        implicitHeight: page.titleAccessory ? page.titleAccessory.implicitHeight : 0
                    }
                    Item { Layout.fillWidth: true }
                }
                Label {
                    objectName: "pageSubtitle"
                    visible: page.subtitle.length > 0
                    text: page.subtitle
                    color: page.theme.appBarForeground
                    opacity: 0.7
                    font.pixelSize: 13
                }
            }
            Row {
                id: actionsRow
                spacing: 2
            }
        }
    }

    function placeItems() {
        for (let i = 0; i < actions.length; ++i)
            actions[i].parent = actionsRow
        if (titleAccessory)
            titleAccessory.parent = accessorySlot
    }
    onActionsChanged: placeItems()
    onTitleAccessoryChanged: placeItems()
    Component.onCompleted: placeItems()

    Item {
        id: body
        anchors.fill: parent
        anchors.topMargin: bar.height
    }
}
