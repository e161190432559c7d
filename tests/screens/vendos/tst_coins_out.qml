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
            testEnv.reload()
        }

        function vendo(id) {
            const list = AppProvider.vendos
            for (let i = 0; i < list.length; ++i)
                if (list[i].vendoId === id)
                    return list[i]
            return null
        }

        function open(dark, id) {
            const scope = createTemporaryObject(scopeComponent, root, { darkMode: dark })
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

        function test_3_empty_vendo() {
            const shown = open(true, emptyId)
            verify(findChild(shown.page, "emptyCard").visible)
            waitForRendering(shown.scope)
            verify(screenshots.save(shown.scope, "coins-out-empty-dark"))
        }
    }
}
