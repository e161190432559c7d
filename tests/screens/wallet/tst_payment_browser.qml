import QtQuick
import QtQuick.Controls
import QtTest
import Pennawick

// A cash-in paid end to end in a real browser: "Cash In" opens the local backend's checkout page in
// headless Chromium, which presses "Pay"; the payment page turns paid and the balance rises.
Item {
    id: root
    width: 900
    height: 700

    AppThemeScope {
        id: scope
        anchors.fill: parent
        StackView { id: stack; anchors.fill: parent }
    }
    Component { id: usagePage; UsageScreen {} }

    TestCase {
        name: "PaymentInChromium"
        when: windowShown

        function named(item, name) {
            const found = findChild(item, name)
            verify(found, "no item " + name)
            return found
        }

        function test_cash_in_paid_in_the_browser() {
            verify(testEnv.useChromium(), "Chromium is not installed (Debian package chromium)")
            AppNavigation.stack = stack
            const page = stack.push(usagePage, {}, StackView.Immediate)
            const before = AppProvider.wallet.balance
            mouseClick(named(page, "cashInButton"))
            tryCompare(page.cashInDialog, "opened", true)
            page.cashInDialog.amountField.selectAll()
            keyClick(Qt.Key_Delete)
            for (const c of "125.5")
                keyClick(c)
            mouseClick(named(page.cashInDialog.footer, "continueButton"))
            tryCompare(stack, "depth", 2)
            const payment = stack.currentItem
            verify(payment.paymentUrl.indexOf("/checkout/") > 0, payment.paymentUrl)
            tryVerify(() => testEnv.chromiumPaid() || testEnv.chromiumFailure() !== "", 40000)
            compare(testEnv.chromiumFailure(), "")
            tryCompare(named(payment, "headline"), "text", "Payment successful", 10000)
            tryVerify(() => Math.abs(AppProvider.wallet.balance - (before + 125.5)) < 1e-9, 10000)
            verify(named(payment, "backToWalletButton").visible)
        }
    }
}
