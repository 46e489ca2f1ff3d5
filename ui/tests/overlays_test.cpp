/*
 * Checks the overlays from their arithmetic up to whole interactions: rest heights and release
 * rules of sheets as plain functions, then sheets, dialogs, prompts, menus and toasts in a real
 * but undisplayed window. The Overlays fixture gives that window a theme, strings and a focused
 * field, so tests can see focus leave and come back. Calls that answer later are coroutines;
 * start() runs one and records its answer, the test acts on the host's top popup, and settle()
 * lets closing and deletion finish before anything is checked. Toasts adds a controller on virtual
 * time, which makes display times exact to the millisecond.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <cmath>
#include <limits>

#include "l10n/src/catalog/strings_scope.h"
#include "l10n/src/catalog/translator.h"
#include "testing/run_task.h"
#include "testing/virtual_time.h"
#include "ui/src/forms/form_controller.h"
#include "ui/src/forms/text_field.h"
#include "ui/src/overlays/adaptive_sheet.h"
#include "ui/src/overlays/dialogs.h"
#include "ui/src/overlays/menu_actions.h"
#include "ui/src/overlays/overlay_host.h"
#include "ui/src/overlays/sheet_physics.h"
#include "ui/src/overlays/toast.h"
#include "ui/src/theme/animation.h"
#include "ui/src/theme/platform_appearance.h"
#include "ui/src/theme/theme_root.h"
#include "ui/src/theme/tokens.h"
#include "ui/src/widgets/buttons.h"
#include "ui/src/widgets/money.h"
#include "ui/src/widgets/overlay_scroll_bar.h"

namespace tobrix::ui {
namespace {

// The dialog form starts at exactly 600 px, the same width at which the shell leaves its tab bar.
TEST(SheetPhysics, ModeFollowsTheWindowWidth) {
    EXPECT_TRUE(sheetIsDialog(600));
    EXPECT_FALSE(sheetIsDialog(599));
}

TEST(SheetPhysics, RestHeights) {
    // The full rest is what remains of 800 after the 300 keyboard, the 24 inset and an 8 px gap,
    // so 468. Half is half the window and still fits below it.
    const SheetRests content = sheetRests(800, 300, 24, SheetSize::content);
    EXPECT_DOUBLE_EQ(content.full, 800 - 300 - 24 - 8);
    EXPECT_DOUBLE_EQ(content.half, 400);
    // A detents sheet ignores the keyboard; the full rest is at most 92 % of the window.
    const SheetRests detents = sheetRests(800, 300, 0, SheetSize::detents);
    // 92 % of 800 is 736; the 300 passed for the keyboard changes nothing here.
    EXPECT_DOUBLE_EQ(detents.full, 736);
    EXPECT_DOUBLE_EQ(detents.half, 400);
    // 100 - 200 - 8 is negative, so full is held at 0, and half, which would be 50, may not exceed
    // full and becomes 0 too.
    const SheetRests tiny = sheetRests(100, 200, 0, SheetSize::content);
    EXPECT_DOUBLE_EQ(tiny.full, 0);
    EXPECT_DOUBLE_EQ(tiny.half, 0);
}

// The position means different things for the two kinds. For a content sheet it is how far it was
// pulled down from its rest, for a detents sheet its current height. A positive velocity is
// downward for both.
TEST(SheetPhysics, ReleaseDecisions) {
    struct Case {
        const char* name;
        SheetSize size;
        qreal position;
        qreal velocity;
        SheetRelease expected;
    };
    const SheetRests rests{.full = 800, .half = 400};
    // Rows come in pairs around a limit. For detents, three quarters of the half rest is 300, so
    // 299 closes and 300 stays; 600 is midway between the rests at 400 and 800; and a fast
    // downward fling still counts as starting from half at 401 but not at 402.
    const Case cases[] = {
        {"content: 96 px slowly snaps back", SheetSize::content, 96, 0, {false, 0}},
        {"content: 97 px closes", SheetSize::content, 97, 0, {true, 0}},
        {"content: a fling above 700 px/s closes", SheetSize::content, 10, 701, {true, 0}},
        {"content: 700 px/s is not a fling", SheetSize::content, 10, 700, {false, 0}},
        {"detents: below three quarters of half closes", SheetSize::detents, 299, 0, {true, 0}},
        {"detents: at three quarters settles on the nearer rest", SheetSize::detents, 300, 0, {false, 400}},
        {"detents: a fast fling at half closes", SheetSize::detents, 401, 1000, {true, 0}},
        {"detents: a fast fling above half goes to half", SheetSize::detents, 402, 1000, {false, 400}},
        {"detents: a downward fling goes to half", SheetSize::detents, 700, 601, {false, 400}},
        {"detents: an upward fling goes to full", SheetSize::detents, 420, -601, {false, 800}},
        {"detents: a tie goes to half", SheetSize::detents, 600, 0, {false, 400}},
        {"detents: nearer full", SheetSize::detents, 601, 0, {false, 800}},
    };
    for (const Case& c : cases) {
        // The content rule needs no rests, since its sheet either returns to 0 or closes.
        const SheetRelease r = c.size == SheetSize::content
                                   ? contentSheetRelease(c.position, c.velocity)
                                   : detentsSheetRelease(c.position, c.velocity, rests);
        EXPECT_EQ(r, c.expected) << c.name;
    }
}

// A downward drag adds to a content sheet's offset but takes from a detents sheet's height. From
// 400, a drag of -500 would give 900 and is held at 800, and a drag of 500 would give -100 and is
// held at 0.
TEST(SheetPhysics, DraggingAndPlacement) {
    const SheetRests rests{.full = 800, .half = 400};
    EXPECT_DOUBLE_EQ(sheetDragged(0, -50, SheetSize::content, rests), 0);  // never above its rest
    EXPECT_DOUBLE_EQ(sheetDragged(10, 40, SheetSize::content, rests), 50);
    EXPECT_DOUBLE_EQ(sheetDragged(400, -500, SheetSize::detents, rests), 800);  // up grows, up to full
    EXPECT_DOUBLE_EQ(sheetDragged(400, 500, SheetSize::detents, rests), 0);
    // Below its half rest the sheet is no longer made shorter. At 300 it keeps the height of 400
    // and is moved down by the missing 100.
    const DetentsPlacement below = detentsPlacement(300, rests);
    EXPECT_DOUBLE_EQ(below.height, 400);
    EXPECT_DOUBLE_EQ(below.drop, 100);
    EXPECT_FALSE(below.scrollable);
    // One pixel short of full already lets the content scroll, so a rounding difference at the top
    // does not lock it.
    EXPECT_TRUE(detentsPlacement(799, rests).scrollable);
}

// A small catalog with the keys these tests read. The messages stay English whatever the code is;
// the code changes only the language name and the flag that is true for "ar", which is what the
// copy test varies.
std::shared_ptr<const l10n::Translator> catalog(const QString& code = QStringLiteral("en")) {
    l10n::MessageCatalog messages({{"common.close", "Close"},
                                   {"common.cancel", "Cancel"},
                                   {"common.save", "Save"},
                                   {"common.required", "Required"},
                                   {"common.discardTitle", "Discard changes?"},
                                   {"common.discardBody", "Your input will be lost."},
                                   {"common.discard", "Discard"},
                                   {"common.keepEditing", "Keep editing"},
                                   {"common.copied", "Copied"},
                                   {"desktop.copyAmount", "Copy amount"}});
    return std::make_shared<const l10n::Translator>(std::move(messages), std::nullopt,
                                                    code == QStringLiteral("ar"), code);
}

template <typename T>
struct Pending {
    bool done = false;
    T value{};
};

template <typename T>
QCoro::Task<> collect(QCoro::Task<T> task, std::shared_ptr<Pending<T>> out) {
    out->value = co_await std::move(task);
    out->done = true;
}

template <typename T>
std::shared_ptr<Pending<T>> start(QCoro::Task<T> task) {
    auto out = std::make_shared<Pending<T>>();
    collect(std::move(task), out);
    return out;
}

class Overlays : public ::testing::Test {
  protected:
    // Reduced motion puts overlays in their end state at once, so most tests need no clock. The
    // theme and the strings are installed before the field and any overlay are created.
    Overlays() : appearance({.reducedMotion = true}) {
        window.setAttribute(Qt::WA_DontShowOnScreen);
        window.resize(420, 700);
        installTheme(&window, resolveTheme(ThemePreference::light, false, false, false));
        scope = new l10n::StringsScope(catalog(), &window);
        auto* column = new QVBoxLayout(&window);
        field = new QLineEdit(&window);
        field->setObjectName(QStringLiteral("pageField"));
        column->addWidget(field);
        column->addStretch();
        window.show();
        // Focus is only given inside an active window. The page field is then focused so that
        // tests can check that it loses the focus to an overlay and gets it back.
        QApplication::setActiveWindow(&window);
        field->setFocus();
        QApplication::processEvents();
        host = OverlayHost::of(&window);
    }

    // Lets posted work (count publication, deferred deletes) run.
    static void settle() {
        QApplication::processEvents();
        // Called outside a running event loop, processEvents() leaves objects marked with
        // deleteLater() alone, so their deletion is sent explicitly. The last pass handles what
        // those deletions posted in turn.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QApplication::processEvents();
    }

    // Matches the signature of a sheet builder, so it can be passed by name. The minimum height
    // gives the sheet some content to size itself by.
    static QWidget* contentLabel(QWidget* parent) {
        auto* w = new QWidget(parent);
        w->setMinimumHeight(120);
        return w;
    }

    // Declared before the window, so the reduced motion is in force when the window is built and
    // lasts until it has been destroyed.
    ScopedAppearance appearance;
    QWidget window;
    l10n::StringsScope* scope;
    QLineEdit* field;
    OverlayHost* host;
};

// Opens the same sheet on both sides of the 600 px bound in one window, so the form must be
// decided on each opening.
TEST_F(Overlays, ASheetIsABottomSheetInNarrowWindowsAndADialogInWideOnes) {
    for (int width : {599, 600}) {
        window.resize(width, 700);
        settle();
        AdaptiveSheet* sheet = openAdaptiveSheet(&window, contentLabel, {.title = QStringLiteral("Title")});
        settle();
        EXPECT_EQ(sheet->isDialog(), width >= 600) << width;
        const QRect s = sheet->surface()->geometry();
        if (sheet->isDialog()) {
            EXPECT_LE(s.width(), 560);
            EXPECT_TRUE(sheet->closeButton()->isVisibleTo(sheet));
            EXPECT_EQ(sheet->closeButton()->accessibleName(), QStringLiteral("Close"));
        } else {
            EXPECT_EQ(s.width(), width);
            // QRect::bottom() is the last row inside, so height - 1 means flush with the window's
            // lower edge.
            EXPECT_EQ(s.bottom(), window.height() - 1);
            EXPECT_FALSE(sheet->closeButton()->isVisibleTo(sheet));
        }
        // Closes directly, without a value and without going through a back request.
        sheet->closeNow(std::nullopt);
        settle();
    }
    EXPECT_EQ(host->popupCount(), 0);
}

// A compact sheet with a long form is read with a mouse: the wheel raises it to full and then
// scrolls it, and its thin scroll bar scrolls without dragging the sheet or asking to discard.
TEST_F(Overlays, TheWheelAndTheScrollBarScrollACompactSheet) {
    window.resize(400, 800);
    settle();
    SheetOptions options;
    options.size = SheetSize::detents;
    // Always dirty, so a drag that wrongly reached the sheet as a request to close would open a
    // question and raise the popup count to 2.
    options.isDirty = [] { return true; };
    AdaptiveSheet* sheet = openAdaptiveSheet(
        &window,
        [](QWidget* parent) {
            auto* tall = new QWidget(parent);
            // More than twice the window's height, so there is something left to scroll even at
            // the full rest.
            tall->setMinimumHeight(2000);
            return tall;
        },
        options);
    settle();
    auto* scroll = sheet->findChild<QScrollArea*>(QStringLiteral("sheetScroll"));
    ASSERT_NE(scroll, nullptr);
    ASSERT_FALSE(sheet->isDialog());
    const auto wheel = [&] {
        // An angle of -120 is one notch towards the user, and the missing scroll phase marks it as
        // a mouse wheel. No virtual clock is attached here, so the wait gives the glide real time.
        QWheelEvent event(QPointF(100, 100), scroll->viewport()->mapToGlobal(QPointF(100, 100)), QPoint(),
                          QPoint(0, -120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(scroll->viewport(), &event);
        QTest::qWait(400);
    };
    wheel();
    // With 800 px of window the full rest is 736, the height that the first notch has to lead to.
    const SheetRests rests = sheetRests(800, 0, 0, SheetSize::detents);
    // The sheet glides to its full rest; a busy machine only makes the glide take longer.
    test::waitUntil([&] { return std::abs(sheet->surface()->height() - rests.full) <= 1; },
                    std::chrono::seconds(30));
    EXPECT_NEAR(sheet->surface()->height(), rests.full, 1);
    EXPECT_GT(sheet->surface()->height(), 800 / 2);
    // The sheet is at its full rest now, so these notches have to move the content.
    for (int i = 0; i < 3; ++i) {
        wheel();
    }
    EXPECT_GT(scroll->verticalScrollBar()->value(), 0);

    // The bar takes the drag: the content moves, the sheet stays and nothing asks to discard.
    scroll->verticalScrollBar()->setValue(0);
    auto* bar = scroll->findChild<OverlayScrollBar*>();
    ASSERT_NE(bar, nullptr);
    ASSERT_TRUE(bar->isVisible());
    // The native bar stays hidden but still holds the scroll position, which is why the values are
    // read from it while the mouse acts on the overlay bar.
    EXPECT_FALSE(scroll->verticalScrollBar()->isVisible());
    const QRect before = sheet->surface()->geometry();
    // The press must land on the thumb itself, so its centre is used as the grip and the 200 px
    // are measured from there.
    const QPoint grip = bar->thumbRect().center().toPoint();
    QTest::mousePress(bar, Qt::LeftButton, Qt::NoModifier, grip);
    QTest::mouseMove(bar, grip + QPoint(0, 200));
    QTest::mouseRelease(bar, Qt::LeftButton, Qt::NoModifier, grip + QPoint(0, 200));
    settle();
    EXPECT_GT(scroll->verticalScrollBar()->value(), 0);
    // Position and height are both unchanged, and the count of 1 below shows that no question
    // joined the sheet.
    EXPECT_EQ(sheet->surface()->geometry(), before);
    EXPECT_EQ(host->popupCount(), 1);
    sheet->closeNow(std::nullopt);
    settle();
}

// The dialog form grows from 97 % to its size about its centre on the animation clock; with
// reduced motion it is at its size at once.
TEST_F(Overlays, TheDialogGrowsFromNinetySevenPercentToItsSize) {
    window.resize(800, 700);
    settle();
    // The target geometry is measured from a first sheet while reduced motion still applies, so
    // the expected values come from the same content and window as the animated one.
    const QRect final = [&] {
        AdaptiveSheet* sheet = openAdaptiveSheet(&window, contentLabel, {.title = QStringLiteral("Title")});
        settle();
        const QRect r = sheet->surface()->geometry();
        sheet->closeNow(std::nullopt);
        settle();
        return r;
    }();
    ASSERT_EQ(final.width(), 560);

    test::VirtualTime time;
    AnimationClock clock(time, time);
    // Attached only after that measurement, and motion is then switched on for the second sheet.
    clock.attach(&window);
    ScopedAppearance moving({.reducedMotion = false});
    AdaptiveSheet* sheet = openAdaptiveSheet(&window, contentLabel, {.title = QStringLiteral("Title")});
    ASSERT_TRUE(sheet->isDialog());
    // Ease-out cubic over 300 ms: progress 0, then 1 − 0.68³ at 96 ms, then 1.
    const struct {
        qint64 atMs;
        double scale;
    } cases[] = {{0, 0.97}, {96, 0.97 + 0.03 * (1 - 0.68 * 0.68 * 0.68)}, {320, 1.0}};
    qint64 now = 0;
    for (const auto& c : cases) {
        // The times in the table are absolute while advance() takes a step, so the time already
        // passed is subtracted.
        time.advance(c.atMs - now);
        now = c.atMs;
        const QRect r = sheet->surface()->geometry();
        EXPECT_NEAR(r.width(), final.width() * c.scale, 1) << c.atMs;
        EXPECT_NEAR(r.height(), final.height() * c.scale, 1) << c.atMs;
        // The centres are compared as QRectF, since the integer centre of a QRect is rounded and
        // would shift with odd sizes.
        EXPECT_NEAR(QRectF(r).center().x(), QRectF(final).center().x(), 1) << c.atMs;
        EXPECT_NEAR(QRectF(r).center().y(), QRectF(final).center().y(), 1) << c.atMs;
    }
    EXPECT_EQ(sheet->surface()->geometry(), final);
    sheet->closeNow(std::nullopt);
    // Gives the closing time to finish on the virtual clock while that clock still exists.
    time.advance(400);
    settle();
}

// A touchpad drag that pulls a compact sheet's content down past its top moves the sheet; when the
// drag ends the sheet closes past its threshold, else it goes back. A mouse wheel's notch does not.
TEST_F(Overlays, PullingTheContentPastItsTopHandsTheDragToTheSheet) {
    window.resize(400, 800);
    settle();
    // The phase is what tells a touchpad from a wheel here: begin, update and end make a drag, and
    // no phase makes a notch. The pixel delta carries the distance that the sheet has to follow.
    const auto wheel = [](QWidget* target, int dy, Qt::ScrollPhase phase) {
        QWheelEvent event(QPointF(100, 100), target->mapToGlobal(QPointF(100, 100)), QPoint(0, dy),
                          QPoint(0, dy * 2), Qt::NoButton, Qt::NoModifier, phase, false);
        QApplication::sendEvent(target, &event);
    };
    // The closing limit for a content sheet is 96 px, so a pull of 40 returns and one of 120
    // closes.
    const struct {
        int pull;
        bool closes;
    } cases[] = {{40, false}, {120, true}};
    for (const auto& c : cases) {
        auto result = start(showAdaptiveSheet<QString>(&window, contentLabel));
        settle();
        // The coroutine form gives back only the answer, so the sheet itself is taken from the
        // host.
        auto* sheet = qobject_cast<AdaptiveSheet*>(host->topPopup());
        ASSERT_NE(sheet, nullptr);
        auto* viewport = sheet->findChild<QScrollArea*>(QStringLiteral("sheetScroll"))->viewport();
        const int top = sheet->surface()->y();
        // A notch of the mouse wheel is no drag.
        wheel(viewport, 60, Qt::NoScrollPhase);
        EXPECT_EQ(sheet->surface()->y(), top) << c.pull;
        wheel(viewport, 0, Qt::ScrollBegin);
        // The pull comes in two halves, so the sheet has to add them up: 20 and 20 make 40. One
        // that kept only the last step would stop at half.
        wheel(viewport, c.pull / 2, Qt::ScrollUpdate);
        wheel(viewport, c.pull / 2, Qt::ScrollUpdate);
        EXPECT_EQ(sheet->position(), c.pull);
        EXPECT_EQ(sheet->surface()->y(), top + c.pull) << c.pull;
        wheel(viewport, 0, Qt::ScrollEnd);
        settle();
        EXPECT_EQ(result->done, c.closes) << c.pull;
        // Only the sheet that stayed may be touched here; the other has closed and may already be
        // deleted.
        if (!c.closes) {
            EXPECT_EQ(sheet->position(), 0);
            EXPECT_EQ(sheet->surface()->y(), top);
            sheet->closeNow(std::nullopt);
            settle();
        }
        EXPECT_EQ(host->popupCount(), 0);
    }
}

TEST_F(Overlays, EscapeClosesAnUnguardedSheetAndGivesTheFocusBack) {
    auto result = start(showAdaptiveSheet<QString>(&window, contentLabel));
    settle();
    ASSERT_EQ(host->popupCount(), 1);
    EXPECT_EQ(host->publishedPopupCount(), 1);
    EXPECT_FALSE(field->hasFocus());
    // Sent to whatever holds the focus, as a real key press would be, so the sheet must get it
    // from inside its content.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    settle();
    EXPECT_TRUE(result->done);
    // No value means that the sheet was left without an answer, while done shows that the waiting
    // caller was still released.
    EXPECT_EQ(result->value, std::nullopt);
    EXPECT_EQ(host->popupCount(), 0);
    EXPECT_EQ(host->publishedPopupCount(), 0);
    EXPECT_TRUE(field->hasFocus());
}

// The host keeps two counts. popupCount() changes within the call that opens a popup, and the
// published one, with its signal, follows when events are next run.
TEST_F(Overlays, TheCountIsPublishedOneTurnLater) {
    std::vector<int> published;
    QObject::connect(host, &OverlayHost::popupCountChanged, [&](int n) { published.push_back(n); });
    AdaptiveSheet* sheet = openAdaptiveSheet(&window, contentLabel);
    EXPECT_EQ(host->popupCount(), 1);
    EXPECT_EQ(host->publishedPopupCount(), 0);
    settle();
    EXPECT_EQ(host->publishedPopupCount(), 1);
    sheet->closeNow(std::nullopt);
    settle();
    // One signal for the opening and one for the closing, with nothing repeated between them.
    EXPECT_EQ(published, (std::vector<int>{1, 0}));
}

TEST_F(Overlays, TheDirtyGuardAsksBeforeInputIsLost) {
    bool dirty = true;
    int discarded = 0;
    SheetOptions options;
    // Read when a close is requested and not when the sheet is opened, so it captures the variable
    // by reference.
    options.isDirty = [&] { return dirty; };
    options.onDiscarded = [&] { ++discarded; };
    auto result = start(showAdaptiveSheet<QString>(&window, contentLabel, options));
    settle();
    auto* sheet = qobject_cast<AdaptiveSheet*>(host->topPopup());
    ASSERT_NE(sheet, nullptr);

    // Dragged down a little, then Escape: the question opens.
    sheet->dragBy(40);
    QTest::keyClick(sheet, Qt::Key_Escape);
    settle();
    // The sheet stays open beneath its question, so two popups are counted.
    ASSERT_EQ(host->popupCount(), 2);
    auto* question = qobject_cast<ConfirmDialog*>(host->topPopup());
    ASSERT_NE(question, nullptr);
    // A second request while the question is open opens nothing more.
    QTest::keyClick(sheet, Qt::Key_Escape);
    settle();
    EXPECT_EQ(host->popupCount(), 2);

    // Keep editing: the sheet stays and slides back to its rest.
    QTest::mouseClick(question->cancelButton(), Qt::LeftButton);
    settle();
    EXPECT_EQ(host->popupCount(), 1);
    // The caller goes on waiting, since declining to discard is not an answer to the sheet.
    EXPECT_FALSE(result->done);
    EXPECT_DOUBLE_EQ(sheet->position(), 0);
    EXPECT_EQ(discarded, 0);

    // Discard: the sheet closes without a value.
    QTest::keyClick(sheet, Qt::Key_Escape);
    settle();
    // The first question has been closed, so the new one has to be fetched; the old pointer must
    // not be used again.
    question = qobject_cast<ConfirmDialog*>(host->topPopup());
    ASSERT_NE(question, nullptr);
    QTest::mouseClick(question->confirmButton(), Qt::LeftButton);
    settle();
    // Counted once over both rounds, so neither opening the question nor keeping the input calls
    // the handler.
    EXPECT_EQ(discarded, 1);
    EXPECT_TRUE(result->done);
    EXPECT_EQ(result->value, std::nullopt);
    EXPECT_EQ(host->popupCount(), 0);
    EXPECT_TRUE(field->hasFocus());
}

TEST_F(Overlays, CloseWithAnswersEvenWhileDirtyAndNothingOutsideASheet) {
    SheetOptions options;
    options.isDirty = [] { return true; };
    QWidget* inside = nullptr;
    const SheetBuilder builder = [&](QWidget* parent) {
        // Keeps a pointer to the content, because closeWith() finds the sheet by starting from a
        // widget inside it.
        inside = contentLabel(parent);
        return inside;
    };
    auto result = start(showAdaptiveSheet<QString>(&window, builder, options));
    settle();
    // The page field is in no sheet, so the call finds nothing to close, and the open sheet must
    // not take the value as its own.
    AdaptiveSheetScope::closeWith(field, std::optional<std::any>(QStringLiteral("outside")));
    EXPECT_FALSE(result->done);
    EXPECT_EQ(AdaptiveSheetScope::maybeOf(field), nullptr);
    // The value travels as std::any and has to hold the type the caller asked for, here QString.
    // The sheet is dirty, yet a single settle leaves no popup, so an explicit answer does not
    // raise the discard question.
    AdaptiveSheetScope::closeWith(inside, std::optional<std::any>(QStringLiteral("saved")));
    settle();
    EXPECT_TRUE(result->done);
    EXPECT_EQ(result->value, QStringLiteral("saved"));
    EXPECT_EQ(host->popupCount(), 0);
}

TEST_F(Overlays, ATapOnTheDimmedAreaIsABackRequest) {
    window.resize(800, 700);
    settle();
    auto result = start(showAdaptiveSheet<int>(&window, contentLabel));
    settle();
    auto* sheet = qobject_cast<AdaptiveSheet*>(host->topPopup());
    ASSERT_NE(sheet, nullptr);
    // The sheet widget covers the window and its surface is only the part in the middle. At 800 px
    // wide the surface is at most 560, so the point (5, 5) lies on the dimmed area.
    QTest::mouseClick(sheet, Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
    settle();
    EXPECT_TRUE(result->done);
    EXPECT_EQ(host->popupCount(), 0);
}

TEST_F(Overlays, EnterInASheetFieldPressesItsSubmitButtonAndTabStaysInside) {
    int submits = 0;
    AppTextField* input = nullptr;
    SheetOptions options;
    // Enter has to travel from the field in the content to this button in the footer, two parts
    // built by separate functions.
    options.footer = [&](QWidget* parent) -> QWidget* {
        return new SubmitButton(
            QStringLiteral("Save"), [&] { ++submits; }, {}, parent);
    };
    const SheetBuilder builder = [&](QWidget* parent) -> QWidget* {
        input = new AppTextField({}, parent);
        return input;
    };
    AdaptiveSheet* sheet = openAdaptiveSheet(&window, builder, options);
    settle();
    // The builder has run by now and filled in the pointer.
    input->editor()->setFocus();
    QTest::keyClick(input->editor(), Qt::Key_Return);
    EXPECT_EQ(submits, 1);
    // Six steps are more than the field and the button need, so the focus has to wrap round within
    // the sheet instead of leaving for the page.
    for (int i = 0; i < 6; ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        EXPECT_TRUE(sheet->isAncestorOf(QApplication::focusWidget())) << i;
    }
    sheet->closeNow(std::nullopt);
    settle();
}

// Every way out of the question ends the wait with a plain true or false, so a caller needs no
// third case for a dismissed dialog.
TEST_F(Overlays, ConfirmAnswersTrueOnlyWhenConfirmed) {
    struct Case {
        const char* name;
        std::function<void(ConfirmDialog*)> act;
        bool expected;
    };
    // Return and the keypad's Enter are different key codes in Qt, so each has its own row.
    const Case cases[] = {
        {"Enter confirms, also a destructive question",
         [](ConfirmDialog* d) { QTest::keyClick(d, Qt::Key_Return); }, true},
        {"keypad Enter confirms",
         [](ConfirmDialog* d) { QTest::keyClick(d, Qt::Key_Enter, Qt::KeypadModifier); }, true},
        {"Escape answers false", [](ConfirmDialog* d) { QTest::keyClick(d, Qt::Key_Escape); }, false},
        {"cancel answers false",
         [](ConfirmDialog* d) { QTest::mouseClick(d->cancelButton(), Qt::LeftButton); }, false},
        {"confirm answers true",
         [](ConfirmDialog* d) { QTest::mouseClick(d->confirmButton(), Qt::LeftButton); }, true},
        {"a tap outside answers false",
         [](ConfirmDialog* d) { QTest::mouseClick(d, Qt::LeftButton, Qt::NoModifier, QPoint(3, 3)); }, false},
    };
    for (const Case& c : cases) {
        auto answer = start(showConfirmDialog(
            &window, {.title = QStringLiteral("Delete?"), .confirmLabel = QStringLiteral("Delete")}));
        settle();
        auto* dialog = qobject_cast<ConfirmDialog*>(host->topPopup());
        ASSERT_NE(dialog, nullptr) << c.name;
        // The dialog may be deleted once events run, so the checks after this use the recorded
        // answer and the host, not the pointer.
        c.act(dialog);
        settle();
        EXPECT_TRUE(answer->done) << c.name;
        EXPECT_EQ(answer->value, c.expected) << c.name;
        EXPECT_EQ(host->popupCount(), 0) << c.name;
        // The focus has to come back to the page after each row, also when a button in the dialog
        // was clicked.
        EXPECT_TRUE(field->hasFocus()) << c.name;
    }
}

TEST_F(Overlays, AHeldEnterCannotConfirm) {
    ConfirmDialog* dialog = openConfirmDialog(
        &window, {.title = QStringLiteral("Delete?"), .confirmLabel = QStringLiteral("Delete")});
    settle();
    // The repeats of a key held down since before the question opened.
    QKeyEvent repeat(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QString(), true);
    QApplication::sendEvent(dialog, &repeat);
    settle();
    EXPECT_FALSE(dialog->result().isDone());
    EXPECT_EQ(host->popupCount(), 1);
    // The cancel label defaults to the catalog's.
    EXPECT_EQ(dialog->cancelButton()->accessibleName(), QStringLiteral("Cancel"));
    // Copied before the dialog closes, because the dialog may be gone after settle() while the
    // result still has to be read.
    const OverlayResult result = dialog->result();
    // A new press of the same key does confirm, so only repeats are ignored.
    QTest::keyClick(dialog, Qt::Key_Return);
    settle();
    EXPECT_TRUE(result.isDone());
    EXPECT_EQ(host->popupCount(), 0);
}

TEST_F(Overlays, PromptWantsAValueAndTrimsIt) {
    auto answer = start(showPromptSheet(&window, {.label = QStringLiteral("Amount"),
                                                  .title = QStringLiteral("Set amount"),
                                                  .kind = PromptKind::decimal}));
    settle();
    auto* sheet = qobject_cast<AdaptiveSheet*>(host->topPopup());
    ASSERT_NE(sheet, nullptr);
    auto* input = sheet->findChild<AppTextField*>(QStringLiteral("promptField"));
    ASSERT_NE(input, nullptr);
    // The decimal prompt kind selects the amount field, so typing follows the rules for amounts.
    EXPECT_EQ(input->kind(), FieldKind::amount);
    EXPECT_TRUE(input->editor()->hasFocus());
    // The cast shows that the prompt's footer is the save button itself and not a container around
    // it.
    auto* save = qobject_cast<AppButton*>(sheet->footer());
    ASSERT_NE(save, nullptr);

    // Blanks alone count as no value, because trimming leaves nothing.
    input->setText(QStringLiteral("   "));
    const int before = sheet->surface()->height();
    QTest::mouseClick(save, Qt::LeftButton, Qt::NoModifier, save->bodyRect().center().toPoint());
    settle();
    EXPECT_FALSE(answer->done);
    EXPECT_EQ(input->error(), QStringLiteral("Required"));
    // The sheet grows to show the message instead of scrolling it away.
    EXPECT_GT(sheet->surface()->height(), before);
    // Typing has to clear the message at once, without waiting for another attempt to save.
    QTest::keyClicks(input->editor(), QStringLiteral("1"));
    EXPECT_FALSE(input->isInvalid());

    // Return in the editor saves just as the button does, and the answer is the trimmed "12.5".
    input->setText(QStringLiteral(" 12.5 "));
    QTest::keyClick(input->editor(), Qt::Key_Return);
    settle();
    EXPECT_TRUE(answer->done);
    EXPECT_EQ(answer->value, QStringLiteral("12.5"));
    EXPECT_EQ(host->popupCount(), 0);
}

// The empty answer has to be nullopt and not the "abc" in the field, so a caller can tell leaving
// from saving.
TEST_F(Overlays, APromptClosedByEscapeAnswersNothing) {
    auto answer = start(showPromptSheet(&window, {.initialValue = QStringLiteral("Trip"),
                                                  .label = QStringLiteral("Name"),
                                                  .title = QStringLiteral("Rename"),
                                                  .maxLength = 3}));
    settle();
    auto* input = host->topPopup()->findChild<AppTextField*>(QStringLiteral("promptField"));
    ASSERT_NE(input, nullptr);
    // The initial "Trip" is longer than the limit of 3, so it is cleared first; otherwise there
    // would be no room to type. Of "abcd" the last letter is then refused.
    input->setText(QString());
    QTest::keyClicks(input->editor(), QStringLiteral("abcd"));
    EXPECT_EQ(input->text(), QStringLiteral("abc"));
    QTest::keyClick(input->editor(), Qt::Key_Escape);
    settle();
    EXPECT_TRUE(answer->done);
    EXPECT_EQ(answer->value, std::nullopt);
}

// Records when each action ran and whether a popup was still open then.
struct ActionLog {
    QStringList ran;
    std::vector<int> openWhenRun;
};

// Builds an action that reports to the log. A reason that is not empty makes it disabled, and the
// same text is what its row shows as the explanation.
MenuAction logged(ActionLog* log, OverlayHost* host, const QString& label, const QString& reason = QString(),
                  bool destructive = false) {
    MenuAction a;
    a.label = label;
    a.icon = QStringLiteral("content_copy");
    a.hint = QStringLiteral("hint of ") + label;
    a.disabledReason = reason;
    a.destructive = destructive;
    // The body has no co_await, so it has finished with its captures by the time the call returns.
    // The log and the host are held as plain pointers and must outlive the action.
    a.onSelected = [log, host, label]() -> QCoro::Task<> {
        log->ran << label;
        log->openWhenRun.push_back(host->popupCount());
        co_return;
    };
    return a;
}

TEST_F(Overlays, AnActionSheetRunsTheChosenActionAfterClosing) {
    ActionLog log;
    std::vector<MenuAction> actions{
        logged(&log, host, QStringLiteral("Edit")),
        logged(&log, host, QStringLiteral("Delete"), QStringLiteral("Settled entries stay"), true)};
    // The function under test returns a task without a value, which Pending cannot store, so it is
    // wrapped in one that returns true. The lambda captures nothing and takes its arguments by
    // value, which keeps them in the coroutine's frame after the temporary lambda is gone.
    auto done = start([](QWidget* w, std::vector<MenuAction> a) -> QCoro::Task<bool> {
        co_await showActionSheet(w, std::move(a), QStringLiteral("Entry"));
        co_return true;
    }(&window, actions));
    settle();
    auto* sheet = qobject_cast<AdaptiveSheet*>(host->topPopup());
    ASSERT_NE(sheet, nullptr);
    const auto rows = sheet->findChildren<ActionRow*>();
    ASSERT_EQ(rows.size(), 2);
    // The disabled row shows its reason and cannot be chosen.
    EXPECT_EQ(rows[1]->secondLine(), QStringLiteral("Settled entries stay"));
    EXPECT_EQ(rows[1]->labelColor(), TobrixTokens::light().textSecondary);
    EXPECT_EQ(rows[1]->iconColor(), TobrixTokens::light().textSecondary);
    // The click on the disabled row must neither run the action nor close the sheet, so the same
    // rows can be used again below.
    QTest::mouseClick(rows[1], Qt::LeftButton);
    settle();
    EXPECT_TRUE(log.ran.isEmpty());
    EXPECT_EQ(host->popupCount(), 1);
    QTest::mouseClick(rows[0], Qt::LeftButton);
    settle();
    EXPECT_TRUE(done->done);
    EXPECT_EQ(log.ran, QStringList{QStringLiteral("Edit")});
    // The action saw 0 open popups, so the sheet was already off the host when it ran. An action
    // that opens its own overlay therefore does not stack it on this one.
    EXPECT_EQ(log.openWhenRun, std::vector<int>{0});
}

// The same control is used twice, first without a pointer position and then with one, which has to
// win over the control's own place.
TEST_F(Overlays, AnAnchoredMenuHangsFromItsControlOrThePointer) {
    ActionLog log;
    auto* button = new QWidget(&window);
    button->setGeometry(100, 200, 44, 44);
    button->show();
    std::vector<MenuAction> actions{
        logged(&log, host, QStringLiteral("Copy")),
        logged(&log, host, QStringLiteral("Delete"), QStringLiteral("Not yours"), true)};
    AnchoredMenu* menu = openAnchoredMenu(button, actions);
    settle();
    // The card starts where the control ends, at 200 + 44 = 244, and is aligned with its left edge
    // at 100.
    EXPECT_EQ(menu->card()->geometry().top(), 244);
    EXPECT_EQ(menu->card()->geometry().left(), 100);
    // Disabled and destructive: the icon stays red in a menu, the label does not.
    EXPECT_EQ(menu->items()[1]->iconColor(), TobrixTokens::light().danger);
    EXPECT_EQ(menu->items()[1]->labelColor(), TobrixTokens::light().textSecondary);
    QTest::keyClick(menu, Qt::Key_Escape);
    settle();
    EXPECT_EQ(host->popupCount(), 0);

    // The menu takes a global position, and the card is compared in window coordinates, so the
    // point is converted first.
    const QPoint pointer = window.mapToGlobal(QPoint(30, 60));
    menu = openAnchoredMenu(button, actions, pointer);
    settle();
    EXPECT_EQ(menu->card()->geometry().topLeft(), QPoint(30, 60));
    // Arrow down twice, Enter: the second item is disabled, so nothing runs; Up, Enter chooses Copy.
    QTest::keyClick(menu, Qt::Key_Down);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    settle();
    // The count shows that the menu is still open, so Enter on the disabled item was ignored and
    // not taken as a dismissal.
    EXPECT_EQ(host->popupCount(), 1);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Up);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    settle();
    EXPECT_EQ(host->popupCount(), 0);
}

TEST_F(Overlays, AMenuActionRunsAfterTheMenuClosedAndAnEmptyMenuRunsNothing) {
    ActionLog log;
    std::vector<MenuAction> actions{logged(&log, host, QStringLiteral("Copy"))};
    auto done = start([](QWidget* w, std::vector<MenuAction> a) -> QCoro::Task<bool> {
        co_await showAnchoredMenu(w, std::move(a));
        // Reached only when the whole call has finished, so done also covers the action that was
        // run after the menu closed.
        co_return true;
    }(field, actions));
    settle();
    auto* menu = qobject_cast<AnchoredMenu*>(host->topPopup());
    ASSERT_NE(menu, nullptr);
    QTest::mouseClick(menu->items()[0], Qt::LeftButton);
    settle();
    EXPECT_TRUE(done->done);
    EXPECT_EQ(log.ran, QStringList{QStringLiteral("Copy")});
    EXPECT_EQ(log.openWhenRun, std::vector<int>{0});

    // With no actions a popup still opens, and the caller waits until it is dismissed.
    auto empty = start([](QWidget* w) -> QCoro::Task<bool> {
        co_await showAnchoredMenu(w, {});
        co_return true;
    }(field));
    settle();
    ASSERT_NE(host->topPopup(), nullptr);
    // The point lies in the lower right corner of the 420 by 700 window, away from the field the
    // menu hangs from.
    QTest::mouseClick(host->topPopup(), Qt::LeftButton, Qt::NoModifier, QPoint(400, 650));
    settle();
    EXPECT_TRUE(empty->done);
    EXPECT_EQ(host->popupCount(), 0);
}

// The button opens the menu even when nothing in it can be chosen, so the user can still read the
// reason. Choosing the item does nothing, and Escape remains the way out.
TEST_F(Overlays, AMenuButtonWithOnlyDisabledActionsStillOpens) {
    ActionLog log;
    auto* more = new ActionMenuButton(
        QStringLiteral("More"), {logged(&log, host, QStringLiteral("Delete"), QStringLiteral("Not yours"))},
        &window);
    more->move(200, 100);
    more->show();
    QTest::mouseClick(more, Qt::LeftButton);
    settle();
    auto* menu = qobject_cast<AnchoredMenu*>(host->topPopup());
    ASSERT_NE(menu, nullptr);
    ASSERT_EQ(menu->items().size(), 1u);
    EXPECT_FALSE(menu->items()[0]->isActive());
    QTest::mouseClick(menu->items()[0], Qt::LeftButton);
    settle();
    EXPECT_EQ(host->popupCount(), 1);
    QTest::keyClick(menu, Qt::Key_Escape);
    settle();
    EXPECT_EQ(host->popupCount(), 0);
    EXPECT_TRUE(log.ran.isEmpty());
}

// Adds a toast host to the window with a controller that the test owns. The controller takes its
// time from the virtual clock, which is declared before it because it is passed to its
// constructor.
class Toasts : public Overlays {
  protected:
    Toasts() : controller(time) { toastHost = new ToastHost(&window, &controller, QStringLiteral("Close")); }

    test::VirtualTime time;
    ToastController controller;
    ToastHost* toastHost;
};

// A plain toast lasts 3800 ms and one with an action 6000 ms. Each limit is checked one
// millisecond before it and then exactly on it.
TEST_F(Toasts, OneAtATimeForItsDisplayTime) {
    int changes = 0;
    QObject::connect(&controller, &ToastController::changed, [&] { ++changes; });
    controller.show({.text = QStringLiteral("Saved"), .kind = ToastKind::success});
    ASSERT_NE(toastHost->pill(), nullptr);
    ToastPill* first = toastHost->pill();
    time.advance(3000);
    // A new message replaces the shown one at once and starts its own time.
    controller.show({.text = QStringLiteral("Saved"), .kind = ToastKind::success});
    // The text is the same, so only the new pill shows that the message was replaced and not
    // merely kept.
    EXPECT_NE(toastHost->pill(), first);
    // By now 6799 ms have passed since the first show, so the second one cannot be running on what
    // was left of the first one's time.
    time.advance(3799);
    EXPECT_TRUE(controller.current().has_value());
    time.advance(1);
    EXPECT_FALSE(controller.current().has_value());
    EXPECT_EQ(toastHost->pill(), nullptr);
    // Two shows and one expiry make three. The dismissal below finds nothing to remove and so must
    // not signal.
    EXPECT_EQ(changes, 3);
    controller.dismiss();
    EXPECT_EQ(changes, 3);

    controller.show({.text = QStringLiteral("Deleted"), .actionLabel = QStringLiteral("Undo")});
    time.advance(5999);
    EXPECT_TRUE(controller.current().has_value());
    time.advance(1);
    EXPECT_FALSE(controller.current().has_value());
}

// Resuming starts the full time again. 800 ms were left at the pause, but the toast is still there
// 3799 ms after it ends and goes at 3800.
TEST_F(Toasts, PausingStopsTheClockAndResumingStartsItAgain) {
    controller.show({.text = QStringLiteral("Saved")});
    time.advance(3000);
    controller.setPaused(true);
    time.advance(60'000);
    EXPECT_TRUE(controller.current().has_value());
    controller.setPaused(false);
    time.advance(3799);
    EXPECT_TRUE(controller.current().has_value());
    time.advance(1);
    EXPECT_FALSE(controller.current().has_value());
    // A new show clears the pause.
    controller.setPaused(true);
    controller.show({.text = QStringLiteral("Again")});
    EXPECT_FALSE(controller.isPaused());
    time.advance(3800);
    EXPECT_FALSE(controller.current().has_value());
}

TEST_F(Toasts, ThePillSitsAboveTheBottomAndGoesWhenDraggedOrItsActionIsUsed) {
    int undone = 0;
    controller.show({.text = QStringLiteral("Entry deleted"),
                     .actionLabel = QStringLiteral("Undo"),
                     .onAction = [&] { ++undone; }});
    settle();
    ToastPill* pill = toastHost->pill();
    ASSERT_NE(pill, nullptr);
    // The pill ends 84 px above the lower edge, so at y = 616 in a window of 700.
    EXPECT_EQ(pill->geometry().bottom() + 1, window.height() - 84);
    EXPECT_LE(pill->width(), 560);
    EXPECT_GE(pill->action()->width(), 44);
    EXPECT_EQ(pill->accessibleName(), QStringLiteral("Entry deleted"));

    // A short drag springs back; a longer one dismisses.
    pill->dragBy(20);
    pill->dragEnd(0);
    EXPECT_DOUBLE_EQ(pill->dragOffset(), 0);
    EXPECT_TRUE(controller.current().has_value());
    // The pill only gives way downwards, so an upward drag is held at 0 instead of being stored as
    // a negative offset.
    pill->dragBy(-50);
    EXPECT_DOUBLE_EQ(pill->dragOffset(), 0);
    // This time the distance is shorter than in the drag that sprang back; it is the speed of 301
    // that dismisses the toast.
    pill->dragBy(10);
    pill->dragEnd(301);
    EXPECT_FALSE(controller.current().has_value());
    settle();

    controller.show({.text = QStringLiteral("Entry deleted"),
                     .actionLabel = QStringLiteral("Undo"),
                     .onAction = [&] { ++undone; }});
    settle();
    QTest::mouseClick(toastHost->pill()->action(), Qt::LeftButton);
    settle();
    // The count covers both toasts, so dragging the first one away did not run its action.
    EXPECT_EQ(undone, 1);
    EXPECT_FALSE(controller.current().has_value());
    EXPECT_EQ(toastHost->pill(), nullptr);
}

TEST_F(Toasts, ToastsStayAbovePopups) {
    // The toast is shown before the sheet on purpose: a widget added later would normally lie on
    // top of it.
    controller.show({.text = QStringLiteral("Saved")});
    AdaptiveSheet* sheet = openAdaptiveSheet(&window, contentLabel);
    settle();
    // Qt draws siblings in the order of the child list, so a later index means nearer to the
    // viewer. Non-widget children are left out, since they take no part in the stacking.
    const QWidgetList children = [&] {
        QWidgetList list;
        for (QObject* o : window.children()) {
            if (auto* w = qobject_cast<QWidget*>(o)) {
                list << w;
            }
        }
        return list;
    }();
    EXPECT_GT(children.indexOf(toastHost->pill()), children.indexOf(sheet));
    sheet->closeNow(std::nullopt);
    settle();
}

TEST_F(Toasts, CopyAmountCopiesTheMagnitudeWithoutMarks) {
    struct Case {
        const char* language;
        qint64 cents;
        const char* currency;
    };
    // The smallest qint64 has no positive counterpart in the same type, so its magnitude cannot be
    // had by simply negating it. The remaining rows vary sign, language and currency.
    const Case cases[] = {{"en", -1250, "EUR"},
                          {"en", 1250, "EUR"},
                          {"ar", -123456, "IQD"},
                          {"ckb", 99, "USD"},
                          {"en", std::numeric_limits<qint64>::min(), "EUR"}};
    for (const Case& c : cases) {
        // The translator is exchanged on the same scope, so the action has to pick up the language
        // that is current when it is made.
        scope->setTranslator(catalog(QString::fromLatin1(c.language)));
        const MenuAction copy = copyAmountAction(field, c.cents, QString::fromLatin1(c.currency));
        EXPECT_EQ(copy.label, QStringLiteral("Copy amount"));
        EXPECT_EQ(copy.icon, QStringLiteral("content_copy"));
        // The clipboard and the toast from the round before are cleared, so what is read below
        // must come from this copy.
        QGuiApplication::clipboard()->clear();
        controller.dismiss();
        copy.onSelected();  // finishes at once: nothing in it waits
        const QString copied = QGuiApplication::clipboard()->text();
        EXPECT_FALSE(copied.isEmpty()) << c.language;
        for (QChar ch : copied) {
            const char16_t v = ch.unicode();
            // These are the Unicode direction marks and isolates, the true minus sign and the
            // ASCII hyphen. Formatted amounts may contain them for display, but pasted into
            // another field they would be invisible characters or an unwanted sign.
            EXPECT_FALSE(v == 0x200E || v == 0x200F || v == 0x061C || (v >= 0x2066 && v <= 0x2069) ||
                         v == 0x2212 || v == u'-')
                << c.language << " " << copied.toStdString();
        }
        ASSERT_TRUE(controller.current().has_value());
        EXPECT_EQ(controller.current()->text, QStringLiteral("Copied"));
        EXPECT_EQ(controller.current()->kind, ToastKind::success);
    }
    scope->setTranslator(catalog());
    // Both copies go through the clipboard in the same language, so equal texts mean that only the
    // sign was dropped and the digits were kept.
    const auto textOf = [&](qint64 cents) {
        copyAmountAction(field, cents, QStringLiteral("EUR")).onSelected();
        return QGuiApplication::clipboard()->text();
    };
    EXPECT_EQ(textOf(-1250), textOf(1250));
}

}  // namespace
}  // namespace tobrix::ui
