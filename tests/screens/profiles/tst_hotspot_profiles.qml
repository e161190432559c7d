import QtQuick
import QtQuick.Controls
import QtTest
import Pennawick

// The hotspot profiles page pushed onto the page stack, against the loopback router: the list, add,
// edit, a refusal in the dialog, delete with its confirmation, the default profile, and back.
Item {
    id: root
    width: 1000
    height: 700

    AppThemeScope {
        id: scope
        anchors.fill: parent
        darkMode: false
        StackView {
            id: stack
            anchors.fill: parent
            initialItem: Item { objectName: "connectionPage" }
        }
    }

    Component {
        id: pageComponent
        HotspotUserProfilesScreen {}
    }

    TestCase {
        id: test
        name: "HotspotProfiles"
        when: windowShown

        property var page: null

        function initTestCase() {
            const id = testEnv.seedConnection("Lobby router")
            testEnv.selectConnection(id)
            testEnv.addRouterProfile({ "name": "1 Day", "rate-limit": "2M/5M",
                                       "on-login": "local iVendoKey \"ABC12\"\nlocal amt 20\nlocal val \"1d\"\n" })
            testEnv.addRouterProfile({ "name": "Trial" })
            AppNavigation.stack = stack
        }

        function cards() {
            const out = []
            const list = page.list
            for (let i = 0; i < list.count; ++i) {
                const item = list.itemAtIndex(i)
                if (item)
                    out.push(item)
            }
            return out
        }
        function card(name) {
            return cards().find(c => c.name === name)
        }
        function child(parent, name) {
            const item = findChild(parent, name)
            verify(item !== null, name)
            return item
        }
        // Notices sit over the bottom right corner for their 3 seconds.
        function noticesGone() {
            tryVerify(() => Overlay.overlay.children.length === 0, 6000)
        }
        function shoot(name) {
            wait(300)  // the fields' label animations
            waitForRendering(root)
            verify(screenshots.save(root, name))
        }

        function test_1_lists_the_routers_profiles() {
            page = AppNavigation.push(pageComponent)
            verify(page !== null)
            tryCompare(stack, "busy", false)
            tryCompare(page.controller, "loading", false, 10000)
            tryCompare(page.list, "count", 3)
            compare(cards().map(c => c.name).join(","), "1 Day,default,Trial")
            compare(child(card("1 Day"), "profileSpeed").text, "Speed 2M/5M")
            compare(child(card("Trial"), "profileSpeed").text, "Unlimited speed")
            // Priced with a validity: the verified icon, on a tinted tile as it has a key.
            compare(child(card("1 Day"), "stateIcon").name, "verified")
            compare(child(card("Trial"), "stateIcon").name, "edit_note")
            // The default profile cannot be deleted.
            const defaultDelete = child(card("default"), "deleteButton")
            verify(!defaultDelete.enabled)
            compare(defaultDelete.ToolTip.text, "Default profile cannot be deleted")
            verify(child(card("Trial"), "deleteButton").enabled)
            compare(child(card("Trial"), "deleteButton").ToolTip.text, "Delete")
            shoot("profiles-light")
            scope.darkMode = true
            shoot("profiles-dark")
            scope.darkMode = false
        }

        function test_2_adds_a_profile() {
            mouseClick(child(page, "addProfileButton"))
            const dialog = page.profileDialog
            tryCompare(dialog, "opened", true)
            compare(dialog.title, "Add Hotspot Profile")
            const name = child(dialog.contentItem, "nameField")
            const validity = child(dialog.contentItem, "validityField")
            compare(validity.text, "1")
            name.text = "2 Hours"
            validity.text = "2"
            child(dialog.contentItem, "unitBox").currentIndex = 1
            shoot("profiles-dialog-light")
            mouseClick(child(dialog.footer, "saveButton"))
            tryCompare(dialog, "visible", false, 10000)
            const sent = testEnv.lastRouterSentence("/ip/hotspot/user/profile/add")
            verify(sent.indexOf("=name=2 Hours") >= 0, sent)
            const onLogin = sent.find(w => w.startsWith("=on-login="))
            verify(onLogin.indexOf("local iVendoKey \"\"\r\nlocal amt 0\r\nlocal val \"2h\"") >= 0)
            tryCompare(page.list, "count", 4, 10000)
            tryVerify(() => card("2 Hours") !== undefined)
        }

        // Editing only the validity keeps the profile's key and price: it stays configured.
        function test_3_edit_keeps_the_vendo_key_and_the_price() {
            verify(card("1 Day").configured)
            mouseClick(child(card("1 Day"), "editButton"))
            const dialog = page.profileDialog
            tryCompare(dialog, "opened", true)
            compare(dialog.title, "Edit Hotspot Profile")
            compare(child(dialog.contentItem, "nameField").text, "1 Day")
            compare(child(dialog.contentItem, "rateField").text, "2M/5M")
            compare(child(dialog.contentItem, "validityField").text, "1")
            compare(child(dialog.contentItem, "unitBox").currentValue, "days")
            child(dialog.contentItem, "validityField").text = "3"
            compare(child(dialog.footer, "saveButton").text, "Save")
            mouseClick(child(dialog.footer, "saveButton"))
            tryCompare(dialog, "visible", false, 10000)
            const sent = testEnv.lastRouterSentence("/ip/hotspot/user/profile/set")
            const onLogin = sent.find(w => w.startsWith("=on-login="))
            verify(onLogin.indexOf("local iVendoKey \"ABC12\"\r\nlocal amt 20\r\nlocal val \"3d\"") >= 0, onLogin)
            // The reload reads the profile back priced.
            tryVerify(() => { const c = card("1 Day"); return c !== undefined && c.record.validity === "3d" }, 10000)
            verify(card("1 Day").configured)
            verify(card("1 Day").keyed)
        }

        function test_4_a_router_refusal_stays_in_the_dialog() {
            tryCompare(page.controller, "loading", false, 10000)
            noticesGone()
            mouseClick(child(page, "addProfileButton"))
            const dialog = page.profileDialog
            tryCompare(dialog, "opened", true)
            child(dialog.contentItem, "nameField").text = "Trial"
            mouseClick(child(dialog.footer, "saveButton"))
            const error = child(dialog.contentItem, "dialogError")
            tryVerify(() => error.text.startsWith("Failed to save hotspot profile: "), 10000)
            verify(error.visible)
            verify(dialog.visible)
            scope.darkMode = true
            shoot("profiles-dialog-error-dark")
            scope.darkMode = false
            // A blank name is refused before anything is sent.
            child(dialog.contentItem, "nameField").text = "  "
            mouseClick(child(dialog.footer, "saveButton"))
            compare(error.text, "Profile name is required.")
            mouseClick(child(dialog.footer, "cancelButton"))
            tryCompare(dialog, "visible", false)
        }

        function test_5_delete_asks_first() {
            const confirm = page.deleteDialog
            mouseClick(child(card("Trial"), "deleteButton"))
            tryCompare(confirm, "opened", true)
            compare(confirm.title, "Delete profile")
            compare(child(confirm.contentItem, "deleteQuestion").text, "Delete \"Trial\" from this MikroTik?")
            mouseClick(child(confirm.footer, "deleteCancel"))
            tryCompare(confirm, "visible", false)
            verify(card("Trial") !== undefined)

            mouseClick(child(card("Trial"), "deleteButton"))
            tryCompare(confirm, "opened", true)
            mouseClick(child(confirm.footer, "deleteConfirm"))
            tryCompare(confirm, "visible", false)
            tryVerify(() => card("Trial") === undefined, 10000)
            verify(testEnv.lastRouterSentence("/ip/hotspot/user/profile/remove").length > 0)
        }

        // After a delete the list reloads behind the spinner and comes back where it was scrolled.
        function test_5b_a_delete_keeps_the_lists_position() {
            for (let i = 1; i <= 20; ++i)
                testEnv.addRouterProfile({ "name": "Plan " + String(i).padStart(2, "0") })
            page.controller.load(true)
            tryCompare(page.controller, "loading", false, 10000)
            tryCompare(page.list, "count", 23)
            const list = page.list
            // The reload puts the list back where it was first, after its rows are in.
            waitForRendering(root)
            list.contentY = list.originY + 700
            waitForRendering(root)
            const offset = list.contentY - list.originY
            compare(offset, 700)
            // A card in view: under the list's middle.
            const target = list.itemAt(list.width / 2, list.contentY + list.height / 2)
            verify(target && target.name.startsWith("Plan "), target ? target.name : "no card")
            const name = target.name
            mouseClick(child(target, "deleteButton"))
            const confirm = page.deleteDialog
            tryCompare(confirm, "opened", true)
            mouseClick(child(confirm.footer, "deleteConfirm"))
            tryCompare(confirm, "visible", false)
            tryCompare(page.list, "count", 22, 10000)
            tryCompare(page.controller, "loading", false, 10000)
            tryVerify(() => Math.abs(list.contentY - list.originY - offset) < 1, 2000,
                      "the list is at " + (list.contentY - list.originY) + ", not " + offset)
            verify(card(name) === undefined)
        }

        // Scrolled to the end, the last card stands clear above the floating "Add Profile": a tap
        // on its delete button is a tap on that button.
        function test_5c_the_last_card_stands_clear_of_the_add_button() {
            const list = page.list
            verify(list.count > 12)
            list.positionViewAtEnd()
            waitForRendering(root)
            list.contentY = list.originY + list.contentHeight + list.bottomMargin - list.height
            waitForRendering(root)
            const last = list.itemAtIndex(list.count - 1)
            verify(last !== null)
            const button = child(page, "addProfileButton")
            const buttonTop = button.mapToItem(page, 0, button.topInset).y
            const lastBottom = last.mapToItem(page, 0, last.height).y
            verify(lastBottom <= buttonTop, "the last card ends at " + lastBottom + ", under the button at " + buttonTop)
            const del = child(last, "deleteButton")
            const at = del.mapToItem(page, del.width / 2, del.height / 2)
            verify(page.childAt(at.x, at.y) !== button, "the delete button lies under Add Profile")
            shoot("profiles-end-of-list-light")
        }

        function test_6_back_returns_to_the_connection_page() {
            mouseClick(child(page, "backButton"))
            tryCompare(stack, "depth", 1)
            compare(stack.currentItem.objectName, "connectionPage")
        }
    }
}
