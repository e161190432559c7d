import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Controls.Material.impl as MaterialImpl
import QtQuick.Layouts
import Pennawick

// The top bar of the five top pages. Place it over the page's scrolling view, which leaves
// SharedAppBarRules.expandedHeight free at its top (topMargin): the bar is 120 high at the top of
// the page and shrinks to 56 as the view scrolls, showing the user in full when tall and a small
// avatar with the first name from a height of 86 down. On its right: the page's `actions`, then the
// wallet balance. Tapping the user opens the profile sheet with "Sign Out".
Item {
    id: bar

    // The page's scrolling view; none keeps the bar expanded.
    property Flickable flickable: null
    // Extra controls before the wallet pill.
    property list<Item> actions

    readonly property bool dark: Material.theme === Material.Dark
    readonly property AppThemeData theme: AppTheme.forDarkMode(dark)
    readonly property var user: AppProvider.user
    readonly property string shownName: SharedAppBarRules.shownName(user)
    readonly property string email: SharedAppBarRules.email(user)
    readonly property string photo: SharedAppBarRules.photo(user)
    readonly property string firstName: SharedAppBarRules.firstWord(shownName)
    readonly property string balanceText: SharedAppBarRules.balanceText(AppProvider.wallet.balance)
    readonly property real scrolled: flickable ? Math.max(0, flickable.contentY + flickable.topMargin) : 0
    readonly property bool collapsedTitleShown: SharedAppBarRules.showsCollapsedTitle(height)
    readonly property real leftInset: SharedAppBarRules.leftInset(Window.window ? Window.window.width : width)
    // Null until the sheet is first opened: no page's first frame shows it.
    readonly property var profileSheet: sheet.item

    function placeActions() {
        for (let i = 0; i < actions.length; ++i)
            actions[i].parent = pageActions
    }
    onActionsChanged: placeActions()
    Component.onCompleted: placeActions()

    function openProfileMenu() {
        sheet.wanted = true
        bar.profileSheet.openFor(bar.shownName, bar.email, bar.photo)
    }

    objectName: "sharedAppBar"
    z: 10
    width: parent ? parent.width : 0
    height: Math.max(SharedAppBarRules.collapsedHeight, SharedAppBarRules.expandedHeight - scrolled)

    MaterialImpl.BoxShadow {
        objectName: "appBarShadow"
        visible: bar.scrolled > 0
        source: background
        anchors.fill: background
        offsetY: 2
        blurRadius: 8
        color: Qt.rgba(0, 0, 0, bar.dark ? 0.45 : 0.12)
    }
    // Rounded lower corners: a rounded box under a square top half.
    Rectangle {
        id: background
        anchors.fill: parent
        radius: 20
        color: bar.theme.appBarBackground
        Rectangle {
            width: parent.width
            height: parent.height / 2
            color: parent.color
        }
    }

    // Expanded: avatar, name and e-mail at the bottom left.
    Item {
        id: expandedUser
        objectName: "expandedUser"
        x: bar.leftInset
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 14
        width: Math.max(0, actionsRow.x - x - 12)
        height: 48
        visible: !bar.collapsedTitleShown
        opacity: Math.min(1, (bar.height - 86) / 20)

        RowLayout {
            anchors.fill: parent
            spacing: 12
            UserAvatar { size: 46; photo: bar.photo }
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 2
                Label {
                    objectName: "userName"
                    Layout.fillWidth: true
                    text: bar.shownName
                    font.bold: true
                    font.pixelSize: 18
                    elide: Text.ElideRight
                    maximumLineCount: 1
                    color: bar.theme.appBarForeground
                }
                Label {
                    objectName: "userEmail"
                    Layout.fillWidth: true
                    visible: bar.email !== ""
                    text: bar.email
                    font.pixelSize: 12
                    elide: Text.ElideRight
                    maximumLineCount: 1
                    opacity: 0.7
                    color: bar.theme.appBarForeground
                }
            }
        }
        MouseArea {
            objectName: "userTapArea"
            anchors.fill: parent
            cursorShape: Qt.PointingHandCursor
            onClicked: bar.openProfileMenu()
        }
    }

    // Collapsed: a small avatar and the first name.
    Item {
        objectName: "collapsedTitle"
        x: bar.leftInset
        y: 0
        height: SharedAppBarRules.collapsedHeight
        width: Math.max(0, actionsRow.x - x - 12)
        visible: bar.collapsedTitleShown
        RowLayout {
            anchors.verticalCenter: parent.verticalCenter
            width: parent.width
            spacing: 10
            UserAvatar { size: 30; photo: bar.photo }
            Label {
                objectName: "collapsedName"
                Layout.fillWidth: true
                text: bar.firstName
                font.bold: true
                font.pixelSize: 17
                elide: Text.ElideRight
                maximumLineCount: 1
                color: bar.theme.appBarForeground
            }
        }
        MouseArea {
            anchors.fill: parent
            cursorShape: Qt.PointingHandCursor
            onClicked: bar.openProfileMenu()
        }
    }

    // The page's actions, then the wallet pill, 12 from the right edge, centred in the top 56.
    Row {
        id: actionsRow
        objectName: "appBarActions"
        anchors.right: parent.right
        anchors.rightMargin: 12
        y: (SharedAppBarRules.collapsedHeight - height) / 2
        spacing: 6

        Row {
            id: pageActions
            objectName: "pageActions"
            anchors.verticalCenter: parent.verticalCenter
            spacing: 6
        }
        Rectangle {
            id: walletPill
            objectName: "walletPill"
            anchors.verticalCenter: parent.verticalCenter
            height: 32
            radius: 16
            width: Math.min(128, pillRow.implicitWidth + 20)
            color: Qt.rgba(bar.theme.primary.r, bar.theme.primary.g, bar.theme.primary.b, bar.dark ? 0.22 : 0.12)
            Row {
                id: pillRow
                anchors.verticalCenter: parent.verticalCenter
                x: 10
                width: walletPill.width - 20
                spacing: 6
                MaterialIcon {
                    id: walletIcon
                    name: "account_balance_wallet"
                    size: 16
                    color: bar.theme.primary
                    anchors.verticalCenter: parent.verticalCenter
                }
                Label {
                    objectName: "walletBalance"
                    anchors.verticalCenter: parent.verticalCenter
                    width: Math.min(implicitWidth, 128 - 20 - walletIcon.width - 6)
                    text: bar.balanceText
                    font.bold: true
                    font.pixelSize: 13
                    elide: Text.ElideRight
                    maximumLineCount: 1
                    color: bar.theme.primary
                }
            }
        }
    }

    // Built when first opened. It fills the bar: the sheet takes its parent's width.
    DeferredLoader {
        id: sheet
        anchors.fill: parent
        file: Qt.resolvedUrl("ProfileSheet.qml")
    }
}
