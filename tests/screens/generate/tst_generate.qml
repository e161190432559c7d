import QtQuick
import QtQuick.Controls
import QtTest
import Pennawick

// The Generate page and the connection page as an operator uses them: a connection added through
// the dialog, opened, and a tap on a voucher button that ends with a hotspot user on the loopback
// router; the pages and dialogs in both themes and at the grid's widths.
Item {
    id: root
    width: 1100
    height: 760

    AppThemeScope {
        id: scope
        width: 1100
        height: 760
        darkMode: false
        StackView {
            id: stack
            anchors.fill: parent
            initialItem: generateScreen
        }
        GenerateScreen { id: generateScreen }
    }

    SignalSpy { id: generateNotices; signalName: "noticeShown" }
    SignalSpy { id: connectionNotices; signalName: "noticeShown" }

    TestCase {
        name: "Generate"
        when: windowShown

        readonly property Item generatePage: generateScreen

        function initTestCase() {
            AppNavigation.stack = stack
            generateNotices.target = generatePage.controller
        }

        function find(item, name) {
            if (!item)
                return null
            if (item.objectName === name)
                return item
            const kids = item.children || []
            for (let i = 0; i < kids.length; ++i) {
                const found = find(kids[i], name)
                if (found)
                    return found
            }
            if (item.contentItem && item.contentItem !== item) {
                const inContent = find(item.contentItem, name)
                if (inContent)
                    return inContent
            }
            // A dialog's buttons are in its footer.
            if (item.footer)
                return find(item.footer, name)
            return null
        }
        function findAll(item, name, out) {
            if (!item)
                return out
            if (item.objectName === name)
                out.push(item)
            const kids = item.children || []
            for (let i = 0; i < kids.length; ++i)
                findAll(kids[i], name, out)
            return out
        }
        function shoot(item, name) {
            scope.darkMode = false
            wait(250)  // the fields' label animations
            waitForRendering(item)
            verify(screenshots.save(item, name + "-light"))
            scope.darkMode = true
            waitForRendering(item)
            verify(screenshots.save(item, name + "-dark"))
            scope.darkMode = false
        }

        function test_1_empty_state() {
            tryCompare(generatePage.controller, "refreshing", false)
            const empty = find(generatePage, "emptyState")
            verify(empty.visible)
            shoot(scope, "generate-empty")
        }

        function test_2_dialog_checks_then_adds_a_connection() {
            mouseClick(find(generatePage, "addButton"))
            const dialog = generatePage.connectionDialog
            tryCompare(dialog, "opened", true)
            compare(dialog.title, "Add MikroTik Connection")
            compare(dialog.portField.text, "8728")
            compare(dialog.modeChoice.mode, "usernamePassword")
            // A check fails as a notice and the dialog stays.
            dialog.portField.text = "65536"
            dialog.nameField.text = "Lobby router"
            dialog.addressField.text = testEnv.routerHost()
            dialog.usernameField.text = "admin"
            dialog.passwordField.text = "secret"
            mouseClick(dialog.saveButton)
            compare(generateNotices.count, 1)
            compare(generateNotices.signalArguments[0][0], "Enter a valid API port")
            verify(dialog.opened)
            dialog.portField.text = String(testEnv.routerPort())
            mouseClick(find(dialog.modeChoice, "segment_username"))
            compare(dialog.modeChoice.mode, "username")
            // The password shows on the toggle.
            compare(dialog.passwordField.echoMode, TextInput.Password)
            mouseClick(find(dialog.passwordField, "passwordToggle"))
            compare(dialog.passwordField.echoMode, TextInput.Normal)
            shoot(scope, "generate-connection-dialog")
            mouseClick(dialog.saveButton)
            tryCompare(dialog, "visible", false)
            compare(generateNotices.signalArguments[generateNotices.count - 1][0], "Connection added")
            tryCompare(generatePage.controller, "connectionCount", 1)
            compare(generatePage.controller.configuredCount, 1)
            tryVerify(() => findAll(generatePage, "connectionCard", []).length === 1)
        }

        function test_3_dismissed_delete_deletes_nothing() {
            const card = findAll(generatePage, "connectionCard", [])[0]
            mouseClick(find(card, "deleteButton"))
            const confirm = generatePage.deleteDialog
            tryCompare(confirm, "opened", true)
            compare(confirm.title, "Delete connection")
            shoot(scope, "generate-delete-confirm")
            // A tap outside dismisses it.
            mouseClick(scope, 5, 5)
            tryCompare(confirm, "visible", false)
            wait(100)
            compare(generatePage.controller.connectionCount, 1)
            shoot(scope, "generate-cards")
        }

        function test_4_a_tap_on_a_tile_makes_a_voucher_on_the_router() {
            const connectionId = AppProvider.connections[0].connectionId
            testEnv.seedButton(connectionId, 20, 90, 60, "default", 0)
            testEnv.seedButton(connectionId, 50, 24 * 60, 3 * 24 * 60, "  ", 1)
            testEnv.seedButton(connectionId, 12.5, 100 * 60, 0, "Gold", 2)
            testEnv.seedButton(connectionId, 5, 30, 30, "default", 3)
            testEnv.seedButton(connectionId, 100, 7 * 24 * 60, 7 * 24 * 60, "default", 4)
            testEnv.reload()
            const card = findAll(generatePage, "connectionCard", [])[0]
            mouseClick(card, 40, card.height / 2)
            tryCompare(stack, "depth", 2)
            const page = stack.currentItem
            connectionNotices.target = page.controller
            tryCompare(page.controller, "bound", true)
            tryCompare(page.controller, "online", true)
            compare(find(page, "statusText").text, "Online")
            compare(page.title, "Lobby router")
            tryCompare(page.controller.buttons, "count", 5)
            tryVerify(() => findAll(page, "voucherTile", []).length === 5)
            const tiles = findAll(page, "voucherTile", [])
            compare(find(tiles[0], "tileAmount").text, "P20")
            compare(find(tiles[0], "tileValidity").text, "01:30")
            compare(find(tiles[0], "tileExpiry").text, "EXP 01:00")
            compare(find(tiles[1], "tileProfile").text, "default")
            compare(find(tiles[2], "tileAmount").text, "P13")
            compare(find(tiles[2], "tileValidity").text, "100:00")

            // The grid's columns at its widths.
            for (const w of [560, 760, 1100]) {
                scope.width = w
                waitForRendering(scope)
                compare(page.grid.columns, VoucherRules.columnsForWidth(page.grid.width))
                shoot(scope, "generate-connection-" + w)
            }
            scope.width = 1100

            mouseClick(tiles[0])
            tryCompare(page.voucherDialog, "opened", true, 10000)
            verify(!page.progressDialog.visible)
            const code = page.controller.voucherCode
            verify(code.length > 0)
            const users = testEnv.routerUsers()
            compare(users.length, 1)
            compare(users[0].name, code)
            compare(users[0].comment, "60m,20,0,voucher")
            compare(find(page.voucherDialog, "voucherCode").text, code)
            shoot(scope, "generate-voucher-dialog")
            mouseClick(find(page.voucherDialog, "copyButton"))
            compare(testEnv.copied()[testEnv.copied().length - 1], code)
            compare(connectionNotices.signalArguments[connectionNotices.count - 1][0], "Voucher code copied")
            verify(page.voucherDialog.opened)
            mouseClick(find(page.voucherDialog, "doneButton"))
            tryCompare(page.voucherDialog, "visible", false)
        }

        // The wait box shows its spinner on every tap, not only on the first.
        function test_4b_the_wait_box_spins_on_every_tap() {
            const page = stack.currentItem
            const tiles = findAll(page, "voucherTile", [])
            testEnv.setRouterReplyDelay(700)
            for (let tap = 0; tap < 3; ++tap) {
                tryCompare(page.controller, "tilesEnabled", true)
                mouseClick(tiles[3])
                tryCompare(page.progressDialog, "opened", true)
                const spinner = page.progressDialog.contentItem
                compare(spinner.objectName, "progressSpinner")
                verify(spinner.running)
                // The ring itself, faded in.
                tryCompare(spinner.contentItem, "opacity", 1)
                verify(spinner.contentItem.visible)
                tryCompare(page.voucherDialog, "opened", true, 10000)
                verify(!page.progressDialog.visible)
                mouseClick(find(page.voucherDialog, "doneButton"))
                tryCompare(page.voucherDialog, "visible", false)
            }
            testEnv.setRouterReplyDelay(0)
        }

        // A double (or triple) tap: the second and third taps land outside the dialog that the
        // first one opened. The dialog stays, with the one voucher the router made; after its first
        // half second a tap outside dismisses it as before.
        function test_4c_a_double_tap_keeps_the_voucher_shown() {
            const page = stack.currentItem
            const tiles = findAll(page, "voucherTile", [])
            testEnv.setRouterReplyDelay(0)
            tryCompare(page.controller, "tilesEnabled", true)
            const before = testEnv.routerUsers().length
            // Half a second, held here for as long as the test needs: a loaded machine must not
            // let it run out between two of the test's taps.
            compare(page.voucherDismissGuard.interval, 500)
            page.voucherDismissGuard.interval = 600000
            // The first tile lies left of the centred dialog: where the next taps land.
            const spot = tiles[0].mapToItem(scope, 20, tiles[0].height / 2)
            mouseClick(scope, spot.x, spot.y)
            tryCompare(page.voucherDialog, "visible", true, 10000)
            verify(page.voucherDismissGuard.running)
            // One tap while it opens, one once it is open.
            mouseClick(scope, spot.x, spot.y)
            tryCompare(page.voucherDialog, "opened", true)
            mouseClick(scope, spot.x, spot.y)
            verify(page.voucherDialog.opened)
            const users = testEnv.routerUsers()
            compare(users.length, before + 1)
            compare(users[users.length - 1].name, page.controller.voucherCode)
            // The half second is over.
            page.voucherDismissGuard.stop()
            page.voucherDismissGuard.interval = 500
            mouseClick(scope, spot.x, spot.y)
            tryCompare(page.voucherDialog, "visible", false)
            compare(testEnv.routerUsers().length, before + 1)
        }

        function test_5_the_actions_push_the_settings_and_profiles_pages() {
            const page = stack.currentItem
            mouseClick(find(page, "settingsAction"))
            tryCompare(stack, "depth", 3)
            compare(stack.currentItem.title, "Connection Settings")
            tryCompare(stack, "busy", false)
            AppNavigation.pop()
            tryCompare(stack, "busy", false)
            compare(stack.depth, 2)
            mouseClick(find(page, "profilesAction"))
            tryCompare(stack, "depth", 3)
            tryCompare(stack, "busy", false)
            AppNavigation.pop()
            tryCompare(stack, "busy", false)
            AppNavigation.pop()
            tryCompare(stack, "busy", false)
            compare(stack.depth, 1)
        }
    }
}
