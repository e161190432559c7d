import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Pennawick

// The program's window: the theme from the signed-in user's preferences (dark until they are
// loaded, cross-faded over 200 ms when it changes) and the root page, which shows the sign-in page
// while nobody is signed in and the shell once someone is. Pages pushed above the root are left to
// the sign-out handlers.
ApplicationWindow {
    id: window
    objectName: "mainWindow"
    title: "pennawick"
    x: 10
    y: 10
    width: 1280
    height: 720
    visible: true
    color: AppTheme.applicationColor
    // Pop-ups live in the window's overlay and take their style from the window: the theme in
    // force, with dialogs, menus, sheets and drop-down lists on the card colour.
    Material.theme: windowTheme.dark ? Material.Dark : Material.Light
    Material.primary: windowTheme.primary
    Material.accent: windowTheme.primary
    Material.background: windowTheme.cardColor
    Material.foreground: windowTheme.textColor
    // The Material style writes button texts in capitals; the program writes them as they stand.
    font.capitalization: Font.MixedCase

    // The theme in force; it follows the state object after the cross-fade's snapshot is taken.
    property bool darkMode: true
    readonly property bool wantedDarkMode: AppProvider.darkMode
    readonly property bool signedIn: AppProvider.signedIn
    readonly property alias stack: rootStack
    readonly property AppThemeData windowTheme: AppTheme.forDarkMode(darkMode)

    Component.onCompleted: darkMode = wantedDarkMode
    onWantedDarkModeChanged: {
        if (wantedDarkMode === darkMode)
            return
        // The old look is taken now, in the same turn as the switch: a picture taken a frame later
        // would bring back what a page showed before (its placeholders) over what it shows now.
        if (!window.visible || !themed.visible || !fadeShot.capture()) {
            darkMode = wantedDarkMode
            return
        }
        fadeShot.opacity = 1
        fadeShot.visible = true
        darkMode = wantedDarkMode
        fadeOut.restart()
    }

    AppThemeScope {
        id: themed
        anchors.fill: parent
        darkMode: window.darkMode
        color: AppTheme.applicationColor

        StackView {
            id: rootStack
            objectName: "rootStack"
            anchors.fill: parent
            initialItem: rootPage
            Component.onCompleted: AppNavigation.stack = rootStack
            // A page going or coming takes the tooltip of what was hovered with it.
            onBusyChanged: if (busy) themed.ToolTip.toolTip.close()
        }

        // The controls' tooltips share one box: Material's dark grey with white text in either
        // theme (the window's dark text colour would sit on it at about 3.6:1).
        Binding {
            target: themed.ToolTip.toolTip
            property: "Material.foreground"
            value: "#FFFFFF"
        }
    }

    // The old look fading out over the new one.
    ThemeSnapshot {
        id: fadeShot
        objectName: "themeFade"
        anchors.fill: parent
        visible: false
        z: 1000
        NumberAnimation on opacity {
            id: fadeOut
            objectName: "themeFadeOut"
            running: false
            from: 1
            to: 0
            duration: 200
            onFinished: {
                fadeShot.visible = false
                fadeShot.clear()
            }
        }
    }

    Component {
        id: rootPage
        // Every page sits on the application colour; each paints its own page background over it.
        // The home follows the signed-in user, once the sign-in state is known: a restored session
        // never builds the sign-in page. The pages are named by address, so that only the one
        // shown is compiled at the start.
        Rectangle {
            objectName: "rootPage"
            color: AppTheme.applicationColor
            Loader {
                id: home
                objectName: "home"
                anchors.fill: parent
                active: AppProvider.sessionKnown
                source: window.signedIn ? "screens/shell/AppShellScreen.qml" : "screens/signin/LoginScreen.qml"
            }
        }
    }
}
