import QtQuick
import QtQuick.Controls
import QtTest
import Pennawick

// The program's own window: a page pushed over the shell takes the tooltip of the control that was
// hovered along with the page that goes, instead of sliding it over the page that comes.
Item {
    id: root

    Component {
        id: windowComponent
        Main {}
    }
    Component {
        id: pushedPage
        Rectangle { objectName: "pushedPage"; color: "teal" }
    }

    TestCase {
        name: "Window"
        when: windowShown

        property var window: null

        function initTestCase() {
            window = windowComponent.createObject(null)
            verify(window)
        }
        function cleanupTestCase() {
            window.destroy()
        }

        function test_1_a_push_closes_the_hovered_controls_tooltip() {
            let dashboard = null
            tryVerify(() => {
                dashboard = findChild(window.contentItem, "dashboardScreen")
                return dashboard !== null
            }, 10000)
            waitForRendering(window.contentItem)
            const refresh = findChild(dashboard, "refreshButton")
            verify(refresh)
            tryVerify(() => refresh.enabled, 10000)
            // Offscreen has no hover effects; a desktop with a mouse has them.
            refresh.hoverEnabled = true
            mouseMove(refresh, refresh.width / 2, refresh.height / 2)
            const tip = refresh.ToolTip.toolTip
            tryCompare(tip, "opened", true)
            compare(tip.text, "Refresh dashboard")
            // As a button of the page that pushes one would, with the pointer left where it is.
            AppNavigation.push(pushedPage)
            verify(window.stack.busy)
            verify(!tip.opened, "the dashboard's tooltip rides along into the pushed page")
            tryCompare(window.stack, "busy", false)
            tryCompare(tip, "visible", false)
            window.stack.pop(null, StackView.Immediate)
        }
    }
}
