import QtQuick
import QtQuick.Controls
import QtTest
import Pennawick

// The wallet page and the payment page as a user sees them: meters and balance, the cash-in
// dialog's refusals, a cash-in that pushes the payment page through to paid, a past day's history,
// and the payment page's states; each saved in both themes and at both layouts.
Item {
    id: root
    width: 1000
    height: 900

    AppThemeScope {
        id: scope
        width: root.width
        height: root.height
        darkMode: false
        StackView { id: stack; anchors.fill: parent }
    }

    Component { id: usagePage; UsageScreen {} }
    Component { id: paymentPage; PaymentWebViewScreen {} }

    TestCase {
        id: tc
        name: "Wallet"
        when: windowShown

        function cleanup() { testEnv.resetClock() }

        function init() {
            AppNavigation.stack = stack
            stack.clear(StackView.Immediate)
            scope.darkMode = false
            root.width = 1000
        }

        function showUsage() {
            const page = stack.push(usagePage, {}, StackView.Immediate)
            verify(page)
            return page
        }
        function named(item, name) {
            const found = findChild(item, name)
            verify(found, "no item " + name)
            return found
        }
        function typeInto(field, text) {
            field.forceActiveFocus()
            field.selectAll()
            keyClick(Qt.Key_Delete)
            for (let i = 0; i < text.length; ++i)
                keyClick(text[i])
        }
        function dayName(d) { return "day_" + d.getFullYear() + "_" + (d.getMonth() + 1) + "_" + d.getDate() }

        function test_1_meters_and_balance_in_both_layouts_and_themes() {
            testEnv.seedWallet(-5)
            testEnv.seedUsage(53, 3, 20, 4, 0)
            const now = new Date()
            testEnv.seedTopupWithLink(100, "pending", new Date(now.getFullYear(), now.getMonth(), now.getDate(), 0, 5),
                                      "https://pay.example.com/checkout/1", 101.5)
            testEnv.seedTopupWithLink(250, "PAID", new Date(now.getFullYear(), now.getMonth(), now.getDate(), 0, 3), "")
            testEnv.seedTopupWithLink(80, "canceled", new Date(now.getFullYear(), now.getMonth(), now.getDate(), 0, 1), "")
            const page = showUsage()
            tryCompare(page.controller, "historyLoaded", true)
            tryCompare(page.controller.history, "count", 3)
            tryCompare(named(page, "panelBalance"), "text", "-₱5.00")
            compare(named(page, "cardBalance").text, "-₱5.00")
            const reads = named(page, "meterReads")
            compare(named(reads, "usageText").text, "53 / 50 free")
            compare(named(reads, "meterBar").value, 1)
            compare(named(reads, "billableText").text, "3 billable unit(s)")
            verify(named(reads, "billableText").visible)
            const deletes = named(page, "meterDeletes")
            compare(named(deletes, "usageText").text, "4 / 0 free")
            compare(named(deletes, "meterBar").value, 0)
            verify(!named(deletes, "billableText").visible)
            compare(named(page, "dateText").text, "Today")
            verify(!named(page, "emptyHistory").visible)

            // Entries: the pending one with its link and checkout line; paid without a link; the
            // canceled one amber with the error icon.
            const pending = named(page, "topup_" + page.controller.history.get(0).topupId)
            compare(named(pending, "statusLabel").text, "Pending")
            verify(named(pending, "openPaymentButton").visible)
            compare(named(pending, "checkoutText").text, "Checkout amount: ₱101.50")
            const paid = named(page, "topup_" + page.controller.history.get(1).topupId)
            compare(named(paid, "statusLabel").text, "Paid")
            compare(named(paid, "statusIcon").name, "check_circle")
            verify(!named(paid, "openPaymentButton").visible)
            verify(!named(paid, "checkoutText").visible)
            const canceled = named(page, "topup_" + page.controller.history.get(2).topupId)
            compare(named(canceled, "statusLabel").text, "Canceled")
            compare(named(canceled, "statusIcon").name, "error")
            compare(named(canceled, "statusLabel").color, "#d97706")

            // Wide: the wallet panel beside the meters; narrow: above them.
            const panel = named(page, "walletPanel")
            const meters = named(page, "freeUsageMeters")
            waitForRendering(scope)
            verify(meters.x > panel.x + panel.width - 1)
            compare(panel.width, 260)
            verify(screenshots.save(scope, "wallet-wide-light"))
            scope.darkMode = true
            waitForRendering(scope)
            verify(screenshots.save(scope, "wallet-wide-dark"))
            root.width = 600
            tryVerify(() => meters.y >= panel.y + panel.height)
            waitForRendering(scope)
            verify(screenshots.save(scope, "wallet-narrow-dark"))
            scope.darkMode = false
            waitForRendering(scope)
            verify(screenshots.save(scope, "wallet-narrow-light"))
            // Scrolled to the history.
            page.view.contentY = page.view.contentHeight - page.view.height
            waitForRendering(scope)
            verify(screenshots.save(scope, "wallet-narrow-light-history"))
            // Narrower still: the wallet card's buttons go under the balance.
            root.width = 420
            const cashIn = named(page, "cashInButton")
            tryVerify(() => cashIn.mapToItem(page, 0, 0).y > named(page, "cardBalance").mapToItem(page, 0, 0).y + 20)
            page.view.contentY = -page.view.topMargin
            waitForRendering(scope)
            verify(screenshots.save(scope, "wallet-phone-light"))
            testEnv.seedWallet(0)
        }

        function test_2_the_dialog_refuses_small_amounts_and_shows_a_backend_refusal() {
            const page = showUsage()
            mouseClick(named(page, "cashInButton"))
            const dialog = page.cashInDialog
            tryCompare(dialog, "opened", true)
            compare(dialog.amountField.text, "100")
            compare(dialog.title, "Cash In Wallet")
            verify(dialog.amountField.activeFocus)
            typeInto(dialog.amountField, "49.99")
            compare(page.controller.cashInAmount, "49.99")
            mouseClick(named(dialog.footer, "continueButton"))
            const box = named(dialog.contentItem, "cashInErrorBox")
            tryCompare(box, "visible", true)
            compare(named(dialog.contentItem, "cashInErrorText").text, "Enter at least ₱50.00")
            compare(testEnv.openedUrls().length, 0)
            waitForRendering(scope)
            verify(screenshots.save(scope, "cash-in-dialog-refused-light"))
            scope.darkMode = true
            waitForRendering(scope)
            verify(screenshots.save(scope, "cash-in-dialog-refused-dark"))
            // The stand-in refuses what is over its limit: its text in the box, the dialog stays.
            typeInto(dialog.amountField, "5000000")
            mouseClick(named(dialog.footer, "continueButton"))
            tryCompare(named(dialog.contentItem, "cashInErrorText"), "text", "Enter an amount from ₱50.00 to ₱1,000,000.00.")
            verify(dialog.opened)
            compare(stack.depth, 1)
            // A tap outside closes it; the next one starts afresh.
            mouseClick(scope, 5, scope.height - 5)
            tryCompare(dialog, "visible", false)
            mouseClick(named(page, "cashInButton"))
            tryCompare(dialog, "opened", true)
            compare(dialog.amountField.text, "100")
            verify(!named(dialog.contentItem, "cashInErrorBox").visible)
            dialog.close()
        }

        function test_3_a_cash_in_carries_the_payment_page_through_to_paid() {
            const page = showUsage()
            tryCompare(page.controller, "historyLoaded", true)
            const listed = page.controller.history.count
            mouseClick(named(page, "cashInButton"))
            tryCompare(page.cashInDialog, "opened", true)
            mouseClick(named(page.cashInDialog.footer, "continueButton"))
            tryCompare(stack, "depth", 2)
            tryCompare(page.cashInDialog, "visible", false)
            const payment = stack.currentItem
            compare(payment.objectName, "paymentWebViewScreen")
            tryCompare(named(payment, "headline"), "text", "Payment opened in your browser")
            const opened = testEnv.openedUrls()
            compare(opened.length, 1)
            verify(opened[0].indexOf("http://127.0.0.1:") === 0 && opened[0].indexOf("/checkout/") > 0, opened[0])
            waitForRendering(scope)
            verify(screenshots.save(scope, "payment-opened-light"))

            testEnv.setTopupStatus(payment.topupId, "paid")
            tryCompare(named(payment, "headline"), "text", "Payment successful", 5000)
            const back = named(payment, "backToWalletButton")
            waitForRendering(scope)
            verify(screenshots.save(scope, "payment-paid-light"))
            scope.darkMode = true
            waitForRendering(scope)
            verify(screenshots.save(scope, "payment-paid-dark"))
            mouseClick(back)
            tryCompare(stack, "depth", 1)
            // The closed page's top-up is in today's history as paid.
            tryCompare(page.controller.history, "count", listed + 1)
            compare(page.controller.history.get(0).status, "paid")
        }

        function test_4_a_past_day_is_picked_and_shows_its_topups() {
            const now = new Date()
            const yesterday = new Date(now.getFullYear(), now.getMonth(), now.getDate() - 1)
            testEnv.seedTopupWithLink(75, "paid", new Date(yesterday.getFullYear(), yesterday.getMonth(),
                                                            yesterday.getDate(), 23, 59), "")
            const page = showUsage()
            tryCompare(page.controller, "historyLoaded", true)
            const todays = page.controller.history.count
            const dateButton = named(page, "dateButton")
            // Scrolled so that the history's date button is in view.
            page.view.contentY += dateButton.mapToItem(page.view, 0, 0).y - 300
            waitForRendering(scope)
            // The last test's notices, while they stay in the overlay, take the page's clicks.
            tryVerify(() => Overlay.overlay.children.length === 0, 5000)
            mouseClick(dateButton)
            const picker = page.datePicker
            tryCompare(picker, "opened", true)
            if (yesterday.getMonth() !== now.getMonth())
                mouseClick(named(picker.contentItem, "previousMonth"))
            const cell = named(picker.contentItem, dayName(yesterday))
            mouseClick(cell)
            tryVerify(() => cell.isChosen)
            waitForRendering(scope)
            verify(screenshots.save(scope, "wallet-date-picker-light"))
            mouseClick(named(picker.footer, "pickerOk"))
            tryCompare(picker, "opened", false)
            compare(named(page, "dateText").text, yesterday.toLocaleDateString(Qt.locale("en_US"), "MMM d, yyyy"))
            tryCompare(page.controller.history, "count", 1)
            const entry = named(page, "topup_" + page.controller.history.get(0).topupId)
            compare(named(entry, "amountText").text, "₱75.00")
            verify(named(entry, "createdText").text.indexOf("11:59 PM") > 0)
            verify(todays >= 0)
        }

        // A page left open over New Year: the day picker's bounds come from the program's clock
        // when it opens.
        function test_4a_the_day_picker_takes_its_bounds_when_it_opens() {
            const page = showUsage()
            tryCompare(page.controller, "historyLoaded", true)
            const year = new Date().getFullYear() + 1
            testEnv.moveClockTo(new Date(year, 0, 1, 0, 30))
            const dateButton = named(page, "dateButton")
            page.view.contentY += dateButton.mapToItem(page.view, 0, 0).y - 300
            waitForRendering(scope)
            tryVerify(() => Overlay.overlay.children.length === 0, 5000)
            mouseClick(dateButton)
            const picker = page.datePicker
            tryCompare(picker, "opened", true)
            compare(picker.firstDate.getFullYear(), year - 3)
            compare(picker.lastDate.getFullYear(), year + 3)
            mouseClick(named(picker.footer, "pickerCancel"))
            tryCompare(picker, "opened", false)
        }

        function test_4b_the_empty_text_waits_for_the_day_to_load() {
            const page = showUsage()
            tryCompare(page.controller, "historyLoaded", true)
            const empty = named(page, "emptyHistory")
            const spinner = named(page, "historySpinner")
            // A day with no cash-ins, a week back: while its list loads only the spinner shows.
            const now = new Date()
            page.controller.pick(new Date(now.getFullYear(), now.getMonth(), now.getDate() - 7))
            verify(!page.controller.historyLoaded)
            verify(spinner.visible)
            verify(!empty.visible, "the empty text shows while the day loads")
            tryCompare(page.controller, "historyLoaded", true)
            compare(page.controller.history.count, 0)
            verify(empty.visible)
            verify(!spinner.visible)
        }

        // A pending top-up whose link is bad still opens its payment page: the page says the link
        // is invalid, opens nothing and follows the top-up to paid.
        function test_4c_a_pending_topup_with_a_bad_link_opens_the_payment_page_all_the_same_data() {
            return [
                { tag: "not a link", url: "javascript:alert(1)" },
                { tag: "plain http to an outside host", url: "http://pay.example.com/checkout/9" },
            ]
        }
        function test_4c_a_pending_topup_with_a_bad_link_opens_the_payment_page_all_the_same(data) {
            const now = new Date()
            const id = testEnv.seedTopupWithLink(120, "pending", new Date(now.getFullYear(), now.getMonth(), now.getDate(), 0, 7),
                                                 data.url)
            const page = showUsage()
            tryCompare(page.controller, "historyLoaded", true)
            let entry = null
            tryVerify(() => { entry = findChild(page, "topup_" + id); return entry !== null })
            const button = named(entry, "openPaymentButton")
            verify(button.visible)
            const before = testEnv.openedUrls().length
            // The last case's notices, while they stay in the overlay, take the page's clicks.
            tryVerify(() => Overlay.overlay.children.length === 0, 5000)
            mouseClick(button)
            tryVerify(() => stack.currentItem !== page, 5000, "the payment page did not open")
            const payment = stack.currentItem
            tryCompare(named(payment, "errorLine"), "text", "Invalid payment URL.")
            verify(named(payment, "errorLine").visible)
            compare(named(payment, "headline").text, "Opening payment page")
            compare(testEnv.openedUrls().length, before)
            testEnv.setTopupStatus(id, "paid")
            tryCompare(named(payment, "headline"), "text", "Payment successful")
            verify(!named(payment, "errorLine").visible)
        }

        function test_5_the_payment_page_refuses_an_invalid_address_and_shows_each_state() {
            const before = testEnv.openedUrls().length
            const invalid = stack.push(paymentPage, { paymentUrl: "javascript:alert(1)", topupId: "" }, StackView.Immediate)
            tryCompare(named(invalid, "errorLine"), "text", "Invalid payment URL.")
            verify(named(invalid, "errorLine").visible)
            compare(named(invalid, "headline").text, "Opening payment page")
            compare(testEnv.openedUrls().length, before)
            waitForRendering(scope)
            verify(screenshots.save(scope, "payment-invalid-light"))
            scope.darkMode = true
            waitForRendering(scope)
            verify(screenshots.save(scope, "payment-invalid-dark"))

            const id = testEnv.seedTopupWithLink(100, "pending", new Date(), "https://pay.example.com/checkout/2")
            const failing = stack.push(paymentPage, { paymentUrl: "https://pay.example.com/checkout/2", topupId: id },
                                       StackView.Immediate)
            tryCompare(named(failing, "headline"), "text", "Payment opened in your browser")
            compare(testEnv.openedUrls().length, before + 1)
            testEnv.setTopupStatus(id, "EXPIRED")
            tryCompare(named(failing, "headline"), "text", "Payment not completed")
            compare(named(failing, "errorLine").text, "Payment expired. Please try again if needed.")
            compare(named(failing, "openLinkButton").text, "Open Payment Link")
            waitForRendering(scope)
            verify(screenshots.save(scope, "payment-failed-dark"))
            scope.darkMode = false
            waitForRendering(scope)
            verify(screenshots.save(scope, "payment-failed-light"))

            // The browser declines: the headline stays, the button retries.
            testEnv.setBrowserOpens(false)
            const declined = stack.push(paymentPage, { paymentUrl: "https://pay.example.com/checkout/3", topupId: "" },
                                        StackView.Immediate)
            tryCompare(named(declined, "errorLine"), "text", "Unable to open the payment link in your browser.")
            compare(named(declined, "headline").text, "Opening payment page")
            testEnv.setBrowserOpens(true)
            mouseClick(named(declined, "openLinkButton"))
            tryCompare(named(declined, "headline"), "text", "Payment opened in your browser")
            verify(!named(declined, "errorLine").visible)
        }
    }
}
