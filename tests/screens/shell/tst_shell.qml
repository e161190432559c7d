import QtQuick
import QtQuick.Controls
import QtTest
import Pennawick

// The shell at the widths where its navigation changes, selection and refresh counters, the drawer,
// the bottom bar taking the hover from what lies under it, and sign-out closing every pushed page.
Item {
    id: root
    width: 1280
    height: 720

    AppThemeScope {
        id: scope
        anchors.fill: parent
        darkMode: true
        StackView {
            id: stack
            anchors.fill: parent
            initialItem: AppShellScreen { id: shell }
        }
    }
    Component {
        id: pushedPage
        Rectangle { objectName: "pushedPage"; color: "teal" }
    }

    TestCase {
        name: "Shell"
        when: windowShown

        function initTestCase() {
            AppNavigation.stack = stack
        }

        function visibleNav() {
            return {
                bottom: findChild(shell, "bottomBar").visible,
                menu: findChild(shell, "menuButton").visible,
                rail: findChild(shell, "navigationRail").visible
            }
        }

        function test_1_layout_per_width_data() {
            return [
                { tag: "699", width: 699, bottom: true, menu: false, rail: false },
                { tag: "700", width: 700, bottom: false, menu: true, rail: false },
                { tag: "1099", width: 1099, bottom: false, menu: true, rail: false },
                { tag: "1100", width: 1100, bottom: false, menu: false, rail: true },
            ]
        }
        function test_1_layout_per_width(data) {
            root.width = data.width
            const nav = visibleNav()
            compare(nav.bottom, data.bottom)
            compare(nav.menu, data.menu)
            compare(nav.rail, data.rail)
        }

        function test_2_screenshots_data() {
            return [
                { tag: "compact-dark", width: 600, dark: true },
                { tag: "compact-light", width: 600, dark: false },
                { tag: "medium-dark", width: 900, dark: true },
                { tag: "medium-light", width: 900, dark: false },
                { tag: "wide-dark", width: 1280, dark: true },
                { tag: "wide-light", width: 1280, dark: false },
            ]
        }
        function test_2_screenshots(data) {
            root.width = data.width
            scope.darkMode = data.dark
            waitForRendering(root)
            verify(screenshots.save(root, "shell-" + data.tag))
            scope.darkMode = true
        }

        function test_3_drawer_choice_closes_the_drawer() {
            root.width = 900
            mouseClick(findChild(shell, "menuButton"))
            tryCompare(shell.drawer, "position", 1)
            waitForRendering(root)
            verify(screenshots.save(root, "shell-drawer-dark"))
            const tile = findChild(shell.drawer.contentItem, "drawerDestination2")
            verify(tile)
            mouseClick(tile)
            compare(shell.controller.selectedIndex, 2)
            tryCompare(shell.drawer, "position", 0)
            // Until its close has ended the modal drawer takes every click, the rail's of the next
            // case too.
            tryCompare(shell.drawer, "visible", false)
        }

        function test_4_selecting_again_raises_the_counter_and_resizing_keeps_the_page() {
            root.width = 1280
            const before = shell.controller.refreshTokens[4]
            mouseClick(findChild(shell, "railDestination4"))
            mouseClick(findChild(shell, "railDestination4"))
            compare(shell.controller.selectedIndex, 4)
            compare(shell.controller.refreshTokens[4], before + 2)
            const wallet = shell.pages.children[4].item
            compare(wallet.refreshToken, before + 2)
            root.width = 600
            compare(shell.controller.selectedIndex, 4)
            compare(shell.pages.children[4].item, wallet)
            mouseClick(findChild(shell, "bottomTab1"))
            compare(shell.controller.selectedIndex, 1)
        }

        // At 420 a wallet row can lie under the bottom bar: the pointer on the bar is on the bar.
        function test_4b_the_bottom_bar_takes_the_hover_from_a_row_under_it() {
            const now = new Date()
            const seeded = new Date(now.getFullYear(), now.getMonth(), now.getDate())
            testEnv.seedTopupWithLink(80, "pending", seeded,
                                      "http://127.0.0.1:9/checkout/under-the-bar")
            root.width = 420
            verify(shell.compact)
            mouseClick(findChild(shell, "bottomTab4"))
            const wallet = shell.pages.children[4].item
            tryCompare(wallet.controller, "historyLoaded", true, 10000)
            let button = null
            const shown = () => {
                button = findChild(wallet, "openPaymentButton")
                return button !== null && button.visible
            }
            for (let waited = 0; waited < 10000 && !shown(); waited += 50)
                wait(50)
            // What the page held, should the button never show.
            const held = []
            for (let i = 0; i < wallet.controller.history.count; ++i) {
                const t = wallet.controller.history.get(i)
                held.push(t.status + " " + t.paymentUrl + " " + t.createdAt)
            }
            verify(shown(), "no payment button; the page shows " + wallet.controller.selectedDateText + " (seeded "
                   + seeded.getTime() + ", now " + Date.now() + ") with [" + held.join(", ") + "]")
            // Offscreen has no hover effects; a desktop with a mouse has them.
            button.hoverEnabled = true
            waitForRendering(root)
            const bar = findChild(shell, "bottomBar")
            // Scrolled so that the button's middle is 20 below the bar's top edge.
            const middle = button.mapToItem(bar, 0, button.height / 2).y
            wallet.view.contentY += middle - 20
            waitForRendering(root)
            const at = button.mapToItem(bar, button.width / 2, button.height / 2)
            verify(at.y > 0 && at.y < bar.height, "the button lies under the bar: " + at.y)
            // Hover is delivered with the move.
            mouseMove(bar, at.x, at.y)
            verify(!button.hovered, "the row under the bar takes the hover")
            verify(!button.ToolTip.toolTip.opened || button.ToolTip.toolTip.text !== "Open payment link")
            mouseMove(root, 1, 1)
            root.width = 1280
        }

        function test_5_sign_out_from_the_rail_closes_every_pushed_page() {
            root.width = 1280
            AppNavigation.push(pushedPage)
            AppNavigation.push(pushedPage)
            compare(stack.depth, 3)
            verify(AppProvider.signedIn)
            stack.pop(null)  // the rail is on the root page
            AppNavigation.push(pushedPage)
            // Sign out while a page is pushed: through the shell's handler.
            shell.handleSignOut()
            tryCompare(AppProvider, "signedIn", false)
            tryCompare(stack, "depth", 1)
        }
    }
}
