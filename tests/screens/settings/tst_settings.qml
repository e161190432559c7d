import QtQuick
import QtQuick.Controls
import QtTest
import Pennawick

// The settings page of a bound connection: the form as stored, the voucher button list with its
// palette colours, and the button dialog with its in-dialog checks; both themes.
Item {
    id: root
    width: 900
    height: 1000

    property Item page: null

    AppThemeScope {
        id: scope
        anchors.fill: parent
        darkMode: false
        StackView {
            id: stack
            anchors.fill: parent
        }
    }

    Component {
        id: settingsPage
        SettingsScreen {}
    }

    TestCase {
        name: "Settings"
        when: windowShown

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

        function initTestCase() {
            AppNavigation.stack = stack
        }

        function test_0_without_a_connection() {
            const p = AppNavigation.push(settingsPage, {})
            tryCompare(stack, "busy", false)
            verify(find(p, "noConnection").visible)
            compare(find(p, "noConnection").text, "Select a MikroTik connection first.")
            AppNavigation.pop()
            stack.clear()
        }

        function test_1_the_form_and_the_buttons() {
            const id = testEnv.seedConnection("Lobby router")
            testEnv.seedButton(id, 20, 90, 60, "default", 0)
            testEnv.seedButton(id, 50, 24 * 60, 3 * 24 * 60, "Gold", -1)
            testEnv.seedButton(id, 12.5, 100 * 60, 0, "default", 9)
            testEnv.reload()
            root.page = stack.push(settingsPage, {})
            tryCompare(stack, "busy", false)
            const p = root.page
            verify(p.controller.hasConnection)
            compare(p.addressField.text, testEnv.routerHost())
            compare(p.portField.text, String(testEnv.routerPort()))
            compare(p.usernameField.text, "admin")
            compare(p.codeLengthField.text, "5")
            compare(p.modeChoice.mode, "usernamePassword")
            compare(find(p, "statusText").text, "Not connected")
            tryVerify(() => findAll(p, "buttonCard", []).length === 3)
            const cards = findAll(p, "buttonCard", [])
            // Sorted by order: -1, 0, 9; each swatch takes the palette entry of its order modulo 8.
            compare(find(cards[0], "swatch").startColor, VoucherRules.paletteStart(7))
            compare(find(cards[1], "swatch").startColor, VoucherRules.paletteStart(0))
            compare(find(cards[2], "swatch").startColor, VoucherRules.paletteStart(1))
            compare(find(cards[0], "buttonAmount").text, "PHP 50")
            compare(find(cards[0], "buttonExpiry").text, "Expiry 72:00 - Profile Gold")
            compare(find(cards[2], "buttonAmount").text, "PHP 13")
            compare(find(cards[2], "buttonValidity").text, "Validity 100:00")
            shoot(scope, "settings-page")
            const view = find(p, "settingsView")
            view.contentY = view.contentHeight - view.height
            shoot(scope, "settings-page-buttons")
            view.contentY = 0
        }

        function test_2_test_button_connects() {
            const p = root.page
            const spy = createTemporaryObject(signalSpy, root, { target: p.controller, signalName: "noticeShown" })
            mouseClick(find(p, "testButton"))
            tryCompare(spy, "count", 2, 10000)
            compare(spy.signalArguments[1][0], "MikroTik connection successful")
            compare(find(p, "statusText").text, "Connected - 1 profile(s) loaded")
        }

        function test_3_the_button_dialog_checks_inside() {
            const p = root.page
            const view = find(p, "settingsView")
            view.contentY = view.contentHeight - view.height
            waitForRendering(p)
            mouseClick(find(p, "addButtonCard"))
            const dialog = p.buttonDialog
            tryCompare(dialog, "opened", true)
            compare(dialog.title, "Add Voucher Button")
            compare(dialog.orderField.text, "3")
            compare(dialog.saveButton.text, "Add")
            dialog.amountField.text = "0.5"
            mouseClick(dialog.saveButton)
            compare(find(dialog, "dialogError").text, "Amount must be at least PHP 1")
            shoot(scope, "settings-button-dialog")
            dialog.amountField.text = "30"
            dialog.validityGroup.hours = "2"
            // While it saves, neither Escape nor a tap outside dismisses it.
            testEnv.holdStore()
            mouseClick(dialog.saveButton)
            tryCompare(dialog.form, "saving", true)
            keyClick(Qt.Key_Escape)
            mouseClick(root, 5, 5)
            wait(50)
            verify(dialog.opened)
            testEnv.releaseStore()
            tryCompare(dialog, "visible", false)
            tryVerify(() => findAll(p, "buttonCard", []).length === 4)
        }

        function test_4_delete_asks_first() {
            const p = root.page
            const view = find(p, "settingsView")
            const cards = findAll(p, "buttonCard", [])
            view.contentY = cards[0].mapToItem(view.contentItem, 0, 0).y - 100
            waitForRendering(p)
            const del = find(cards[0], "deleteButton")
            verify(del !== null)
            mouseClick(del)
            compare(p.pendingDeleteId, cards[0].buttonId)
            tryCompare(p.deleteDialog, "opened", true)
            compare(p.deleteDialog.title, "Delete voucher button")
            mouseClick(find(p.deleteDialog, "confirmDelete"))
            tryVerify(() => findAll(p, "buttonCard", []).length === 3)
        }
    }

    Component {
        id: signalSpy
        SignalSpy {}
    }
}
