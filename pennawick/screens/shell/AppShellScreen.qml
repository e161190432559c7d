import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Pennawick

// The signed-in user's frame: the five destinations, all built at once and kept alive, and the
// navigation the window's width calls for: a bottom bar below 700, a drawer behind a round menu
// button from 700, a rail with "Sign out" from 1100.
Item {
    id: shell

    property int initialIndex: 0
    readonly property int layout: controller.layoutFor(width)
    readonly property bool compact: layout === AppShellController.Compact
    readonly property bool medium: layout === AppShellController.Medium
    readonly property bool wide: layout === AppShellController.Wide
    readonly property bool dark: Material.theme === Material.Dark
    readonly property AppThemeData theme: AppTheme.forDarkMode(dark)
    readonly property var destinations: controller.destinations
    readonly property alias controller: controller
    readonly property alias pages: pages
    // Null until built: when the width is medium, else after the first frame.
    readonly property var drawer: drawerSlot.item
    readonly property color tint: Qt.rgba(theme.primary.r, theme.primary.g, theme.primary.b, dark ? 0.22 : 0.12)

    objectName: "appShellScreen"
    onMediumChanged: if (!medium && drawer) drawer.close()

    AppShellController {
        id: controller
        page: shell
        initialIndex: shell.initialIndex
    }

    function handleSignOut() { SessionActions.signOut() }

    // The page frame: the theme's page background behind whichever page is shown.
    Rectangle {
        objectName: "pageFrame"
        anchors.fill: pages
        color: shell.theme.scaffoldBackground
    }

    // The page area: only the selected page shows; all five stay alive.
    StackLayout {
        id: pages
        objectName: "shellPages"
        anchors.top: parent.top
        anchors.bottom: shell.compact ? bottomBar.top : parent.bottom
        anchors.left: shell.wide ? rail.right : parent.left
        anchors.right: parent.right
        currentIndex: controller.selectedIndex
        // The page that goes takes its hovered control's tooltip with it.
        onCurrentIndexChanged: shell.ToolTip.toolTip.close()

        PageSlot { index: 0; page: "../dashboard/DashboardScreen.qml"; refreshToken: controller.refreshTokens[0]; refreshes: true }
        PageSlot { index: 1; page: "../generate/GenerateScreen.qml" }
        PageSlot { index: 2; page: "../vendos/VendosScreen.qml" }
        PageSlot { index: 3; page: "../scripts/ScriptScreen.qml" }
        PageSlot { index: 4; page: "../wallet/UsageScreen.qml"; refreshToken: controller.refreshTokens[4]; refreshes: true }
    }

    // The shown page is built with the shell; the other four once the shell's first frame is on
    // the screen (or when chosen before), so that the first picture waits for one page, not five.
    // They are named by address, so that their QML, too, is compiled only then. The same goes for
    // the navigation of the widths not in force.
    readonly property bool restWanted: firstFrame.shown
    FirstFrame { id: firstFrame }

    component PageSlot: DeferredLoader {
        id: slot
        required property int index
        required property string page
        property int refreshToken: 0
        // Whether the page takes the shell's refresh counter.
        property bool refreshes: false
        objectName: "pageSlot" + index
        wanted: controller.selectedIndex === index || shell.restWanted
        file: Qt.resolvedUrl(page)
        // The counter goes in at creation: set afterwards, it would read as a refresh.
        initialProperties: refreshes ? { refreshToken: slot.refreshToken } : {}
        Binding {
            target: slot.item
            property: "refreshToken"
            value: slot.refreshToken
            when: slot.refreshes && slot.item !== null
        }
    }

    // Compact: the bottom navigation bar.
    Rectangle {
        id: bottomBar
        objectName: "bottomBar"
        visible: shell.compact
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        height: shell.compact ? 72 : 0
        color: shell.theme.cardColor
        // The bar takes the hover: a control of the page's content under it must not show its
        // tooltip while the pointer is on a tab.
        MouseArea {
            anchors.fill: parent
            hoverEnabled: true
            acceptedButtons: Qt.NoButton
        }
        Rectangle { width: parent.width; height: 1; color: shell.theme.cardBorder }
        Loader {
            anchors.fill: parent
            active: shell.compact || shell.restWanted
            sourceComponent: RowLayout {
                spacing: 0
                Repeater {
                    model: shell.destinations
                    Item {
                        id: tab
                        required property int index
                        required property var modelData
                        readonly property bool selected: controller.selectedIndex === index
                        objectName: "bottomTab" + index
                        Layout.fillWidth: true
                        Layout.fillHeight: true
                        Rectangle {
                            anchors.horizontalCenter: parent.horizontalCenter
                            y: 10
                            width: 56
                            height: 30
                            radius: 15
                            color: tab.selected ? shell.tint : "transparent"
                            MaterialIcon {
                                anchors.centerIn: parent
                                name: tab.modelData.icon
                                size: 22
                                color: tab.selected ? shell.theme.primary : shell.theme.textColor
                            }
                        }
                        Label {
                            anchors.horizontalCenter: parent.horizontalCenter
                            y: 44
                            text: tab.modelData.label
                            font.pixelSize: 12
                            font.weight: tab.selected ? Font.Bold : Font.Normal
                            color: tab.selected ? shell.theme.primary : shell.theme.textColor
                        }
                        MouseArea {
                            anchors.fill: parent
                            onClicked: controller.selectDestination(tab.index)
                        }
                    }
                }
            }
        }
    }

    // Wide: the navigation rail, labels always shown, "Sign out" at the bottom.
    Rectangle {
        id: rail
        objectName: "navigationRail"
        visible: shell.wide
        anchors.top: parent.top
        anchors.bottom: parent.bottom
        anchors.left: parent.left
        width: shell.wide ? 92 : 0
        color: shell.theme.cardColor
        Rectangle { anchors.right: parent.right; width: 1; height: parent.height; color: shell.theme.cardBorder }
        Loader {
            anchors.fill: parent
            active: shell.wide || shell.restWanted
            sourceComponent: Item {
                Column {
                    y: 20
                    width: parent.width
                    spacing: 6
                    Repeater {
                        model: shell.destinations
                        Item {
                            id: railItem
                            required property int index
                            required property var modelData
                            readonly property bool selected: controller.selectedIndex === index
                            objectName: "railDestination" + index
                            width: rail.width
                            height: 64
                            Rectangle {
                                anchors.horizontalCenter: parent.horizontalCenter
                                y: 4
                                width: 56
                                height: 32
                                radius: 16
                                color: railItem.selected ? shell.tint : "transparent"
                                MaterialIcon {
                                    anchors.centerIn: parent
                                    name: railItem.modelData.icon
                                    size: 22
                                    color: railItem.selected ? shell.theme.primary : shell.theme.textColor
                                }
                            }
                            Label {
                                anchors.horizontalCenter: parent.horizontalCenter
                                y: 40
                                text: railItem.modelData.label
                                font.pixelSize: 12
                                font.weight: railItem.selected ? Font.Bold : Font.Normal
                                color: railItem.selected ? shell.theme.primary : shell.theme.textColor
                            }
                            MouseArea {
                                anchors.fill: parent
                                onClicked: controller.selectDestination(railItem.index)
                            }
                        }
                    }
                }
                ToolButton {
                    objectName: "railSignOut"
                    anchors.horizontalCenter: parent.horizontalCenter
                    anchors.bottom: parent.bottom
                    anchors.bottomMargin: 20
                    ToolTip.visible: hovered
                    ToolTip.text: "Sign out"
                    contentItem: MaterialIcon { name: "logout"; size: 22; color: shell.theme.textColor }
                    onClicked: shell.handleSignOut()
                }
            }
        }
    }

    // Medium: a round menu button over the page's top left corner opens the drawer.
    RoundButton {
        id: menuButton
        objectName: "menuButton"
        visible: shell.medium
        x: 12
        y: 12
        z: 20
        width: 40
        height: 40
        padding: 0
        ToolTip.visible: hovered
        ToolTip.text: "Open menu"
        background: Rectangle {
            radius: 20
            color: Qt.rgba(shell.theme.surface.r, shell.theme.surface.g, shell.theme.surface.b, 0.8)
            border.color: shell.theme.cardBorder
            border.width: 1
        }
        contentItem: MaterialIcon { name: "menu"; size: 22; color: shell.theme.textColor }
        onClicked: shell.drawer.open()
    }

    DeferredLoader {
        id: drawerSlot
        wanted: shell.medium || shell.restWanted
        file: Qt.resolvedUrl("ShellDrawer.qml")
        initialProperties: ({ shell: shell })
    }
}
