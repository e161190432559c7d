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
        function lines(page) {
            const box = findChild(page, "featureChips")
            const out = {}
            for (let i = 0; i < box.children.length; ++i) {
                const chip = box.children[i]
                if (chip.objectName !== "featureChip")
                    continue
                const at = chip.mapToItem(page, 0, 0)
                const key = Math.round(at.y + chip.height / 2)
                if (!out[key])
                    out[key] = { left: at.x, right: at.x + chip.width }
                out[key].left = Math.min(out[key].left, at.x)
                out[key].right = Math.max(out[key].right, at.x + chip.width)
            }
            return out
        }
        function centred(page) {
            const found = lines(page)
            for (const key in found) {
                if (Math.abs(found[key].left - (page.width - found[key].right)) > 1)
                    return false
            }
            return true
        }
        function test_2b_the_chips_are_centred() {
            for (const w of [450, 330]) {
                light.width = w
                waitForRendering(light)
                for (let i = 0; i < 20 && !centred(lightPage); ++i)
                    wait(50)
                verify(centred(lightPage), "chips centred at " + w + ": " + JSON.stringify(lines(lightPage)))
                const count = Object.keys(lines(lightPage)).length
                if (w === 330)
                    verify(count > 1, "the chips wrap at " + w)
                else
                    compare(count, 1)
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
