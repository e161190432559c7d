import QtQuick
import QtTest
import Pennawick

// A page that lists the state object's records through a keyed list model: what it shows, and
// that a delegate survives a reload that did not change its record.
Item {
    id: root
    width: 800
    height: 360

    ConnectionsProbePage { id: light; width: 400; height: 360; darkMode: false }
    ConnectionsProbePage { id: dark; x: 400; width: 400; height: 360; darkMode: true }

    TestCase {
        name: "RecordList"
        when: windowShown

        function initTestCase() {
            testEnv.seedConnection("Lobby router")
            testEnv.seedConnection("Canteen router")
        }

        function test_1_lists_the_seeded_connections_in_both_themes() {
            tryCompare(light.model, "count", 2)
            compare(dark.model.count, 2)
            waitForRendering(root)
            verify(screenshots.save(light, "record-list-light"))
            verify(screenshots.save(dark, "record-list-dark"))
            // The state object keeps connections sorted by name.
            compare(light.list.itemAtIndex(0).name, "Canteen router")
            compare(light.list.itemAtIndex(1).name, "Lobby router")
        }

        function test_2_delegate_survives_an_unchanged_reload() {
            tryCompare(light.model, "count", 2)
            const before = light.list.itemAtIndex(1)
            testEnv.seedConnection("Annex router")
            tryCompare(light.model, "count", 3)
            // "Annex" sorts first: the old rows moved down and kept their delegates.
            tryVerify(() => light.list.itemAtIndex(2) !== null)
            compare(light.list.itemAtIndex(2), before)
            compare(before.name, "Lobby router")
        }
    }
}
