import QtQuick
import QtQuick.Controls
import QtTest
import Pennawick

// The Script page: both tabs, copy and download of the login script, the voucher-type list, the
// add dialog through the vendo picker, a store failure kept in the dialog, the script dialog and
// delete with its confirmation; both themes and the narrow layout.
Item {
    id: root
    width: 1000
    height: 760

    AppThemeScope {
        id: scope
        anchors.fill: parent
        darkMode: false
        ScriptScreen { id: page; anchors.fill: parent }
    }

    TestCase {
        name: "ScriptScreen"
        when: windowShown

        property var notices: []

        function initTestCase() {
            testEnv.seedVendo("Canteen", "CNT01", "20")
            testEnv.seedVendo("Shop", "ABC12", "10")
            page.controller.noticeShown.connect((text, variant) => notices.push(text))
        }

        function child(parent, name) {
            const item = findChild(parent, name)
            verify(item !== null, name)
            return item
        }
        // Notices sit over the bottom right corner for their 3 seconds.
        function noticesGone() {
            tryVerify(() => {
                const shown = Overlay.overlay.children
                for (let i = 0; i < shown.length; ++i)
                    if (shown[i].objectName === "appNotification")
                        return false
                return true
            }, 6000)
        }
        function shoot(name) {
            wait(300)  // the fields' label animations
            waitForRendering(root)
            verify(screenshots.save(root, name))
        }
        function tiles() {
            const out = []
            const list = page.voucherView
            for (let i = 0; i < list.count; ++i) {
                const item = list.itemAtIndex(i)
                if (item)
                    out.push(item)
            }
            return out
        }

        function test_1_login_script_tab() {
            tryCompare(page.controller, "loginScriptLoading", false, 10000)
            tryCompare(page.controller, "voucherTabLoading", false, 10000)
            const text = child(page.loginView, "loginScriptText")
            verify(text.text.indexOf("Pennawick voucher login script") >= 0)
            compare(text.text, page.controller.loginScript)
            shoot("scripts-login-light")
            scope.darkMode = true
            shoot("scripts-login-dark")
            scope.darkMode = false

            mouseClick(child(page.loginView, "copyButton"))
            compare(testEnv.copied()[testEnv.copied().length - 1], page.controller.loginScript)
            compare(notices[notices.length - 1], "Script copied to clipboard.")

            mouseClick(child(page.loginView, "downloadButton"))
            const path = testEnv.downloadsFolder() + "/login-script.txt"
            compare(notices[notices.length - 1], "Script saved to: " + path)
            compare(testEnv.readFile(path), page.controller.loginScript)
        }

        function test_2_voucher_tab_empty_and_narrow() {
            mouseClick(child(page.tabs, "pennawickTab"))
            compare(page.tabs.currentIndex, 1)
            // The selected tab's pill and each tab's shade stay inside the frame's rounded corners:
            // inset from its edges and rounded at least as much as the frame less the inset.
            const frame = child(page, "tabFrame")
            const inset = page.tabs.x
            const pill = child(page.tabs, "tabHighlight")
            tryVerify(() => pill.width > 0)
            wait(300)  // the pill's move
            const pillAt = pill.mapToItem(frame, 0, 0)
            const where = JSON.stringify(pillAt) + " " + pill.width + "x" + pill.height + " in " + frame.width + "x" + frame.height
            verify(pillAt.x >= inset - 0.5 && pillAt.y >= inset - 0.5, where)
            verify(pillAt.x + pill.width <= frame.width - inset + 0.5, where)
            verify(pillAt.y + pill.height <= frame.height - inset + 0.5, where)
            verify(pill.radius >= frame.radius - inset)
            for (const name of ["scriptTab", "pennawickTab"]) {
                const tab = child(page.tabs, name)
                verify(tab.background.radius >= frame.radius - inset, name)
            }
            verify(child(page.voucherView, "noVoucherTypes").visible)
            shoot("scripts-vouchers-empty-light")
            root.width = 420
            waitForRendering(root)
            verify(page.narrow)
            shoot("scripts-vouchers-empty-narrow-light")
            root.width = 1000
        }

        function test_3_add_through_the_picker() {
            mouseClick(child(page.voucherView, "addVoucherType"))
            const dialog = page.addDialog
            tryCompare(dialog, "opened", true)
            compare(dialog.title, "Add Pennawick")
            compare(child(dialog.contentItem, "vendoText").text, "Search and select vendo")
            child(dialog.contentItem, "amountField").text = "P 20"
            // No vendo yet: the dialog says so and stays open.
            mouseClick(child(dialog.footer, "addCreate"))
            tryCompare(child(dialog.contentItem, "addError"), "text", "Please select a vendo.")
            shoot("scripts-add-dialog-light")

            mouseClick(child(dialog.contentItem, "vendoFieldArea"))
            const picker = page.picker
            tryCompare(picker, "opened", true)
            compare(picker.title, "Select Vendo")
            const list = child(picker.contentItem, "pickerList")
            tryCompare(list, "count", 2)
            child(picker.contentItem, "searchField").text = "abc"
            tryCompare(list, "count", 1)
            child(picker.contentItem, "searchField").text = "none such"
            tryCompare(list, "count", 0)
            verify(child(picker.contentItem, "noVendos").visible)
            child(picker.contentItem, "searchField").text = "10"
            tryCompare(list, "count", 1)
            scope.darkMode = true
            shoot("scripts-picker-dark")
            scope.darkMode = false
            mouseClick(list.itemAtIndex(0))
            tryCompare(picker, "visible", false)
            compare(child(dialog.contentItem, "vendoText").text, "Shop - ABC12 - VLAN 10")
            compare(child(dialog.contentItem, "addError").visible, false)

            child(dialog.contentItem, "validityField").text = "3"
            child(dialog.contentItem, "unitBox").currentIndex = 1
            mouseClick(child(dialog.footer, "addCreate"))
            tryCompare(dialog, "visible", false, 10000)
            compare(notices[notices.length - 1], "Voucher type script added.")
            tryCompare(page.voucherView, "count", 1)
            const tile = tiles()[0]
            compare(tile.title, "P20 - Shop")
            verify(child(tile, "tileSubtitle").text.startsWith("3h - key ABC12 - "))
            shoot("scripts-vouchers-light")
            scope.darkMode = true
            shoot("scripts-vouchers-dark")
            scope.darkMode = false
        }

        function test_4_a_store_failure_stays_in_the_dialog() {
            mouseClick(child(page.voucherView, "addVoucherType"))
            const dialog = page.addDialog
            tryCompare(dialog, "opened", true)
            // The last choice does not carry over to a new dialog.
            compare(child(dialog.contentItem, "vendoText").text, "Search and select vendo")
            mouseClick(child(dialog.contentItem, "vendoFieldArea"))
            tryCompare(page.picker, "opened", true)
            const list = child(page.picker.contentItem, "pickerList")
            tryCompare(list, "count", 2)
            mouseClick(list.itemAtIndex(0))
            tryCompare(page.picker, "visible", false)
            child(dialog.contentItem, "amountField").text = "50"
            testEnv.failStorePaths("voucher_type_scripts")
            mouseClick(child(dialog.footer, "addCreate"))
            const error = child(dialog.contentItem, "addError")
            tryVerify(() => error.text.startsWith("Failed to save voucher type: "), 10000)
            testEnv.failStorePaths("")
            verify(dialog.visible)
            compare(child(dialog.contentItem, "amountField").text, "50")
            mouseClick(child(dialog.footer, "addCancel"))
            tryCompare(dialog, "visible", false)
            compare(page.voucherView.count, 1)
        }

        // While its save runs neither a tap outside nor Escape closes it: a failure still shows
        // in it when the save ends.
        function test_4b_a_save_under_way_is_seen_to_its_end() {
            mouseClick(child(page.voucherView, "addVoucherType"))
            const dialog = page.addDialog
            tryCompare(dialog, "opened", true)
            mouseClick(child(dialog.contentItem, "vendoFieldArea"))
            tryCompare(page.picker, "opened", true)
            const list = child(page.picker.contentItem, "pickerList")
            tryCompare(list, "count", 2)
            mouseClick(list.itemAtIndex(0))
            tryCompare(page.picker, "visible", false)
            child(dialog.contentItem, "amountField").text = "70"
            testEnv.failStorePaths("voucher_type_scripts")
            testEnv.holdStore()
            mouseClick(child(dialog.footer, "addCreate"))
            tryCompare(page.controller, "saving", true)
            mouseClick(scope, 5, 5)
            keyClick(Qt.Key_Escape)
            verify(dialog.opened)
            testEnv.releaseStore()
            const error = child(dialog.contentItem, "addError")
            tryVerify(() => error.text.startsWith("Failed to save voucher type: "), 10000)
            testEnv.failStorePaths("")
            verify(dialog.opened)
            mouseClick(child(dialog.footer, "addCancel"))
            tryCompare(dialog, "visible", false)
        }

        function test_5_script_dialog_copies() {
            const tile = tiles()[0]
            mouseClick(child(tile, "copyTileButton"))
            const dialog = page.scriptDialog
            tryCompare(dialog, "opened", true)
            compare(dialog.title, "P20 - Shop")
            const stored = child(dialog.contentItem, "storedScript")
            verify(stored.text.indexOf("local iVendoKey \"ABC12\"") >= 0)
            shoot("scripts-stored-light")

            // In a window 900 high the box is 760 by 560 and the dialog no taller than it needs.
            root.height = 900
            tryVerify(() => Overlay.overlay.height === 900)
            const box = child(dialog.contentItem, "scriptBox")
            tryCompare(box, "height", 560)
            compare(box.width, 760)
            tryVerify(() => dialog.height < 560 + 200, 2000, "dialog " + dialog.height + " high")
            shoot("scripts-stored-900-light")
            // Long lines scroll sideways and the script scrolls down, by the wheel too.
            verify(box.contentWidth > box.width)
            verify(box.contentHeight > box.height)
            verify(child(dialog.contentItem, "scriptBoxHorizontal").visible)
            mouseWheel(box, box.width / 2, box.height / 2, 0, -240)
            tryVerify(() => box.contentY > 0)
            mouseWheel(box, box.width / 2, box.height / 2, -240, 0)
            tryVerify(() => box.contentX > 0)
            box.contentX = 0
            box.contentY = 0
            root.height = 760
            mouseClick(child(dialog.footer, "copyStoredScript"))
            compare(testEnv.copied()[testEnv.copied().length - 1], dialog.record.script)
            compare(notices[notices.length - 1], "Script copied to clipboard.")
            verify(dialog.visible)
            noticesGone()
            mouseClick(child(dialog.footer, "closeScript"))
            tryCompare(dialog, "visible", false)
        }

        function test_6_delete_asks_first() {
            const confirm = page.deleteDialog
            page.confirmDelete(tiles()[0].record)
            tryCompare(confirm, "opened", true)
            compare(confirm.title, "Delete voucher type?")
            compare(child(confirm.contentItem, "deleteQuestion").text, "Delete \"P20 - Shop\"?")
            mouseClick(child(confirm.footer, "deleteCancel"))
            tryCompare(confirm, "visible", false)
            compare(page.voucherView.count, 1)

            // Dismissing counts as no.
            page.confirmDelete(tiles()[0].record)
            tryCompare(confirm, "opened", true)
            keyClick(Qt.Key_Escape)
            tryCompare(confirm, "visible", false)
            compare(page.voucherView.count, 1)

            // The tile's menu leads to the same confirmation.
            mouseClick(child(tiles()[0], "tileMenuButton"))
            const menu = child(tiles()[0], "tileMenu")
            tryCompare(menu, "opened", true)
            const item = child(menu.contentItem, "deleteMenuItem")
            compare(item.value, "delete")
            mouseClick(item)
            tryCompare(confirm, "opened", true)
            mouseClick(child(confirm.footer, "deleteConfirm"))
            tryCompare(page.voucherView, "count", 0, 10000)
            compare(notices[notices.length - 1], "Voucher type deleted.")
        }

        // The picker's list follows the mouse wheel, though it opens over the add dialog.
        function test_7_the_picker_scrolls_by_the_wheel() {
            for (let i = 0; i < 30; ++i)
                testEnv.seedVendo("Stall " + String(i).padStart(2, "0"), "ST" + String(i).padStart(3, "0"), "")
            page.controller.openAddDialog()
            const dialog = page.addDialog
            tryCompare(dialog, "opened", true)
            verify(dialog.modal)
            mouseClick(child(dialog.contentItem, "vendoFieldArea"))
            const picker = page.picker
            tryCompare(picker, "opened", true)
            const list = child(picker.contentItem, "pickerList")
            tryCompare(list, "count", 32)
            compare(list.contentY, list.originY)
            mouseWheel(list, list.width / 2, list.height / 2, 0, -240)
            tryVerify(() => list.contentY > list.originY, 2000, "the list stays at the top")
            // Cancel leaves the add dialog open and modal again.
            mouseClick(child(picker.footer, "pickerCancel"))
            tryCompare(picker, "visible", false)
            verify(dialog.visible)
            verify(dialog.modal)
            mouseClick(child(dialog.footer, "addCancel"))
            tryCompare(dialog, "visible", false)
        }

        // A new search shows its results from the top, not at the scroll position of the last one.
        function test_8_a_new_search_starts_at_the_top() {
            page.controller.openAddDialog()
            const dialog = page.addDialog
            tryCompare(dialog, "opened", true)
            mouseClick(child(dialog.contentItem, "vendoFieldArea"))
            const picker = page.picker
            tryCompare(picker, "opened", true)
            const list = child(picker.contentItem, "pickerList")
            tryCompare(list, "count", 32)
            list.positionViewAtEnd()
            verify(list.contentY > list.originY)
            // Stall 10 to 19.
            child(picker.contentItem, "searchField").text = "Stall 1"
            tryCompare(list, "count", 10)
            verify(list.contentHeight > list.height, "the results fit: nothing to scroll")
            compare(list.contentY, list.originY, "the new results open where the old ones were scrolled to")
            compare(list.indexAt(list.width / 2, list.contentY + 1), 0)
            mouseClick(child(picker.footer, "pickerCancel"))
            tryCompare(picker, "visible", false)
            mouseClick(child(dialog.footer, "addCancel"))
            tryCompare(dialog, "visible", false)
        }
    }
}
