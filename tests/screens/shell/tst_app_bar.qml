import QtQuick
import QtQuick.Controls
import QtTest
import Pennawick

// The shared app bar over a scrolling page: the collapse at 86, the balance, the profile sheet and
// its sign-out.
Item {
    id: root
    width: 1000
    height: 600

    AppThemeScope {
        id: scope
        anchors.fill: parent
        darkMode: false
        Flickable {
            id: view
            anchors.fill: parent
            topMargin: SharedAppBarRules.expandedHeight
            contentHeight: 3000
            Rectangle { width: 200; height: 3000; color: "#cbd5e1" }
        }
        SharedAppBar { id: bar; flickable: view; actions: [ToolButton { objectName: "extraAction"; text: "R" }] }
    }

    TestCase {
        name: "AppBar"
        when: windowShown

        function test_1_expanded_then_collapsed_at_86() {
            compare(bar.height, 120)
            verify(findChild(bar, "expandedUser").visible)
            verify(!findChild(bar, "collapsedTitle").visible)
            waitForRendering(root)
            verify(screenshots.save(bar, "app-bar-expanded-light"))
            view.contentY = -view.topMargin + 33
            compare(bar.height, 87)
            verify(!findChild(bar, "collapsedTitle").visible)
            view.contentY = -view.topMargin + 34
            compare(bar.height, 86)
            verify(findChild(bar, "collapsedTitle").visible)
            view.contentY = 500
            compare(bar.height, 56)
            scope.darkMode = true
            waitForRendering(root)
            verify(screenshots.save(bar, "app-bar-collapsed-dark"))
            scope.darkMode = false
            view.contentY = -view.topMargin
        }

        function test_2_balance_and_actions() {
            testEnv.seedWallet(1234567.891)
            tryCompare(findChild(bar, "walletBalance"), "text", "P1,234,567.89")
            verify(findChild(bar, "walletPill").width <= 128)
            const extra = findChild(bar, "extraAction")
            verify(extra.mapToItem(bar, 0, 0).x < findChild(bar, "walletPill").mapToItem(bar, 0, 0).x)
        }

        function test_3_no_email_no_line() {
            // The local operator has no e-mail.
            verify(!findChild(bar, "userEmail").visible)
        }

        function test_4_profile_sheet_signs_out() {
            mouseClick(findChild(bar, "userTapArea"))
            tryCompare(bar.profileSheet, "position", 1)
            waitForRendering(root)
            verify(screenshots.save(root, "profile-sheet-light"))
            compare(findChild(bar.profileSheet.contentItem, "sheetName").text, bar.shownName)
            mouseClick(findChild(bar.profileSheet.contentItem, "signOutButton"))
            tryCompare(AppProvider, "signedIn", false)
            tryCompare(bar.profileSheet, "position", 0)
            compare(findChild(bar, "userName").text, "User")
        }
    }
}
