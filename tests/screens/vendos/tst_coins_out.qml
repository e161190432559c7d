import QtQuick
import QtQuick.Controls
import QtTest
import Pennawick

// The coin-out records page on seeded records: the cards in both themes, Execute with its
// confirmation and result, and the empty state.
Item {
    id: root
    width: 1400
    height: 900

    Component {
        id: scopeComponent
        AppThemeScope {
            property alias stack: stack
            width: 800
            height: 860
            StackView {
                id: stack
                anchors.fill: parent
                initialItem: Item {}
            }
        }
    }

    Component { id: pageComponent; VendoCoinsOutRecordsScreen {} }

    TestCase {
        name: "CoinsOut"
        when: windowShown

        property var lobbyId
        property var emptyId
        property var manyId

        function initTestCase() {
            lobbyId = testEnv.seedVendo("Lobby", "LOBBY", "10")
            emptyId = testEnv.seedVendo("Kiosk", "KIOSK", "")
            const day = 24 * 3600 * 1000
            const now = new Date()
            const first = new Date(now.getTime() - 10 * day)
            const second = new Date(now.getTime() - 3 * day)
            testEnv.seedCoinsOut(lobbyId, 1234.5, 80, first)
            testEnv.seedCoinsOut(lobbyId, 25, 1, second, first)
            testEnv.seedSale(lobbyId, 15, new Date(now.getTime() - 60000))
            manyId = testEnv.seedVendo("Annex", "ANNEX", "")
            for (let i = 0; i < 25; ++i)
                testEnv.seedCoinsOut(manyId, i, i, new Date(now.getTime() - (i + 1) * day))
            testEnv.reload()
        }

        function vendo(id) {
            const list = AppProvider.vendos
            for (let i = 0; i < list.length; ++i)
                if (list[i].vendoId === id)
                    return list[i]
            return null
        }

        function open(dark, id, height) {
            const scope = createTemporaryObject(scopeComponent, root, { darkMode: dark, height: height || 860 })
            AppNavigation.stack = scope.stack
            const page = AppNavigation.push(
                pageComponent, { vendo: vendo(id) })
            verify(page)
            tryCompare(page.controller, "loading", false, 5000)
            tryCompare(scope.stack, "busy", false)
            return { scope: scope, page: page }
        }

        function test_1_records_in_both_themes() {
            for (const dark of [false, true]) {
                const shown = open(dark, lobbyId)
                compare(shown.page.controller.records.count, 2)
                compare(findChild(shown.page, "recordCount").text, "2")
                const newest = shown.page.list.itemAtIndex(0)
                compare(findChild(newest, "amountText").text, "P25.00")
                compare(findChild(newest, "summaryFirst").text, "1 transaction")
                const oldest = shown.page.list.itemAtIndex(1)
                compare(findChild(oldest, "fromText").text, "From: Beginning")
                waitForRendering(shown.scope)
                verify(screenshots.save(shown.scope, "coins-out-" + (dark ? "dark" : "light")))
                shown.scope.visible = false
            }
        }

        function test_2_execute_records_on_top() {
            const shown = open(false, lobbyId)
            mouseClick(findChild(shown.page, "executeButton"))
            const confirm = shown.page.confirmDialog
            tryCompare(confirm, "opened", true)
            mouseClick(findChild(confirm, "confirmExecute"))
            const result = shown.page.resultDialog
            tryCompare(result, "opened", true, 5000)
            compare(shown.page.controller.records.count, 3)
            compare(findChild(shown.page.list.itemAtIndex(0), "amountText").text, "P15.00")
            waitForRendering(shown.scope)
            verify(screenshots.save(root, "coins-out-result-light"))
            mouseClick(findChild(result, "doneButton"))
            tryCompare(result, "visible", false)
        }

        // A first page that fits the window leaves "Load more records" to be pressed: rows that
        // arrive are no scroll of the operator's.
        function test_4_load_more_records_shows_and_loads() {
            const shown = open(false, manyId, 3000)
            const page = shown.page
            compare(page.controller.records.count, 20)
            verify(page.controller.hasMore)
            verify(page.list.contentHeight <= page.list.height, "the first page fits")
            wait(300)
            compare(page.controller.records.count, 20)
            const more = findChild(page.list.footerItem, "loadMoreButton")
            verify(more.visible)
            waitForRendering(shown.scope)
            verify(screenshots.save(shown.scope, "coins-out-load-more-light"))
            mouseClick(more)
            tryCompare(page.controller.records, "count", 25)
            verify(!page.controller.hasMore)
            verify(!more.visible)
        }

        // Scrolling to within 360 px of the end loads the next page without the button.
        function test_5_scrolling_to_the_end_loads_the_next_page() {
            const shown = open(false, manyId)
            const page = shown.page
            compare(page.controller.records.count, 20)
            for (let i = 0; i < 80 && page.controller.records.count === 20; ++i) {
                mouseWheel(page.list, page.list.width / 2, page.list.height / 2, 0, -360)
                wait(20)
            }
            tryCompare(page.controller.records, "count", 25)
        }

        // Scrolled to the end of every record, the last card stands clear above the floating
        // "Execute".
        function test_5b_the_last_record_stands_clear_of_the_execute_button() {
            const shown = open(false, manyId)
            const page = shown.page
            const list = page.list
            const toEnd = () => {
                list.contentY = list.originY + list.contentHeight + list.bottomMargin - list.height
                waitForRendering(shown.scope)
            }
            if (page.controller.hasMore)
                page.controller.loadMore()
            tryCompare(page.controller.records, "count", 25)
            tryCompare(page.controller, "loadingMore", false)
            toEnd()
            const last = list.itemAtIndex(list.count - 1)
            verify(last !== null)
            const button = findChild(page, "executeButton")
            const buttonTop = button.mapToItem(page, 0, button.topInset).y
            const lastBottom = last.mapToItem(page, 0, last.height).y
            verify(lastBottom <= buttonTop, "the last record ends at " + lastBottom + ", under the button at " + buttonTop)
            verify(screenshots.save(shown.scope, "coins-out-end-of-list-light"))
        }

        function test_3_empty_vendo() {
            const shown = open(true, emptyId)
            verify(findChild(shown.page, "emptyCard").visible)
            waitForRendering(shown.scope)
            verify(screenshots.save(shown.scope, "coins-out-empty-dark"))
        }
    }
}
