import QtQuick
import QtQuick.Controls
import QtTest
import Pennawick

// A vendo's details on seeded sales: the figures, the transaction cards, the key dialog with copy,
// the confirmations, and the coin-out records page it opens.
Item {
    id: root
    width: 1400
    height: 900

    Component {
        id: scopeComponent
        AppThemeScope {
            property alias stack: stack
            width: 900
            height: 860
            StackView {
                id: stack
                anchors.fill: parent
                initialItem: Item {}
            }
        }
    }

    Component { id: pageComponent; VendoDetailsScreen {} }

    TestCase {
        name: "VendoDetails"
        when: windowShown

        property var vendoId
        property int seeded: 0

        function initTestCase() {
            vendoId = testEnv.seedVendo("Lobby", "LOBBY", "10")
            const now = new Date()
            for (let i = 0; i < 30; ++i) {
                const at = new Date(now.getTime() - i * 60000)
                if (at.getDate() !== now.getDate())
                    break
                testEnv.seedSaleWithCode(vendoId, 5 + (i % 3), at, i === 2 ? "" : "CODE" + i)
                ++seeded
            }
            testEnv.reload()
        }

        function vendo() {
            const list = AppProvider.vendos
            for (let i = 0; i < list.length; ++i)
                if (list[i].vendoId === vendoId)
                    return list[i]
            return null
        }

        function cleanup() { testEnv.resetClock() }

        function open(dark, height) {
            const scope = createTemporaryObject(scopeComponent, root, { darkMode: dark, height: height || 860 })
            AppNavigation.stack = scope.stack
            const page = AppNavigation.push(pageComponent,
                                            { vendo: vendo() })
            verify(page)
            tryCompare(page.controller, "loading", false, 5000)
            tryCompare(scope.stack, "busy", false)
            return { scope: scope, page: page }
        }

        function test_1_figures_and_cards_in_both_themes() {
            for (const dark of [false, true]) {
                const shown = open(dark)
                const page = shown.page
                compare(findChild(page, "title").text, "Lobby")
                compare(findChild(page, "countText").text, seeded + " tx")
                compare(page.controller.transactions.count, Math.min(25, seeded))
                const first = page.list.itemAtIndex(0)
                verify(first)
                compare(findChild(first, "amountText").text.indexOf("P"), 0)
                const third = page.list.itemAtIndex(2)
                if (third)
                    compare(findChild(third, "voucherText").text, "(No voucher code)")
                waitForRendering(shown.scope)
                verify(screenshots.save(shown.scope, "vendo-details-" + (dark ? "dark" : "light")))
                shown.scope.visible = false
            }
        }

        // A first page that fits the window leaves "Load more transactions" to be pressed: rows
        // that arrive are no scroll of the operator's. Scrolling near the end loads the next page.
        function test_1b_load_more_transactions() {
            if (seeded <= 25)
                skip("too close to midnight for a second page of today's sales")
            let shown = open(false, 3200)
            let page = shown.page
            compare(page.controller.transactions.count, 25)
            verify(page.controller.hasMore)
            verify(page.list.contentHeight <= page.list.height, "the first page fits")
            wait(300)
            compare(page.controller.transactions.count, 25)
            const more = findChild(page.list.footerItem, "loadMoreButton")
            verify(more.visible)
            waitForRendering(shown.scope)
            verify(screenshots.save(shown.scope, "vendo-details-load-more-light"))
            mouseClick(more)
            tryCompare(page.controller.transactions, "count", seeded)
            verify(!more.visible)
            shown.scope.visible = false

            shown = open(false)
            page = shown.page
            compare(page.controller.transactions.count, 25)
            for (let i = 0; i < 80 && page.controller.transactions.count === 25; ++i) {
                mouseWheel(page.list, page.list.width / 2, page.list.height / 2, 0, -360)
                wait(20)
            }
            tryCompare(page.controller.transactions, "count", seeded)
        }

        function test_2_key_dialog_copies_the_key() {
            const shown = open(false)
            mouseClick(findChild(shown.page, "keyButton"))
            const dialog = shown.page.keyDialog
            tryCompare(dialog, "opened", true)
            compare(findChild(dialog, "keyText").text, "LOBBY")
            waitForRendering(shown.scope)
            verify(screenshots.save(root, "vendo-details-key-light"))
            mouseClick(findChild(dialog, "copyKeyButton"))
            compare(testEnv.copied()[testEnv.copied().length - 1], "LOBBY")
            dialog.close()
        }

        function iso(d) {
            return d.getFullYear() + "-" + String(d.getMonth() + 1).padStart(2, "0") + "-"
                    + String(d.getDate()).padStart(2, "0")
        }

        function test_3_the_range_is_picked_on_a_calendar_within_the_bounds() {
            const shown = open(true)
            const page = shown.page
            mouseClick(findChild(page, "rangeButton"))
            const picker = page.rangePicker
            tryCompare(picker, "opened", true)
            const today = new Date()
            const first = new Date(today.getFullYear(), today.getMonth(), 1)
            // It opens on the range shown: today, in this month.
            compare(picker.pickStart, iso(today))
            compare(picker.pickEnd, iso(today))
            compare(findChild(picker, "shownMonth").text, Qt.locale("en_US").standaloneMonthName(today.getMonth(), Locale.LongFormat) + " " + today.getFullYear())
            waitForRendering(shown.scope)
            verify(screenshots.save(root, "vendo-details-range-dark"))
            // Two taps: the first of the month, then today.
            mouseClick(findChild(picker.grid, "day_" + iso(first)))
            compare(picker.pickEnd, "")
            mouseClick(findChild(picker.grid, "day_" + iso(today)))
            compare(findChild(picker, "pickedText").text.indexOf(" - ") > 0, true)
            mouseClick(findChild(picker, "pickerOk"))
            tryCompare(picker, "visible", false)
            compare(page.controller.rangeStartDay, iso(first))
            compare(page.controller.rangeEndDay, iso(today))
            tryCompare(page.controller, "loading", false, 5000)
            compare(findChild(page, "countText").text, seeded + " tx")

            // The bounds: 1 January of the year before last to 1 January of next year.
            picker.openOn(page.controller.rangeStartDay, page.controller.rangeEndDay)
            tryCompare(picker, "opened", true)
            picker.shownYear = today.getFullYear() - 2
            picker.shownMonth = 1
            verify(!findChild(picker, "previousMonth").enabled)
            verify(findChild(picker.grid, "day_" + (today.getFullYear() - 2) + "-01-01").enabled)
            picker.shownYear = today.getFullYear() + 1
            verify(!findChild(picker, "nextMonth").enabled)
            verify(findChild(picker.grid, "day_" + (today.getFullYear() + 1) + "-01-01").enabled)
            verify(!findChild(picker.grid, "day_" + (today.getFullYear() + 1) + "-01-02").enabled)
            // Cancel keeps the range.
            mouseClick(findChild(picker.grid, "day_" + (today.getFullYear() + 1) + "-01-01"))
            mouseClick(findChild(picker, "pickerCancel"))
            tryCompare(picker, "visible", false)
            compare(page.controller.rangeStartDay, iso(first))
        }

        // A page left open over New Year: the picker's bounds come from the program's clock when
        // it opens.
        function test_3b_the_range_picker_takes_its_bounds_when_it_opens() {
            const page = open(false).page
            const year = new Date().getFullYear() + 1
            testEnv.moveClockTo(new Date(year, 0, 1, 0, 30))
            mouseClick(findChild(page, "rangeButton"))
            const picker = page.rangePicker
            tryCompare(picker, "opened", true)
            compare(picker.firstDay, (year - 2) + "-01-01")
            compare(picker.lastDay, (year + 1) + "-01-01")
            mouseClick(findChild(picker, "pickerCancel"))
            tryCompare(picker, "visible", false)
        }

        function test_4_coins_out_page_from_the_menu() {
            const shown = open(false)
            mouseClick(findChild(shown.page, "menuButton"))
            const item = findChild(shown.page, "coinsOutItem")
            tryCompare(findChild(shown.page, "pageMenu"), "opened", true)
            mouseClick(item)
            tryCompare(shown.scope.stack, "depth", 3)
            compare(shown.scope.stack.currentItem.objectName, "vendoCoinsOutRecordsScreen")
        }

        // While its save runs the edit dialog stays open whatever is pressed; the save's outcome
        // shows when it ends.
        function test_5_an_edit_under_way_is_seen_to_its_end() {
            const shown = open(false)
            mouseClick(findChild(shown.page, "menuButton"))
            tryCompare(findChild(shown.page, "pageMenu"), "opened", true)
            mouseClick(findChild(shown.page, "editItem"))
            const dialog = shown.page.editDialog
            tryCompare(dialog, "opened", true)
            findChild(dialog, "nameField").text = "Lobby East"
            testEnv.holdStore()
            mouseClick(findChild(dialog, "saveEdit"))
            tryCompare(shown.page.controller, "editSaving", true)
            mouseClick(findChild(dialog, "cancelEdit"))
            mouseClick(root, 5, 5)
            keyClick(Qt.Key_Escape)
            verify(dialog.opened)
            testEnv.releaseStore()
            tryCompare(dialog, "visible", false, 5000)
            tryVerify(() => shown.page.controller.vendo.name === "Lobby East", 5000)
        }
    }
}
