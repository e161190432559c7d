import QtQuick
import QtTest
import Pennawick

// The sign-in page in both themes, its error box and the sign-in it starts.
Item {
    id: root
    width: 900
    height: 760

    AppThemeScope {
        id: light
        width: 450
        height: 760
        darkMode: false
        LoginScreen { id: lightPage; anchors.fill: parent }
    }
    AppThemeScope {
        id: dark
        x: 450
        width: 450
        height: 760
        darkMode: true
        LoginScreen { id: darkPage; anchors.fill: parent }
    }

    TestCase {
        name: "Login"
        when: windowShown

        function initTestCase() {
            testEnv.signOut()
        }

        function test_1_screenshots_without_error() {
            verify(!AppProvider.signedIn)
            verify(!findChild(lightPage, "errorBox").visible)
            // Without network the Google logo falls back to the blue "G".
            tryVerify(() => findChild(lightPage, "googleFallback").visible)
            waitForRendering(root)
            verify(screenshots.save(light, "signin-light"))
            verify(screenshots.save(dark, "signin-dark"))
        }

        function test_2_chips_follow_the_note_box_without_an_error() {
            const note = findChild(lightPage, "noteBox")
            const chips = findChild(lightPage, "featureChips")
            verify(chips.mapToItem(lightPage, 0, 0).y > note.mapToItem(lightPage, 0, 0).y)
        }

        // Each line of chips is centred on the page, on one line and when they wrap.
        function test_2b_the_chips_are_centred() {
            for (const w of [450, 250]) {
                light.width = w
                waitForRendering(light)
                const chips = []
                const box = findChild(lightPage, "featureChips")
                for (let i = 0; i < box.children.length; ++i) {
                    if (box.children[i].objectName === "featureChip")
                        chips.push(box.children[i])
                }
                compare(chips.length, 3)
                const lines = {}
                for (const chip of chips) {
                    const at = chip.mapToItem(lightPage, 0, 0)
                    const key = Math.round(at.y)
                    if (!lines[key])
                        lines[key] = { left: at.x, right: at.x + chip.width }
                    lines[key].left = Math.min(lines[key].left, at.x)
                    lines[key].right = Math.max(lines[key].right, at.x + chip.width)
                }
                const keys = Object.keys(lines)
                if (w === 250)
                    verify(keys.length > 1, "the chips wrap at " + w)
                else
                    compare(keys.length, 1)
                for (const key of keys) {
                    const gapLeft = lines[key].left
                    const gapRight = lightPage.width - lines[key].right
                    fuzzyCompare(gapLeft, gapRight, 1, "line at " + key + " in " + w)
                }
            }
            light.width = 450
        }

        function test_3_a_short_window_scrolls() {
            light.height = 300
            const scroller = findChild(lightPage, "loginScroll")
            verify(scroller.contentHeight > scroller.height)
            light.height = 760
        }

        function test_4_signing_in_replaces_nothing_on_the_page_itself() {
            mouseClick(findChild(lightPage, "signInButton"))
            tryCompare(AppProvider, "signedIn", true)
            compare(AppProvider.errorMessage, "")
        }
    }
}
