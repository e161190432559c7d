import QtQuick
import QtQuick.Controls
import QtTest
import Pennawick

// The Vendos destination on seeded vendos and sales: tiles with their figures in both themes and
// at both layouts, search, the form with its errors, and the way into a vendo's details.
Item {
    id: root
    width: 1400
    height: 900

    Component {
        id: scopeComponent
        AppThemeScope {
            id: scope
            property alias stack: stack
            width: 1000
            height: 860
            StackView {
                id: stack
                anchors.fill: parent
                initialItem: VendosScreen {}
            }
        }
    }

    SignalSpy { id: loadSpy; signalName: "loadingChanged" }
    SignalSpy { id: noticeSpy; signalName: "noticeShown" }

    TestCase {
        name: "Vendos"
        when: windowShown

        property var lobbyId

        function initTestCase() {
            const now = new Date()
            lobbyId = testEnv.seedVendo("Lobby", "LOBBY", "10")
            const canteen = testEnv.seedVendo("Canteen", "CANTE", "")
            testEnv.seedVendo("Annex", "ANNEX", "20")
            testEnv.seedSale(lobbyId, 25, now)
            testEnv.seedSale(lobbyId, 10.5, now)
            testEnv.seedSale(canteen, 5, now)
            testEnv.reload()
        }

        function open(dark, width) {
            const scope = createTemporaryObject(scopeComponent, root, { darkMode: dark, width: width })
            AppNavigation.stack = scope.stack
            const page = scope.stack.currentItem
            tryCompare(page.controller, "loading", false, 5000)
            return { scope: scope, page: page }
        }

        function tiles(page) { return findChild(page, "tileRepeater") }

        function tileNamed(page, name) {
            const repeater = tiles(page)
            for (let i = 0; i < repeater.count; ++i) {
                const tile = repeater.itemAt(i)
                if (tile && tile.name === name)
                    return tile
            }
            return null
        }

        function test_1_tiles_in_both_themes_and_layouts() {
            for (const dark of [false, true]) {
                for (const width of [1000, 700]) {
                    const shown = open(dark, width)
                    compare(tiles(shown.page).count, 3)
                    const lobby = tileNamed(shown.page, "Lobby")
                    verify(lobby)
                    compare(findChild(lobby, "vlanText").text, "vlan10")
                    compare(findChild(findChild(lobby, "todayRow"), "amount").text, "P35.50")
                    compare(findChild(findChild(lobby, "monthRow"), "amount").text, "P35.50")
                    const canteen = tileNamed(shown.page, "Canteen")
                    verify(!findChild(canteen, "vlanText").visible)
                    // Two columns above 900.
                    const a = tiles(shown.page).itemAt(0), b = tiles(shown.page).itemAt(1)
                    if (width > 900 + 48)
                        compare(a.y, b.y)
                    else
                        verify(b.y > a.y)
                    waitForRendering(shown.scope)
                    verify(screenshots.save(shown.scope, "vendos-" + (dark ? "dark" : "light") + "-" + width))
                    shown.scope.visible = false
                }
            }
        }

        function test_2_search_and_empty_state() {
            const shown = open(false, 1000)
            const search = findChild(shown.page, "searchField")
            search.text = "zzz"
            compare(tiles(shown.page).count, 0)
            verify(findChild(shown.page, "emptyBox").visible)
            search.text = "cante"
            compare(tiles(shown.page).count, 1)
            search.text = "20"
            compare(tiles(shown.page).itemAt(0).name, "Annex")
        }

        function test_3_form_errors_then_create() {
            const shown = open(false, 1000)
            mouseClick(findChild(shown.page, "addVendoButton"))
            const form = shown.page.form
            tryCompare(form, "opened", true)
            mouseClick(findChild(form, "saveForm"))
            compare(findChild(form, "formError").text, "Vendo name is required")
            findChild(form, "nameField").text = "Kiosk"
            findChild(form, "vlanField").text = "10"
            mouseClick(findChild(form, "saveForm"))
            tryCompare(findChild(form, "formError"), "text", "VLAN # already exists.", 5000)
            waitForRendering(shown.scope)
            verify(screenshots.save(root, "vendos-form-error-light"))
            findChild(form, "vlanField").text = "30"
            mouseClick(findChild(form, "saveForm"))
            tryCompare(form, "visible", false, 5000)
            tryCompare(tiles(shown.page), "count", 4, 5000)
        }

        // The form closed with the focus in a field and opened again: once the focus has left
        // them, each empty field shows its label inside it at the field's size, centred.
        function test_3b_the_form_s_labels_rest_inside_empty_fields() {
            const shown = open(false, 1000)
            const addButton = findChild(shown.page, "addVendoButton")
            const form = shown.page.form
            mouseClick(addButton)
            tryCompare(form, "opened", true)
            const vlan = findChild(form, "vlanField")
            mouseClick(vlan)
            verify(vlan.activeFocus)
            mouseClick(findChild(form, "cancelForm"))
            tryCompare(form, "visible", false)
            // Opened again and left at once, while its opening still runs.
            mouseClick(addButton)
            mouseClick(vlan)
            keyClick(Qt.Key_Escape)
            tryCompare(form, "visible", false)
            mouseClick(addButton)
            tryCompare(form, "opened", true)
            mouseClick(findChild(form, "saveForm"))
            compare(findChild(form, "formError").text, "Vendo name is required")
            for (const name of ["nameField", "vlanField"]) {
                const field = findChild(form, name)
                const label = findChild(field, "label")
                verify(!field.activeFocus, name)
                tryCompare(label.font, "pixelSize", field.font.pixelSize, 2000, name)
                tryVerify(() => Math.abs(label.y - (field.height - label.height) / 2) < 0.5, 2000,
                          name + ": the label rests at " + label.y)
            }
            waitForRendering(shown.scope)
            verify(screenshots.save(root, "vendos-form-labels-light"))
            form.close()
            tryCompare(form, "visible", false)
        }

        function test_4_a_tile_opens_the_details_and_closing_reloads() {
            const shown = open(true, 1000)
            const lobby = tileNamed(shown.page, "Lobby")
            mouseClick(findChild(lobby, "openArea"))
            tryCompare(shown.scope.stack, "depth", 2)
            const details = shown.scope.stack.currentItem
            compare(details.objectName, "vendoDetailsScreen")
            tryCompare(details.controller, "loading", false, 5000)
            compare(findChild(details, "totalText").text, "P35.50")
            loadSpy.target = shown.page.controller
            loadSpy.clear()
            AppNavigation.pop()
            tryCompare(shown.scope.stack, "depth", 1)
            // The list and the totals load again.
            tryVerify(() => loadSpy.count >= 2, 5000)
            compare(shown.page.controller.loading, false)
        }

        function test_5_sort_dialog() {
            const shown = open(false, 1000)
            mouseClick(findChild(shown.page, "sortButton"))
            const dialog = shown.page.sortDialog
            tryCompare(dialog, "opened", true)
            // Each radio's ring stands left of its label, not over it.
            for (const name of ["sortByName", "sortByAmount"]) {
                const radio = findChild(dialog, name)
                const ring = radio.indicator
                const label = radio.contentItem.children.length > 0 ? radio.contentItem.children[0] : radio.contentItem
                const labelLeft = label.mapToItem(radio, 0, 0).x + (label.leftPadding || 0)
                verify(ring.x + ring.width <= labelLeft, name + ": ring ends at " + (ring.x + ring.width)
                       + ", label starts at " + labelLeft)
            }
            mouseClick(findChild(dialog, "sortByAmount"))
            mouseClick(findChild(dialog, "ascendingSwitch"))
            waitForRendering(shown.scope)
            verify(screenshots.save(root, "vendos-sort-light"))
            mouseClick(findChild(dialog, "applySort"))
            tryCompare(dialog, "visible", false)
            compare(findChild(shown.page, "sortLabel").text, "Sorted by Amount high-low")
            compare(tiles(shown.page).itemAt(0).name, "Lobby")
        }

        // Neither Cancel, a tap outside nor Escape closes the form while its save runs; the save's
        // outcome is shown when it ends.
        function test_6_a_save_under_way_is_seen_to_its_end() {
            const shown = open(false, 1000)
            const before = tiles(shown.page).count
            noticeSpy.target = shown.page.controller
            noticeSpy.clear()
            mouseClick(findChild(shown.page, "addVendoButton"))
            const form = shown.page.form
            tryCompare(form, "opened", true)
            findChild(form, "nameField").text = "Booth"
            testEnv.holdStore()
            mouseClick(findChild(form, "saveForm"))
            tryCompare(shown.page.controller, "formSaving", true)
            verify(!findChild(form, "cancelForm").enabled)
            mouseClick(findChild(form, "cancelForm"))
            mouseClick(root, 5, 5)
            keyClick(Qt.Key_Escape)
            verify(form.opened)
            waitForRendering(shown.scope)
            verify(screenshots.save(root, "vendos-form-saving-light"))
            testEnv.releaseStore()
            tryCompare(form, "visible", false, 5000)
            tryVerify(() => noticeSpy.count > 0, 5000)
            compare(noticeSpy.signalArguments[0][0], "Vendo added.")
            tryCompare(tiles(shown.page), "count", before + 1, 5000)
        }

        // A vendo read that fails keeps the tiles of the last list and says so; it is tried again
        // on the next load, not answered from a cached empty list.
        // A click on refresh once the page is idle, and the wait until that load has ended: a
        // click while a load runs is not taken (the button is off), and a read still running
        // from an earlier load could answer it.
        function refreshAndWait(page) {
            const button = findChild(page, "refreshButton")
            tryVerify(() => button.enabled && !page.controller.loading, 10000)
            loadSpy.target = page.controller
            loadSpy.clear()
            mouseClick(button)
            tryVerify(() => loadSpy.count >= 2 && !page.controller.loading, 10000)
        }

        function test_7_a_failed_list_read_keeps_the_last_list() {
            const shown = open(false, 1000)
            // Every read of the earlier tests' pages and of this page's first load has ended.
            testEnv.settle()
            const before = tiles(shown.page).count
            verify(before > 0)
            noticeSpy.target = shown.page.controller
            noticeSpy.clear()
            testEnv.failStorePaths("/vendos")
            refreshAndWait(shown.page)
            tryVerify(() => noticeSpy.count > 0, 5000)
            compare(noticeSpy.signalArguments[0][0], "Vendo sales totals are temporarily unavailable.")
            compare(tiles(shown.page).count, before)
            verify(!findChild(shown.page, "emptyBox").visible)
            // The figures of the last read stay, and the page says they are not current.
            const banner = findChild(shown.page, "vendosBanner")
            verify(banner.visible)
            compare(banner.text, "Vendo sales totals could not be refreshed. The figures shown are from the last successful refresh.")
            waitForRendering(shown.scope)
            verify(screenshots.save(root, "vendos-list-unavailable-light"))
            testEnv.failStorePaths("")
            testEnv.seedVendo("Late", "LATE1", "")
            refreshAndWait(shown.page)
            tryCompare(tiles(shown.page), "count", before + 1, 5000)
            tryCompare(findChild(shown.page, "vendosBanner"), "visible", false, 5000)
        }

        // Enough vendos to scroll, at both layouts: at the end of the list the last row stands
        // clear above the floating "Add Vendo", so each of its controls can be tapped.
        function test_8_the_last_row_stands_clear_of_the_add_button_data() {
            return [{ tag: "wide", width: 1000 }, { tag: "narrow", width: 420 }]
        }
        function test_8_the_last_row_stands_clear_of_the_add_button(data) {
            const repeater = tiles(open(false, 1000).page)
            if (repeater.count < 14) {
                for (let i = repeater.count; i < 14; ++i)
                    testEnv.seedVendo("Stall " + String(i).padStart(2, "0"), "ST" + String(i).padStart(3, "0"), "")
                testEnv.reload()
            }
            const shown = open(false, data.width)
            const page = shown.page
            tryVerify(() => tiles(page).count >= 14, 5000)
            const view = page.view
            waitForRendering(shown.scope)
            view.contentY = view.contentHeight + view.bottomMargin - view.height
            waitForRendering(shown.scope)
            const button = findChild(page, "addVendoButton")
            const buttonTop = button.mapToItem(page, 0, button.topInset).y
            const last = tiles(page).itemAt(tiles(page).count - 1)
            const lastBottom = last.mapToItem(page, 0, last.height).y
            verify(lastBottom <= buttonTop, "the last row ends at " + lastBottom + ", under the button at " + buttonTop)
            verify(screenshots.save(root, "vendos-end-of-list-" + data.tag + "-light"))
        }
    }
}
