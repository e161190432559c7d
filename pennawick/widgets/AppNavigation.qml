pragma Singleton
import QtQuick
import QtQuick.Controls
import Pennawick

// The program's page stack: the window sets `stack`; pages push their pages here, and sign-out
// closes every page above the root page.
QtObject {
    property StackView stack: null

    // Pushes a page (a Component or a URL) with its properties; gives the page, or null without a stack.
    function push(page, properties) {
        if (!stack)
            return null
        return stack.push(page, properties || {})
    }
    function pop() {
        if (stack && stack.depth > 1)
            stack.pop()
    }
    function popToRoot() {
        if (stack && stack.depth > 1)
            stack.pop(null)
    }
    readonly property int depth: stack ? stack.depth : 0

    // A sign-out from anywhere closes every page above the root page.
    property Connections _signOut: Connections {
        target: SessionActions
        function onSignedOut() { AppNavigation.popToRoot() }
    }
}
