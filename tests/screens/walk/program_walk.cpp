// A walk through the real program: the program's own window (Main.qml, loaded as the program loads
// it) on a seeded store, signed in, in the light and the dark theme, at 1400 and 420 wide. Every top
// page, every pushed page and each page's main dialog is shown and saved as a screenshot; the
// page's empty corner must show the theme's page background (the dashboard its own), dialogs the
// card colour over a dimmer that darkens, dialog buttons their texts as written and clear of the
// dialog's edges, and no QML warning may come up anywhere in the run. At 1400 each page, and each
// page with its main dialog open, is also resized through the widths where layouts change (1400,
// 1099, 700, 699, 420), with a screenshot at each.
#include "main.h"

#include "core/install_settings.h"
#include "models/app_preferences_model.h"
#include "providers/app_provider.h"
#include "services/database_service.h"
#include "support/app_fixture.h"
#include "support/screenshots.h"
#include "support/test_support.h"
#include "theme/app_fonts.h"
#include "theme/app_theme.h"

#include <QApplication>
#include <QColor>
#include <QDir>
#include <QFile>
#include <QFont>
#include <QImage>
#include <QJsonObject>
#include <QLocale>
#include <QQmlApplicationEngine>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlExpression>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtWebEngineQuick/qtwebenginequickglobal.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>

using testing_support::waitUntil;

namespace {

// Every QML warning of the run: the engine's own and what QML code logs.
QStringList qmlWarnings;
// The handler that was in place before, which each message is passed on to so that the usual
// output is kept.
QtMessageHandler previousHandler = nullptr;

// A message counts as coming from QML when its category is "qml", "js" or a "qt.qml" category, or
// when its text names a .qml location or starts with a qrc URL. Debug and info messages are not
// recorded; everything else is.
void recordQmlMessages(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    const QByteArray category(context.category ? context.category : "");
    const bool fromQml = category == "qml" || category == "js" || category.startsWith("qt.qml") ||
                         message.contains(QLatin1String(".qml:")) || message.startsWith(QLatin1String("qrc:/"));
    if (fromQml && type != QtDebugMsg && type != QtInfoMsg) qmlWarnings << message;
    if (previousHandler) previousHandler(type, context, message);
}

// Keeps running the event loop, at most 20 ms per call, until the time is up, so that timers,
// rendering and deferred work go on during the wait.
void pause(int ms) {
    QDeadlineTimer deadline(ms);
    while (!deadline.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

// Compares the red, green and blue channels each within the tolerance and ignores alpha. For
// example, (10,20,30) and (12,18,33) are close at 3.
bool close(const QColor& a, const QColor& b, int tolerance = 3) {
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance;
}

// Every item drawn below one, by the visual tree.
QList<QQuickItem*> itemsUnder(QQuickItem* item) {
    // Depth-first, with each child before its own children, following childItems; the item it
    // starts from is not in the list.
    QList<QQuickItem*> all;
    for (QQuickItem* child : item->childItems()) {
        all << child;
        all += itemsUnder(child);
    }
    return all;
}

// A weighted sum of the 0–255 channels with no gamma step, so it is a rough brightness from 0 to
// 255. It is used only to compare two colours with each other.
double luminance(const QColor& c) { return 0.2126 * c.red() + 0.7152 * c.green() + 0.0722 * c.blue(); }

// The contrast ratio of two opaque colours, as the accessibility guidelines define it.
double contrast(const QColor& a, const QColor& b) {
    // Each channel is first turned from sRGB into linear light. The ratio runs from 1 for equal
    // colours to 21 for black on white: (1.0 + 0.05) / (0.0 + 0.05).
    const auto relative = [](const QColor& c) {
        const auto channel = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
        return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
    };
    const double la = relative(a);
    const double lb = relative(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The widths where the pages' layouts change.
const int resizeWidths[] = {1400, 1099, 700, 699, 420};

// The colour as #rrggbb, for failure messages.
std::string text(const QColor& c) { return c.name(QColor::HexRgb).toStdString(); }

class ProgramWalk : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override {
        // The parameter chooses the dark theme, and the theme data of that mode becomes the
        // reference for every colour check.
        dark = GetParam();
        theme = pennawick::AppTheme::instance()->forDarkMode(dark);
        // No network in tests: the sign-in logo comes from a local file.
        QImage logo(16, 16, QImage::Format_ARGB32);
        logo.fill(Qt::blue);
        logoFile = env.folder() + QStringLiteral("/logo.png");
        ASSERT_TRUE(logo.save(logoFile));
        pennawick::InstallSettings::setCurrent(pennawick::InstallSettings(
            QJsonObject{{"signIn", QJsonObject{{"googleLogoUrl", QUrl::fromLocalFile(logoFile).toString()}}}}));

        testing_support::finish(env.provider().databaseService().saveAppPreferences(
            env.uid(), pennawick::AppPreferencesModel(dark)));
        ASSERT_TRUE(env.signIn());
        seed();

        // Screenshots go to a "walk" folder under the default screenshot directory.
        screenshots = std::make_unique<testing_support::Screenshots>(
            testing_support::Screenshots::folder(QStringLiteral(PENNAWICK_DEFAULT_SCREENSHOT_DIR)) +
                QStringLiteral("/walk"),
            nullptr);
        QString error;
        ASSERT_TRUE(pennawick::loadMainWindow(*engine, &error)) << error.toStdString();
        // The main window's first root object must be a QQuickWindow, or every later lookup fails
        // at the check below.
        window = qobject_cast<QQuickWindow*>(engine->rootObjects().constFirst());
        ASSERT_NE(window, nullptr);
        // The shell is built after loading finishes, so it is waited for before it and the root
        // stack are looked up by object name.
        ASSERT_TRUE(waitUntil([&] { return window->findChild<QQuickItem*>("appShellScreen") != nullptr; }));
        ASSERT_TRUE(waitUntil([&] { return window->property("darkMode").toBool() == dark; }));
        shell = window->findChild<QQuickItem*>("appShellScreen");
        stack = window->findChild<QQuickItem*>("rootStack");
    }

    // The program closes: its pages go with the window, and what they log on the way counts too.
    void closeProgram() {
        // Destroying the engine takes the window and its pages with it. Deferred deletes are then
        // delivered and the loop runs for a while, so that messages from the teardown also reach
        // qmlWarnings.
        engine.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        pause(200);
    }

    void seed() {
        const QDateTime now = QDateTime::currentDateTime();
        // Seeds one connection and its two buttons, keeping the ids that later scripts open. Lobby
        // carries VLAN 10; there are sales now, an hour ago and yesterday, a coin-out, a paid
        // top-up and a pending one with a checkout URL, and a wallet.
        connectionId = env.seedConnection(QStringLiteral("Lobby router"));
        buttonId = env.seedButton(connectionId, 20, 90, 60, QStringLiteral("default"), 0);
        env.seedButton(connectionId, 50, 24 * 60, 3 * 24 * 60, QString(), 1);
        const auto lobby = env.seedVendo(QStringLiteral("Lobby"), QStringLiteral("LOBBY"), QStringLiteral("10"));
        const auto canteen = env.seedVendo(QStringLiteral("Canteen"), QStringLiteral("CANTE"));
        env.seedSale(lobby.vendoId(), 25, now);
        env.seedSale(lobby.vendoId(), 10.5, now.addSecs(-3600));
        env.seedSale(canteen.vendoId(), 5, now.addDays(-1));
        env.seedCoinsOut(lobby.vendoId(), 120, 12, now.addDays(-2), now.addDays(-9));
        env.seedTopup(100, QStringLiteral("paid"), now.addSecs(-7200));
        topupId = env.seedTopup(50, QStringLiteral("pending"), now.addSecs(-600),
                                QStringLiteral("http://127.0.0.1:9/checkout/walk"));
        env.seedWallet(250.75, 300, 49.25);
        // Reloaded once after seeding so that the program starts from the seeded store.
        env.reload();
    }

    // Runs script on a page: its ids, properties and functions are in reach.
    QVariant run(QObject* page, const QString& script) {
        // Uses the QML context of the page's controller when it has one, and the page's own
        // otherwise. The page is the scope object, so its properties and ids resolve without
        // qualification. An error fails the test with the script's text.
        QObject* inner = page->property("controller").value<QObject*>();
        QQmlContext* context = qmlContext(inner ? inner : page);
        QQmlExpression expression(context, page, script);
        const QVariant result = expression.evaluate();
        EXPECT_FALSE(expression.hasError()) << script.toStdString() << ": "
                                            << expression.error().toString().toStdString();
        return result;
    }

    // The page in the shell's slot (built once shown, or after the shell's first frame).
    QQuickItem* topPage(int index) {
        // The children of shellPages are slots in destination order, each with an "item" property
        // that is null until its page is built. A failed wait is only an EXPECT, so a null page
        // may still be returned.
        auto* pages = shell->findChild<QQuickItem*>("shellPages");
        QQuickItem* slot = pages->childItems().at(index);
        EXPECT_TRUE(waitUntil([&] { return slot->property("item").value<QQuickItem*>() != nullptr; }));
        return slot->property("item").value<QQuickItem*>();
    }

    QQuickItem* currentPushed() { return stack->property("currentItem").value<QQuickItem*>(); }

    void settlePage(QObject* page) {
        QObject* controller = page->property("controller").value<QObject*>();
        // Waits up to 10 seconds for loading to end only when the page's controller has a
        // "loading" property, and then pauses 400 ms in every case.
        if (controller && controller->metaObject()->indexOfProperty("loading") >= 0) {
            EXPECT_TRUE(waitUntil([&] { return !controller->property("loading").toBool(); }, 10000))
                << page->objectName().toStdString() << " keeps loading";
        }
        pause(400);
    }

    // A refresh of the page that fails: what it showed stays, with its lasting mark; then a
    // refresh that succeeds brings it back as it was.
    void notCurrent(QQuickItem* page, const QString& what, const QString& failing, const QString& refresh) {
        // The refresh runs with the chosen reads failing, and must end with a non-empty banner,
        // which is shot. Without the failure, a second refresh must end with loading off and the
        // banner empty, with up to 20 seconds allowed for each.
        env.store().failWhen = [failing](const QString& path, bool) { return path.endsWith(failing); };
        run(page, refresh);
        ASSERT_TRUE(waitUntil([&] { return !run(page, QStringLiteral("controller.loading")).toBool(); }, 20000));
        env.settle();
        ASSERT_FALSE(run(page, QStringLiteral("controller.bannerText")).toString().isEmpty()) << what.toStdString();
        pause(300);
        shoot(what);
        env.store().failWhen = nullptr;
        run(page, refresh);
        ASSERT_TRUE(waitUntil([&] {
            return !run(page, QStringLiteral("controller.loading")).toBool() &&
                   run(page, QStringLiteral("controller.bannerText")).toString().isEmpty();
        }, 20000));
        pause(300);
    }

    // Renders the window's current frame into an image in device pixels.
    QImage grab() { return window->grabWindow(); }

    QColor pixelAt(const QImage& image, QQuickItem* item, QPointF at) {
        // Maps an item-local point into the scene and scales it by the image's device pixel ratio.
        // At a ratio of 2, scene point (10, 20) reads pixel (20, 40).
        const QPointF scene = item->mapToScene(at) * image.devicePixelRatio();
        return image.pixelColor(scene.toPoint());
    }

    QString shotName(const QString& what) const {
        // Theme, then the current width, then the subject, for example "dark-1400-vendos". The
        // width is taken at save time, so resized shots are named by each width.
        return QStringLiteral("%1-%2-%3").arg(dark ? QStringLiteral("dark") : QStringLiteral("light")).arg(width).arg(what);
    }

    void shoot(const QString& what) {
        EXPECT_TRUE(screenshots->save(window->contentItem(), shotName(what)));
        // While resizing is on, each shot also goes through the layout widths with the same
        // subject open.
        if (resizing) resizeThrough(what);
    }

    // The window goes through the widths where layouts change and back, with what is shown (a
    // dialog may be open); a binding loop or any other QML warning fails the run at its end.
    void resizeThrough(const QString& what) {
        // Sets width before each resize so that each shot carries its width. Saving directly
        // rather than through shoot keeps the sweep from starting again, and the window goes back
        // to the width it had.
        const int kept = width;
        for (int w : resizeWidths) {
            width = w;
            window->resize(w, 900);
            pause(150);
            EXPECT_TRUE(screenshots->save(window->contentItem(), shotName(what + QStringLiteral("-resized"))));
        }
        width = kept;
        window->resize(kept, 900);
        pause(150);
    }

    // Every placeholder box of a page is drawn in the theme's placeholder grey.
    void expectPlaceholders(QQuickItem* page, const QString& what) {
        // The grey is fixed per theme and compared exactly with each box's colour property rather
        // than its pixels.
        const QColor base = QColor::fromRgba(dark ? 0xFF424242 : 0xFFE0E0E0);
        int boxes = 0;
        for (QQuickItem* item : itemsUnder(page)) {
            // Every placeholder box carries its shine's stops, whatever the list names it.
            if (!item->property("bandStops").isValid()) continue;
            ++boxes;
            const QColor seen = item->property("color").value<QColor>();
            EXPECT_EQ(seen, base) << shotName(what).toStdString() << ": a placeholder box is " << text(seen);
        }
        EXPECT_GT(boxes, 0) << what.toStdString();
    }

    // A control's tooltip: white on Material's grey box, readable on the page in either theme.
    void expectTooltip(QQuickItem* control, const QString& what) {
        ASSERT_NE(control, nullptr) << what.toStdString();
        // Shows the attached tooltip with its own text. ToolTip.toolTip is the one shared tooltip
        // object, whose open state, box and label are read below.
        QQmlExpression show(qmlContext(control), control, QStringLiteral("ToolTip.show(ToolTip.text)"));
        show.evaluate();
        ASSERT_FALSE(show.hasError()) << show.error().toString().toStdString();
        QQmlExpression shared(qmlContext(control), control, QStringLiteral("ToolTip.toolTip"));
        auto* tip = shared.evaluate().value<QObject*>();
        ASSERT_NE(tip, nullptr);
        ASSERT_TRUE(waitUntil([&] { return tip->property("opened").toBool(); })) << what.toStdString();
        pause(700);
        EXPECT_TRUE(screenshots->save(window->contentItem(), shotName(what)));
        auto* box = tip->property("background").value<QQuickItem*>();
        auto* label = tip->property("contentItem").value<QQuickItem*>();
        ASSERT_NE(box, nullptr);
        ASSERT_NE(label, nullptr);
        // The fill is read from the grabbed frame 3 px inside the box's left edge at mid height,
        // after a 700 ms pause; the ink is the label's colour property.
        const QColor fill = pixelAt(grab(), box, QPointF(3, box->height() / 2));
        const QColor ink = label->property("color").value<QColor>();
        // 4.5 to 1 is the guidelines' minimum contrast for normal text.
        EXPECT_GE(contrast(ink, fill), 4.5) << shotName(what).toStdString() << ": tooltip text " << text(ink)
                                            << " on " << text(fill);
        QMetaObject::invokeMethod(tip, "close");
        EXPECT_TRUE(waitUntil([&] { return !tip->property("visible").toBool(); }));
    }

    // The empty corner at the page's bottom left shows the page background.
    void expectPageBackground(QQuickItem* page, const QString& what, const QColor& expected) {
        const QImage image = grab();
        // Six pixels in from the page's bottom-left corner, matched within a tolerance of 3 per
        // channel.
        const QColor seen = pixelAt(image, page, QPointF(6, page->height() - 6));
        EXPECT_TRUE(close(seen, expected)) << shotName(what).toStdString() << ": the page's empty corner is "
                                           << text(seen) << ", not " << text(expected);
    }

    // Opens a page's dialog by script; checks its fill, the dimmer and its buttons' texts; closes it.
    void dialog(QQuickItem* page, const QString& what, const QString& openScript, const QString& popupScript,
                const QStringList& buttons, const QColor& pageColor) {
        const QImage before = grab();
        // Read before the dialog opens, so the dimmer can be judged against the same point when it
        // is open.
        const QColor undimmed = pixelAt(before, page, QPointF(6, page->height() - 6));
        run(page, openScript);
        QObject* popup = run(page, popupScript).value<QObject*>();
        ASSERT_NE(popup, nullptr) << what.toStdString();
        ASSERT_TRUE(waitUntil([&] { return popup->property("opened").toBool(); }))
            << shotName(what).toStdString() << " does not open";
        pause(300);
        shoot(what);
        const QImage image = grab();
        auto* background = popup->property("background").value<QQuickItem*>();
        ASSERT_NE(background, nullptr);
        expectCardColour(image, background, what);
        // Only a modal pop-up is checked for dimming. The dimmed point may be at most 1 brighter
        // than before, which allows for rounding.
        if (popup->property("modal").toBool()) {
            const QColor dimmed = pixelAt(image, page, QPointF(6, page->height() - 6));
            EXPECT_LE(luminance(dimmed), luminance(undimmed) + 1)
                << shotName(what).toStdString() << ": the dimmer lightens the page (" << text(undimmed) << " to "
                << text(dimmed) << ")";
        }
        Q_UNUSED(pageColor);
        expectButtons(popup, what, buttons);
        QMetaObject::invokeMethod(popup, "close");
        EXPECT_TRUE(waitUntil([&] { return !popup->property("visible").toBool(); }));
        pause(300);
    }

    // A pop-up's fill is the card colour. Without OpenGL (offscreen) Qt draws no layered item, and
    // the Material pop-ups draw their fill in a layer for the shadow: there the fill's colour is read.
    void expectCardColour(const QImage& image, QQuickItem* background, const QString& what) {
        QColor fill = background->property("color").value<QColor>();
        // The colour property is trusted only under the software renderer, with a valid colour and
        // with a layer object whose "enabled" is true. Every other case reads the pixel 4 px
        // inside the background's left edge at mid height, matched within 4.
        if (window->rendererInterface()->graphicsApi() != QSGRendererInterface::Software || !fill.isValid() ||
            !background->property("layer").value<QObject*>() ||
            !background->property("layer").value<QObject*>()->property("enabled").toBool())
            fill = pixelAt(image, background, QPointF(4, background->height() / 2));
        EXPECT_TRUE(close(fill, theme->cardColor(), 4))
            << shotName(what).toStdString() << ": the pop-up is " << text(fill) << ", not the card colour "
            << text(theme->cardColor());
    }

    // Each text is drawn as written: a visible button shows it in a label that is not set in capitals.
    void expectButtons(QObject* popup, const QString& what, const QStringList& texts) {
        // The background's parent is the pop-up's root item. Labels are searched under it, and the
        // footer's buttons are measured in its coordinates.
        auto* background = popup->property("background").value<QQuickItem*>();
        ASSERT_NE(background, nullptr);
        QQuickItem* item = background->parentItem();
        ASSERT_NE(item, nullptr);
        QList<QQuickItem*> labels;
        for (QQuickItem* child : itemsUnder(item)) {
            // From each visible button, its content item and anything under it that has both font
            // and text properties is taken as a label.
            if (!child->inherits("QQuickAbstractButton") || !child->isVisible()) continue;
            auto* content = child->property("contentItem").value<QQuickItem*>();
            if (!content) continue;
            QList<QQuickItem*> candidates{content};
            candidates += itemsUnder(content);
            for (QQuickItem* c : candidates)
                if (c->metaObject()->indexOfProperty("font") >= 0 && c->metaObject()->indexOfProperty("text") >= 0)
                    labels << c;
        }
        // The footer's buttons stand clear of the dialog's right and bottom edges.
        if (auto* footer = popup->property("footer").value<QQuickItem*>(); footer && footer->isVisible()) {
            for (QQuickItem* child : itemsUnder(footer)) {
                if (!child->inherits("QQuickAbstractButton") || !child->isVisible() || child->width() <= 0) continue;
                auto* face = child->property("background").value<QQuickItem*>();
                // Measures the button's visible background when it has one, and the button itself
                // otherwise; each must stand at least 8 px from the right and bottom edges.
                QQuickItem* shape = face && face->isVisible() ? face : child;
                const QRectF box = shape->mapRectToItem(item, QRectF(0, 0, shape->width(), shape->height()));
                EXPECT_GE(item->width() - box.right(), 8) << shotName(what).toStdString() << ": a button is "
                                                          << item->width() - box.right() << " from the right edge";
                EXPECT_GE(item->height() - box.bottom(), 8) << shotName(what).toStdString() << ": a button is "
                                                            << item->height() - box.bottom() << " from the bottom edge";
            }
        }
        // Each wanted text must appear in at least one label, and every label showing it must be
        // mixed case. An empty list leaves only the footer check.
        for (const QString& wanted : texts) {
            bool found = false;
            for (QQuickItem* label : labels) {
                if (label->property("text").toString() != wanted) continue;
                found = true;
                EXPECT_EQ(label->property("font").value<QFont>().capitalization(), QFont::MixedCase)
                    << shotName(what).toStdString() << ": \"" << wanted.toStdString() << "\" is drawn in capitals";
            }
            EXPECT_TRUE(found) << shotName(what).toStdString() << ": no button \"" << wanted.toStdString() << "\"";
        }
    }

    void select(int index) {
        // Switches the shell's destination through its controller, by index in the order of the
        // shell's pages.
        QMetaObject::invokeMethod(shell->property("controller").value<QObject*>(), "selectDestination", Q_ARG(int, index));
        pause(200);
    }

    void push(QQuickItem* from, const QString& script, const char* name) {
        // The push counts only when the depth has grown by one and the stack is no longer busy, so
        // its transition has finished. The new page must carry the expected object name.
        const int depth = stack->property("depth").toInt();
        run(from, script);
        ASSERT_TRUE(waitUntil([&] { return stack->property("depth").toInt() == depth + 1 && !stack->property("busy").toBool(); }))
            << name << " was not pushed";
        ASSERT_EQ(currentPushed()->objectName(), QString::fromLatin1(name));
        settlePage(currentPushed());
    }

    void pop() {
        // Pops from the current pushed page's own context and waits for the depth to drop by one
        // and the transition to end.
        const int depth = stack->property("depth").toInt();
        run(currentPushed(), QStringLiteral("AppNavigation.pop()"));
        ASSERT_TRUE(waitUntil([&] { return stack->property("depth").toInt() == depth - 1 && !stack->property("busy").toBool(); }));
        pause(300);
    }

    void walkAt(int w, bool resize = false) {
        // Only the call that asks for it sweeps the widths; the test asks at 1400 alone. The
        // height stays 900 throughout.
        resizing = resize;
        width = w;
        window->resize(w, 900);
        pause(300);
        // The scaffold background is the expected corner for every page except the dashboard.
        const QColor page = theme->scaffoldBackground();
        const QStringList cancelApply{QStringLiteral("Cancel"), QStringLiteral("Apply")};

        // Dashboard: its own dark look in either theme.
        select(0);
        QQuickItem* dashboard = topPage(0);
        settlePage(dashboard);
        shoot(QStringLiteral("dashboard"));
        // The dashboard expects the same fixed dark colour in both themes.
        expectPageBackground(dashboard, QStringLiteral("dashboard"), QColor(0x04, 0x10, 0x18));
        {
            // The dashboard's panels keep their own border in either theme.
            int cards = 0;
            for (QQuickItem* item : itemsUnder(dashboard)) {
                // A card's box: the card (its pages may rename it) holds a frame that holds the box.
                if (item->objectName() != QLatin1String("box") || !item->isVisible()) continue;
                // A visible item named "box" counts as a card's box when its grandparent has an
                // "elevated" property, and its border colour must equal the fixed panel colour.
                QQuickItem* card = item->parentItem() ? item->parentItem()->parentItem() : nullptr;
                if (!card || card->metaObject()->indexOfProperty("elevated") < 0) continue;
                QQuickItem* box = item;
                ++cards;
                const QColor border = box->property("border").value<QObject*>()->property("color").value<QColor>();
                EXPECT_EQ(border, QColor(0x17, 0x47, 0x60))
                    << shotName(QStringLiteral("dashboard")).toStdString() << ": a panel border is " << text(border);
            }
            EXPECT_GT(cards, 0);
        }
        dialog(dashboard, QStringLiteral("dashboard-month"),
               QStringLiteral("monthDialog.openOn(controller.selectedMonthYear, controller.selectedMonthNumber)"),
               QStringLiteral("monthDialog"), cancelApply, page);
        {
            // The chosen month chip's text is readable on its fill.
            run(dashboard, QStringLiteral("monthDialog.openOn(2026, 3)"));
            QObject* months = run(dashboard, QStringLiteral("monthDialog")).value<QObject*>();
            ASSERT_TRUE(waitUntil([&] { return months->property("opened").toBool(); }));
            QQuickItem* chip = nullptr;
            for (QQuickItem* item : itemsUnder(months->property("contentItem").value<QQuickItem*>()))
                if (item->objectName() == QLatin1String("monthChip_Mar")) chip = item;
            ASSERT_NE(chip, nullptr);
            ASSERT_TRUE(chip->property("checked").toBool());
            pause(300);
            auto* face = chip->property("background").value<QQuickItem*>();
            // Offscreen the Material button fill is drawn in a layer that comes out blank: read its colour.
            QColor fill = face->property("color").value<QColor>();
            if (window->rendererInterface()->graphicsApi() != QSGRendererInterface::Software || !fill.isValid())
                fill = pixelAt(grab(), face, QPointF(6, face->height() / 2));
            const QColor ink = chip->property("contentItem").value<QQuickItem*>()->property("color").value<QColor>();
            EXPECT_GE(contrast(ink, fill), 4.5) << shotName(QStringLiteral("dashboard-month")).toStdString()
                                                << ": the chosen month is " << text(ink) << " on " << text(fill);
            QMetaObject::invokeMethod(months, "close");
            EXPECT_TRUE(waitUntil([&] { return !months->property("visible").toBool(); }));
            pause(300);
        }
        dialog(dashboard, QStringLiteral("dashboard-day"), QStringLiteral("dayPicker.openOn(controller.selectedDay, \"\")"),
               QStringLiteral("dayPicker"), {QStringLiteral("Cancel"), QStringLiteral("OK")}, page);
        dialog(dashboard, QStringLiteral("dashboard-range"),
               QStringLiteral("rangePicker.openOn(controller.rangeFirstDay, controller.rangeLastDay)"),
               QStringLiteral("rangePicker"), {QStringLiteral("Cancel"), QStringLiteral("OK")}, page);
        {
            // The calendar in en_US whatever the system: the week starts on Sunday.
            run(dashboard, QStringLiteral("dayPicker.openOn(controller.selectedDay, \"\")"));
            QObject* picker = run(dashboard, QStringLiteral("dayPicker")).value<QObject*>();
            ASSERT_TRUE(waitUntil([&] { return picker->property("opened").toBool(); }));
            auto* grid = picker->findChild<QQuickItem*>("monthGrid");
            ASSERT_NE(grid, nullptr);
            EXPECT_EQ(grid->property("locale").value<QLocale>().name(), QStringLiteral("en_US"));
            EXPECT_EQ(grid->property("locale").value<QLocale>().firstDayOfWeek(), Qt::Sunday);
            QMetaObject::invokeMethod(picker, "close");
            EXPECT_TRUE(waitUntil([&] { return !picker->property("visible").toBool(); }));
        }
        {
            // The profile sheet: the card colour of the theme.
            auto* bar = dashboard->findChild<QQuickItem*>("sharedAppBar");
            ASSERT_NE(bar, nullptr);
            dialog(bar, QStringLiteral("profile-sheet"), QStringLiteral("openProfileMenu()"), QStringLiteral("profileSheet"),
                   {QStringLiteral("Sign Out")}, page);
            // "Sign Out" spans the sheet, which spans the window.
            run(bar, QStringLiteral("openProfileMenu()"));
            QObject* sheet = run(bar, QStringLiteral("profileSheet")).value<QObject*>();
            ASSERT_TRUE(waitUntil([&] { return sheet->property("opened").toBool(); }));
            QQuickItem* signOut = nullptr;
            for (QQuickItem* item : itemsUnder(sheet->property("contentItem").value<QQuickItem*>()))
                if (item->objectName() == QLatin1String("signOutButton")) signOut = item;
            ASSERT_NE(signOut, nullptr);
            // The button must be within 48 px, plus 1 px of slack, of the window's width.
            EXPECT_GE(signOut->width(), window->width() - 48 - 1) << shotName(QStringLiteral("profile-sheet")).toStdString()
                                                                 << ": \"Sign Out\" is " << signOut->width() << " wide";
            QMetaObject::invokeMethod(sheet, "close");
            EXPECT_TRUE(waitUntil([&] { return !sheet->property("visible").toBool(); }));
            pause(300);
        }

        // Generate, its connection dialog, and the connection's pages.
        select(1);
        QQuickItem* generate = topPage(1);
        settlePage(generate);
        shoot(QStringLiteral("generate"));
        expectPageBackground(generate, QStringLiteral("generate"), page);
        expectTooltip(generate->findChild<QQuickItem*>(QStringLiteral("refreshAction")), QStringLiteral("generate-tooltip"));
        dialog(generate, QStringLiteral("generate-connection-dialog"), QStringLiteral("openConnectionDialog(\"\")"),
               QStringLiteral("connectionDialog"), {QStringLiteral("Cancel"), QStringLiteral("Save")}, page);
        dialog(generate, QStringLiteral("generate-delete-dialog"),
               QStringLiteral("deleteDialog.open()"), QStringLiteral("deleteDialog"),
               {QStringLiteral("Cancel"), QStringLiteral("Delete")}, page);

        // Opens the seeded connection and waits up to 10 seconds for it to come online before the
        // shot.
        push(generate, QStringLiteral("openConnection(\"%1\")").arg(connectionId), "generateConnectionScreen");
        QQuickItem* connection = currentPushed();
        ASSERT_TRUE(waitUntil([&] { return run(connection, QStringLiteral("controller.online")).toBool(); }, 10000));
        pause(300);
        shoot(QStringLiteral("connection"));
        expectPageBackground(connection, QStringLiteral("connection"), page);
        // Generating with the seeded button opens the voucher dialog with its Copy and Done
        // buttons.
        dialog(connection, QStringLiteral("connection-voucher"), QStringLiteral("controller.generate(\"%1\")").arg(buttonId),
               QStringLiteral("voucherDialog"), {QStringLiteral("Copy"), QStringLiteral("Done")}, page);
        {
            // A voucher add the router resets: the pill reads "Offline".
            env.router().setDropOn(QStringLiteral("/ip/hotspot/user/add"), fakes::FakeRouter::Drop::Reset);
            run(connection, QStringLiteral("controller.generate(\"%1\")").arg(buttonId));
            ASSERT_TRUE(waitUntil([&] {
                return !run(connection, QStringLiteral("controller.online")).toBool() &&
                       !run(connection, QStringLiteral("controller.progressShown")).toBool();
            }, 20000));
            env.router().setDropOn(QString());
            pause(300);
            shoot(QStringLiteral("connection-offline"));
        }

        // Settings and the profiles page are each pushed from the connection page and popped back
        // to it. The two pops at 894 and 895 leave the generate page on top.
        push(connection, QStringLiteral("openSettings()"), "settingsScreen");
        QQuickItem* settings = currentPushed();
        shoot(QStringLiteral("settings"));
        expectPageBackground(settings, QStringLiteral("settings"), page);
        dialog(settings, QStringLiteral("settings-button-dialog"), QStringLiteral("controller.openButtonDialog(\"\")"),
               QStringLiteral("buttonDialog"), {QStringLiteral("Cancel"), QStringLiteral("Add")}, page);
        pop();

        push(connection, QStringLiteral("AppNavigation.push(profilesPage, {})"), "hotspotUserProfilesScreen");
        QQuickItem* profiles = currentPushed();
        shoot(QStringLiteral("profiles"));
        expectPageBackground(profiles, QStringLiteral("profiles"), page);
        dialog(profiles, QStringLiteral("profiles-dialog"), QStringLiteral("controller.openDialog()"),
               QStringLiteral("profileDialog"), {QStringLiteral("Cancel"), QStringLiteral("Create")}, page);
        pop();
        pop();

        // Vendos, the vendo form, a vendo's details and its coin-outs.
        select(2);
        QQuickItem* vendos = topPage(2);
        settlePage(vendos);
        shoot(QStringLiteral("vendos"));
        expectPageBackground(vendos, QStringLiteral("vendos"), page);
        expectPlaceholders(vendos, QStringLiteral("vendos"));
        // Clicking the add button opens the vendo form as a user would, so its Create button is
        // checked in the add mode.
        dialog(vendos, QStringLiteral("vendos-form"), QStringLiteral("addButton.clicked()"), QStringLiteral("form"),
               {QStringLiteral("Cancel"), QStringLiteral("Create")}, page);
        dialog(vendos, QStringLiteral("vendos-sort"), QStringLiteral("sortDialog.openWith(0, true)"),
               QStringLiteral("sortDialog"), cancelApply, page);
        // Asks to delete the first tile's vendo, taken from its record.
        dialog(vendos, QStringLiteral("vendos-delete"), QStringLiteral("deleteDialog.ask(tileRepeater.itemAt(0).record.vendo)"),
               QStringLiteral("deleteDialog"), {QStringLiteral("Cancel"), QStringLiteral("Delete")}, page);

        notCurrent(vendos, QStringLiteral("vendos-not-current"), QStringLiteral("/vendos"), QStringLiteral("controller.load()"));
        push(vendos, QStringLiteral("openDetails(tileRepeater.itemAt(0).record.vendo)"), "vendoDetailsScreen");
        QQuickItem* details = currentPushed();
        shoot(QStringLiteral("vendo-details"));
        expectPageBackground(details, QStringLiteral("vendo-details"), page);
        expectPlaceholders(details, QStringLiteral("vendo-details"));
        // The details page is marked as not current by failing the sales read.
        notCurrent(details, QStringLiteral("vendo-details-not-current"), QStringLiteral("/vendo_transactions"),
                   QStringLiteral("controller.reload(true)"));
        dialog(details, QStringLiteral("vendo-details-delete"), QStringLiteral("deleteDialog.open()"),
               QStringLiteral("deleteDialog"), {QStringLiteral("Cancel"), QStringLiteral("Delete")}, page);
        dialog(details, QStringLiteral("vendo-details-edit"), QStringLiteral("editDialog.openEdit()"),
               QStringLiteral("editDialog"), {QStringLiteral("Cancel"), QStringLiteral("Save")}, page);
        dialog(details, QStringLiteral("vendo-details-key"), QStringLiteral("keyDialog.open()"),
               QStringLiteral("keyDialog"), {QStringLiteral("Copy"), QStringLiteral("Regenerate"), QStringLiteral("Close")}, page);
        dialog(details, QStringLiteral("vendo-details-menu"), QStringLiteral("pageMenu.open()"),
               QStringLiteral("pageMenu"), {}, page);
        dialog(details, QStringLiteral("vendo-details-range"),
               QStringLiteral("rangePicker.openOn(controller.rangeStartDay, controller.rangeEndDay)"),
               QStringLiteral("rangePicker"), {QStringLiteral("Cancel"), QStringLiteral("OK")}, page);

        push(details, QStringLiteral("AppNavigation.push(root.coinsOutPage, { vendo: controller.vendo })"),
             "vendoCoinsOutRecordsScreen");
        QQuickItem* coinsOut = currentPushed();
        shoot(QStringLiteral("coins-out"));
        expectPageBackground(coinsOut, QStringLiteral("coins-out"), page);
        expectPlaceholders(coinsOut, QStringLiteral("coins-out"));
        {
            // A coin-out recorded meanwhile, so the next refresh reads the store rather than the
            // figures kept for a few seconds.
            const auto vendo = run(coinsOut, QStringLiteral("controller.vendo")).value<pennawick::VendoModel>();
            // The coin-out goes through the provider and must succeed before the failing refresh.
            ASSERT_TRUE(testing_support::run(env.provider().executeVendoCoinsOut(vendo)));
        }
        notCurrent(coinsOut, QStringLiteral("coins-out-not-current"), QStringLiteral("/vendo_coins_outs"),
                   QStringLiteral("controller.reload()"));
        dialog(coinsOut, QStringLiteral("coins-out-confirm"), QStringLiteral("confirmDialog.open()"),
               QStringLiteral("confirmDialog"), {QStringLiteral("Cancel"), QStringLiteral("Execute")}, page);
        // Pops the coin-outs page and then the details page, back to the vendos page.
        pop();
        pop();

        // Script, the voucher-type dialog and its "Unit" drop-down.
        select(3);
        QQuickItem* script = topPage(3);
        settlePage(script);
        shoot(QStringLiteral("script"));
        expectPageBackground(script, QStringLiteral("script"), page);
        dialog(script, QStringLiteral("script-voucher-type"), QStringLiteral("controller.openAddDialog()"),
               QStringLiteral("addDialog"), {QStringLiteral("Cancel"), QStringLiteral("Create")}, page);
        {
            run(script, QStringLiteral("controller.openAddDialog()"));
            QObject* add = run(script, QStringLiteral("addDialog")).value<QObject*>();
            ASSERT_TRUE(waitUntil([&] { return add->property("opened").toBool(); }));
            // The Unit drop-down's list is its popup property, opened directly.
            auto* unit = add->findChild<QQuickItem*>("unitBox");
            ASSERT_NE(unit, nullptr);
            QObject* list = unit->property("popup").value<QObject*>();
            QMetaObject::invokeMethod(list, "open");
            ASSERT_TRUE(waitUntil([&] { return list->property("opened").toBool(); }));
            pause(300);
            shoot(QStringLiteral("script-unit-list"));
            // The list is on the card colour and its entries are in the theme's text colour.
            const QImage image = grab();
            expectCardColour(image, list->property("background").value<QQuickItem*>(), QStringLiteral("script-unit-list"));
            auto* listItem = list->property("contentItem").value<QQuickItem*>();
            bool entries = false;
            for (QQuickItem* entry : itemsUnder(listItem)) {
                // Every visible entry that is not highlighted must differ from the card colour by
                // more than 80 in luminance. Highlighted entries are passed over, and at least one
                // entry must be checked.
                if (!entry->inherits("QQuickAbstractButton") || !entry->isVisible()) continue;
                auto* label = entry->property("contentItem").value<QQuickItem*>();
                const QColor color = label->property("color").value<QColor>();
                if (entry->property("highlighted").toBool()) continue;
                entries = true;
                EXPECT_GT(std::abs(luminance(color) - luminance(theme->cardColor())), 80)
                    << "\"" << entry->property("text").toString().toStdString() << "\" is " << text(color)
                    << " on " << text(theme->cardColor());
            }
            EXPECT_TRUE(entries);
            QMetaObject::invokeMethod(list, "close");
            // Closes the list before the dialog, and waits only for the dialog to go.
            QMetaObject::invokeMethod(add, "close");
            EXPECT_TRUE(waitUntil([&] { return !add->property("visible").toBool(); }));
            pause(300);
        }

        // Wallet, the cash-in dialog and the payment page.
        select(4);
        QQuickItem* wallet = topPage(4);
        settlePage(wallet);
        shoot(QStringLiteral("wallet"));
        expectPageBackground(wallet, QStringLiteral("wallet"), page);
        dialog(wallet, QStringLiteral("wallet-cash-in"), QStringLiteral("cashInDialog.open()"),
               QStringLiteral("cashInDialog"), {QStringLiteral("Cancel"), QStringLiteral("Continue")}, page);
        {
            // The amount field has the theme's fill inside the dialog.
            run(wallet, QStringLiteral("cashInDialog.open()"));
            QObject* cashIn = run(wallet, QStringLiteral("cashInDialog")).value<QObject*>();
            ASSERT_TRUE(waitUntil([&] { return cashIn->property("opened").toBool(); }));
            auto* field = cashIn->property("amountField").value<QQuickItem*>();
            auto* fieldBackground = field->property("background").value<QQuickItem*>();
            pause(200);
            // The field's fill is read 8 px inside its right edge at mid height and matched to the
            // theme's input fill within 4.
            const QColor fill = pixelAt(grab(), fieldBackground, QPointF(fieldBackground->width() - 8, fieldBackground->height() / 2));
            EXPECT_TRUE(close(fill, theme->inputFill(), 4)) << "the amount field is " << text(fill);
            QMetaObject::invokeMethod(cashIn, "close");
            EXPECT_TRUE(waitUntil([&] { return !cashIn->property("visible").toBool(); }));
            pause(300);
        }
        // The payment page gets the pending top-up's id and the same checkout URL that was seeded
        // for it.
        push(wallet, QStringLiteral("AppNavigation.push(paymentPage, { paymentUrl: \"http://127.0.0.1:9/checkout/walk\", topupId: \"%1\" })").arg(topupId),
             "paymentWebViewScreen");
        QQuickItem* payment = currentPushed();
        shoot(QStringLiteral("payment"));
        expectPageBackground(payment, QStringLiteral("payment"), page);
        pop();
        // Ends on the dashboard, so the next walk starts where this one did.
        select(0);
    }

    // Built without signing in, because SetUp first saves the theme preference and then signs in.
    testing_support::AppFixture env{testing_support::AppFixture::Options{.signIn = false}};
    // Declared after the fixture, so it is destroyed first. closeProgram resets it earlier, so the
    // warnings from the teardown are counted.
    std::unique_ptr<QQmlApplicationEngine> engine = std::make_unique<QQmlApplicationEngine>();
    std::unique_ptr<testing_support::Screenshots> screenshots;
    // Owned by the engine's window; these hold only while the engine lives.
    QQuickWindow* window = nullptr;
    QQuickItem* shell = nullptr;
    QQuickItem* stack = nullptr;
    // Theme data for the chosen mode, set in SetUp.
    pennawick::AppThemeData* theme = nullptr;
    bool dark = false;
    // Whether each shot also sweeps the widths.
    bool resizing = false;
    // The width the current shot is named by; resizeThrough changes it and puts it back.
    int width = 0;
    QString logoFile;
    QString connectionId;
    QString buttonId;
    QString topupId;
};

TEST_P(ProgramWalk, EveryPageAndDialogInTheTheme) {
    // qmlWarnings is shared by the whole run, so it is emptied before the walk and checked only
    // after the program has closed.
    qmlWarnings.clear();
    walkAt(1400, true);
    // The narrow walk takes no resize sweep.
    walkAt(420);
    closeProgram();
    EXPECT_TRUE(qmlWarnings.isEmpty()) << "QML warnings:\n" << qmlWarnings.join('\n').toStdString();
}

// The walk hears what QML reports: a binding loop and a script error.
TEST(ProgramWalkWarnings, QmlWarningsAreHeard) {
    qmlWarnings.clear();
    QQmlEngine engine;
    QQmlComponent component(&engine);
    // width and height are bound to each other, which is a binding loop, and x reads a property of
    // null, which is a script error. The qrc URL is the kind the handler counts as coming from
    // QML.
    component.setData("import QtQuick\nItem {\n    id: a\n    property Item none: null\n"
                      "    width: a.height + 1\n    height: a.width + 1\n    x: none.width\n}",
                      QUrl(QStringLiteral("qrc:/walk/Faulty.qml")));
    std::unique_ptr<QObject> item(component.create());
    ASSERT_TRUE(item) << component.errorString().toStdString();
    // Gives the engine a turn to report, in case the messages are delivered through the loop.
    QCoreApplication::processEvents();
    const QString all = qmlWarnings.join('\n');
    EXPECT_TRUE(all.contains(QLatin1String("Binding loop detected"))) << all.toStdString();
    EXPECT_TRUE(all.contains(QLatin1String("Cannot read property 'width' of null"))) << all.toStdString();
    // Emptied so that these expected warnings do not reach the walk's own check.
    qmlWarnings.clear();
}

INSTANTIATE_TEST_SUITE_P(Themes, ProgramWalk, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "Dark" : "Light"; });

}  // namespace

int main(int argc, char** argv) {
    // Runs without a display unless the platform is already set; the renderer checks above allow
    // for offscreen drawing.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    if (qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR")) {
        // Static so that the folder outlives the tests. Qt expects the runtime directory to be
        // 0700, hence the owner-only permissions.
        static QTemporaryDir runtime;
        QFile::setPermissions(runtime.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        qputenv("XDG_RUNTIME_DIR", runtime.path().toLocal8Bit());
    }
    // A system that is not en_US: the program must not follow it.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    // Test mode keeps standard paths away from the user's real folders.
    QStandardPaths::setTestModeEnabled(true);
    // Installed before the application exists, so that even the earliest QML messages are
    // recorded; the old handler is kept so messages are passed on.
    previousHandler = qInstallMessageHandler(recordQmlMessages);
    pennawick::setApplicationIdentity();
    // Qt WebEngine Quick must be initialized before the application object is constructed.
    QtWebEngineQuick::initialize();
    QApplication app(argc, argv);
    // The fonts are loaded once the application exists and before any test builds a window.
    pennawick::loadAppFonts();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
