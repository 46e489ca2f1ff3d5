// The statement preview: which load's outcome is shown, the states a person sees, Print and Save
// one at a time, Escape, the viewer's page width, the PDF pill, and pictures of each state.

#include <gtest/gtest.h>

#include <QAccessible>
#include <QBuffer>
#include <QCoreApplication>
#include <QPainter>
#include <QPdfDocument>
#include <QPdfView>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>

#include "core/src/util/async.h"
#include "features/statement/public/statement_builders.h"
#include "features/statement/public/statement_painter.h"
#include "features/statement/src/ui/letterhead_panel.h"
#include "features/statement/src/ui/statement_preview.h"
#include "features/statement/tests/statement_fakes.h"
#include "l10n/src/catalog/strings_scope.h"
#include "platform/preferences/preferences_store.h"
#include "statement_samples.h"
#include "testing/run_task.h"
#include "testing/virtual_time.h"
#include "ui/src/overlays/overlay_host.h"
#include "ui/src/overlays/toast.h"
#include "ui/src/theme/tokens.h"
#include "ui/src/widgets/buttons.h"
#include "ui/src/widgets/states.h"
#include "ui/src/widgets/text_label.h"
#include "ui/testing/screenshot.h"

using namespace tobrix;
using namespace tobrix::statement;
using namespace tobrix::statement::testing;
namespace shots = tobrix::ui::shots;

namespace {

// The name is both the file name and the end of the bytes, so a result can be traced anywhere:
// "one" gives the bytes %PDF-one and, in the screen tests, a viewer called viewer-%PDF-one.
StatementResult resultNamed(const char* name, bool offline = false) {
    return StatementResult{QByteArray("%PDF-") + name, QString::fromLatin1(name), offline};
}

// A dash stands for no result, so a case can expect that with a plain string too.
QString resultName(const StatementPreviewState& state) {
    return state.result ? state.result->fileName : QStringLiteral("-");
}

// One step of a load script: start a load, or finish load n with a result or a failure.
struct LoadStep {
    enum Kind { begin, succeed, fail } kind;
    // For begin, the number beginLoad is expected to hand out; for the finishing steps, the load
    // that is ending.
    int generation = 0;
    const char* name = "";
    bool taken = true;  // for finishing steps: whether the outcome counts
};

// The steps and the state expected once all of them have run. errorRecorded and body are separate
// because a failed reload records its error while the viewer stays up.
struct LoadCase {
    const char* what;
    std::vector<LoadStep> steps;
    PreviewBody body;
    const char* shown;
    bool errorRecorded;
    bool actionsEnabled;
};

class PreviewLoads : public ::testing::TestWithParam<LoadCase> {};

// Replays the steps on a bare state object, without widgets. Whether each outcome is taken is
// checked on the way; body, result, error and buttons only at the end.
TEST_P(PreviewLoads, TheLatestLoadWins) {
    const LoadCase& c = GetParam();
    StatementPreviewState state;
    for (const LoadStep& step : c.steps) {
        if (step.kind == LoadStep::begin) {
            // Numbers start at 1 and go up by one with each load, whether or not the earlier ones
            // have finished.
            EXPECT_EQ(state.beginLoad(), step.generation) << c.what;
            continue;
        }
        // A finished load brings either a result or an exception, never both.
        const bool taken = step.kind == LoadStep::succeed
                               ? state.finishLoad(step.generation, resultNamed(step.name), nullptr)
                               : state.finishLoad(step.generation, std::nullopt,
                                                  std::make_exception_ptr(std::runtime_error("down")));
        EXPECT_EQ(taken, step.taken) << c.what << " step of load " << step.generation;
    }
    EXPECT_EQ(state.body(), c.body) << c.what;
    EXPECT_EQ(resultName(state), QString::fromLatin1(c.shown)) << c.what;
    EXPECT_EQ(static_cast<bool>(state.error), c.errorRecorded) << c.what;
    EXPECT_EQ(state.actionsEnabled(), c.actionsEnabled) << c.what;
}

using S = LoadStep;
// In the two quick reloads, loads 2 and 3 run together. Load 3 ends first and "c" is shown; when
// load 2 ends, its number is no longer the latest, finishLoad answers false and "c" stays. The
// tests are numbered rather than named after their descriptions, whose spaces and punctuation are
// not allowed in test names.
INSTANTIATE_TEST_SUITE_P(
    Generations, PreviewLoads,
    ::testing::Values(
        LoadCase{"first load running", {{S::begin, 1}}, PreviewBody::preparing, "-", false, false},
        LoadCase{
            "first load done", {{S::begin, 1}, {S::succeed, 1, "a"}}, PreviewBody::viewer, "a", false, true},
        LoadCase{"first load failed", {{S::begin, 1}, {S::fail, 1}}, PreviewBody::error, "-", true, false},
        LoadCase{"retry after a failure runs without the error",
                 {{S::begin, 1}, {S::fail, 1}, {S::begin, 2}},
                 PreviewBody::preparing,
                 "-",
                 false,
                 false},
        LoadCase{"reload keeps the old pages under the cover",
                 {{S::begin, 1}, {S::succeed, 1, "a"}, {S::begin, 2}},
                 PreviewBody::reloading,
                 "a",
                 false,
                 false},
        LoadCase{"a failed reload keeps the shown statement",
                 {{S::begin, 1}, {S::succeed, 1, "a"}, {S::begin, 2}, {S::fail, 2}},
                 PreviewBody::viewer,
                 "a",
                 true,
                 true},
        LoadCase{"two quick reloads: the first one's late result is dropped",
                 {{S::begin, 1},
                  {S::succeed, 1, "a"},
                  {S::begin, 2},
                  {S::begin, 3},
                  {S::succeed, 3, "c"},
                  {S::succeed, 2, "b", false}},
                 PreviewBody::viewer,
                 "c",
                 false,
                 true},
        LoadCase{"a stale failure never replaces a newer page",
                 {{S::begin, 1}, {S::begin, 2}, {S::succeed, 2, "b"}, {S::fail, 1, "", false}},
                 PreviewBody::viewer,
                 "b",
                 false,
                 true},
        LoadCase{"a stale page never replaces a newer error",
                 {{S::begin, 1}, {S::begin, 2}, {S::fail, 2}, {S::succeed, 1, "a", false}},
                 PreviewBody::error,
                 "-",
                 true,
                 false}),
    [](const ::testing::TestParamInfo<LoadCase>& info) { return "case" + std::to_string(info.index); });

// beginAction refuses while there is no result and while another action runs. Success sets busy,
// and whoever began the action has to clear it again.
TEST(PreviewActions, OneAtATimeAndOnlyOverAResult) {
    StatementPreviewState state;
    EXPECT_FALSE(state.beginAction());
    // The number from beginLoad goes straight into finishLoad, so this is one complete load.
    state.finishLoad(state.beginLoad(), resultNamed("a", true), nullptr);
    EXPECT_TRUE(state.showsOfflineChip());
    EXPECT_TRUE(state.beginAction());
    EXPECT_FALSE(state.beginAction());
    EXPECT_FALSE(state.actionsEnabled());
    state.busy = false;
    EXPECT_TRUE(state.actionsEnabled());
}

// Loads, prints and saves the test decides the outcome of.
struct Pending {
    // Wakes a task that is already waiting. done covers the other order, where the outcome is
    // there before the task starts.
    core::Wakeup wakeup;
    std::optional<StatementResult> result;
    // Looked at before the result, so a failure wins if both are set.
    std::exception_ptr failure;
    bool done = false;
};

// The task holds its own share of pending, so the outcome can still arrive after the screen that
// asked for it is gone. A load settled without a failure must have a result, since it is read here
// unchecked.
QCoro::Task<StatementResult> pendingLoad(std::shared_ptr<Pending> pending) {
    if (!pending->done) {
        co_await pending->wakeup.wait();
    }
    if (pending->failure) {
        std::rethrow_exception(pending->failure);
    }
    co_return StatementResult(*pending->result);
}

// Ends with true or with the failure. The stored result is not read, which is why actions can be
// settled with none.
QCoro::Task<bool> pendingAction(std::shared_ptr<Pending> pending) {
    if (!pending->done) {
        co_await pending->wakeup.wait();
    }
    if (pending->failure) {
        std::rethrow_exception(pending->failure);
    }
    co_return true;
}

// The outcome and done are stored before the wake-up, because the resumed task reads them straight
// away. Running the events afterwards lets the screen react before the caller's next check.
void settle(const std::shared_ptr<Pending>& pending, std::optional<StatementResult> result,
            std::exception_ptr failure = nullptr) {
    pending->result = std::move(result);
    pending->failure = failure;
    pending->done = true;
    pending->wakeup.notify();
    QCoreApplication::processEvents();
}

// Runs the real preview screen with every outside call replaced. Each build adds a Pending to
// loads_, and each print or save adds one to actions_, so an index is the order of the calls; a
// test ends the call of its choice with settle.
class PreviewScreenTest : public ::testing::Test {
  protected:
    PreviewScreenTest() {
        new l10n::StringsScope(translatorFor(QStringLiteral("en")), &window_);
        toasts_ = (new ui::ToastHost(&window_))->controller();
        layout_ = new QVBoxLayout(&window_);
        // Without margins the screen gets the window's full size.
        layout_->setContentsMargins(0, 0, 0, 0);
        window_.resize(720, 800);
    }

    // The functions write to the fixture's lists through this, so they must not be called after
    // the fixture is gone.
    StatementPreviewInputs inputs() {
        StatementPreviewInputs in;
        in.build = [this](StatementJob job, std::shared_ptr<const l10n::Translator> translator) {
            jobs_.append(job.title);
            languages_.append(translator->code());
            // The Pending is stored before the task is returned, so the test can reach it as soon
            // as the screen has asked.
            loads_.push_back(std::make_shared<Pending>());
            return pendingLoad(loads_.back());
        };
        in.print = [this](QByteArray bytes, QString name) {
            // Name and bytes are noted together, which shows that the action got the statement on
            // display: "one:%PDF-one".
            printed_.append(name + QLatin1Char(':') + QString::fromLatin1(bytes));
            actions_.push_back(std::make_shared<Pending>());
            return pendingAction(actions_.back());
        };
        in.save = [this](QByteArray bytes, QString name) {
            saved_.append(name + QLatin1Char(':') + QString::fromLatin1(bytes));
            actions_.push_back(std::make_shared<Pending>());
            return pendingAction(actions_.back());
        };
        // A plain widget named after its bytes takes the place of the PDF viewer. The count tells
        // a viewer that was kept from one that was made again.
        in.viewer = [this](QWidget* parent, const QByteArray& bytes, const QString&) {
            auto* viewer = new QWidget(parent);
            viewer->setObjectName(QStringLiteral("viewer-") + QString::fromLatin1(bytes));
            ++viewers_;
            return viewer;
        };
        return in;
    }

    // When this returns, the first load has been asked for and waits in loads_[0]; nothing ends it
    // until the test settles it.
    StatementPreviewScreen* open() {
        StatementJob job;
        job.title = QStringLiteral("Fay");
        screen_ = new StatementPreviewScreen(
            job, inputs(), false, [this] { ++closed_; }, &window_);
        layout_->addWidget(screen_);
        window_.show();
        QCoreApplication::processEvents();
        return screen_;
    }

    // Searches the whole tree under the screen and gives null if there is no such widget, or none
    // of type T.
    template <typename T = QWidget>
    T* find(const char* name) const {
        return screen_->findChild<T*>(QString::fromLatin1(name));
    }
    // A widget also counts as hidden when one of its parents below the window is hidden. A missing
    // one is simply not shown.
    bool shown(const char* name) const {
        QWidget* w = find(name);
        return w != nullptr && w->isVisibleTo(&window_);
    }
    // The button has to exist, since the result of the search is used unchecked.
    bool active(const char* name) const { return find<ui::AppButton>(name)->isButtonActive(); }

    QWidget window_;
    QVBoxLayout* layout_;
    ui::ToastController* toasts_;
    StatementPreviewScreen* screen_ = nullptr;
    std::vector<std::shared_ptr<Pending>> loads_;
    std::vector<std::shared_ptr<Pending>> actions_;
    QStringList jobs_;
    QStringList languages_;
    QStringList printed_;
    QStringList saved_;
    int viewers_ = 0;
    int closed_ = 0;
};

// Follows one load from start to end: while it runs there is no chip and both buttons are off; the
// offline result brings the viewer, the chip and the buttons together.
TEST_F(PreviewScreenTest, PreparingThenAnOfflineCopyWithItsChip) {
    open();
    ASSERT_EQ(loads_.size(), 1u);
    EXPECT_EQ(jobs_, QStringList{QStringLiteral("Fay")});
    EXPECT_EQ(languages_, QStringList{QStringLiteral("en")});
    EXPECT_TRUE(shown("preview-preparing"));
    EXPECT_FALSE(shown("preview-offline-chip"));
    EXPECT_FALSE(active("preview-print"));
    EXPECT_FALSE(active("preview-save"));
    // It holds the focus for Escape without being a Tab stop of its own.
    EXPECT_EQ(screen_->focusPolicy(), Qt::ClickFocus);

    settle(loads_[0], resultNamed("one", true));
    EXPECT_TRUE(shown("viewer-%PDF-one"));
    EXPECT_TRUE(shown("preview-offline-chip"));
    EXPECT_TRUE(active("preview-print"));
    EXPECT_TRUE(active("preview-save"));
}

// A reload leaves the old viewer in place until the new bytes arrive. The count is 1 after the
// first load and rises to 2 only with the second result.
TEST_F(PreviewScreenTest, AServerCopyHasNoChipAndTheSameBytesKeepTheirViewer) {
    open();
    settle(loads_[0], resultNamed("server"));
    EXPECT_FALSE(shown("preview-offline-chip"));
    EXPECT_EQ(viewers_, 1);
    screen_->reload();
    EXPECT_TRUE(shown("viewer-%PDF-server"));
    // The viewer is itself one of its parent's children, so more than one means that something
    // else, the cover, is there too.
    EXPECT_TRUE(find("viewer-%PDF-server")->parentWidget()->findChildren<QWidget*>().size() > 1);
    EXPECT_FALSE(active("preview-save"));  // disabled while reloading
    settle(loads_[1], resultNamed("fresh"));
    EXPECT_EQ(viewers_, 2);
    EXPECT_TRUE(shown("viewer-%PDF-fresh"));
    // The old viewer is removed, not just hidden behind the new one.
    EXPECT_EQ(find("viewer-%PDF-server"), nullptr);
}

// With no earlier statement to fall back on, the failure takes the whole page. Retry has to start
// a second load and show the preparing state again, without the error.
TEST_F(PreviewScreenTest, AFailureWithoutAStatementOffersRetry) {
    open();
    settle(loads_[0], std::nullopt, std::make_exception_ptr(StatementUnavailable()));
    ASSERT_TRUE(shown("preview-error"));
    auto* error = find<ui::ErrorState>("preview-error");
    // The expected words come from the same scope the screen reads, so the test does not repeat
    // any text.
    const l10n::Strings strings = l10n::StringsScope::of(&window_);
    EXPECT_EQ(error->titleLabel()->text(), strings.commonErrorBody());
    ASSERT_NE(error->actionButton(), nullptr);
    EXPECT_EQ(error->actionButton()->accessibleName(), strings.commonRetry());
    ASSERT_NE(error->actionButton(), nullptr);
    QTest::mouseClick(error->actionButton(), Qt::LeftButton, {}, error->actionButton()->rect().center());
    QCoreApplication::processEvents();
    ASSERT_EQ(loads_.size(), 2u);
    EXPECT_TRUE(shown("preview-preparing"));
    settle(loads_[1], resultNamed("retry"));
    EXPECT_TRUE(shown("viewer-%PDF-retry"));
}

// The first save stays open until it is settled, so the second save and the print are both turned
// away: one entry in saved_, none in printed_. Settling it frees the screen, and the next print
// goes through.
TEST_F(PreviewScreenTest, SaveTwiceQuicklyOpensOneDialog) {
    open();
    settle(loads_[0], resultNamed("one"));
    screen_->save();
    screen_->save();
    screen_->print();
    EXPECT_EQ(saved_, QStringList{QStringLiteral("one:%PDF-one")});
    EXPECT_TRUE(printed_.isEmpty());
    EXPECT_TRUE(find<ui::AppButton>("preview-save")->isLoading());
    settle(actions_[0], std::nullopt);
    EXPECT_FALSE(find<ui::AppButton>("preview-save")->isLoading());
    screen_->print();
    EXPECT_EQ(printed_, QStringList{QStringLiteral("one:%PDF-one")});
}

// Unlike a failed load, a failed action leaves the page as it was. The error is a toast, the
// viewer stays, and Print can be tried again.
TEST_F(PreviewScreenTest, AFailedPrintSaysSoAndLeavesThePage) {
    open();
    settle(loads_[0], resultNamed("one"));
    screen_->print();
    settle(actions_[0], std::nullopt, std::make_exception_ptr(std::runtime_error("no printer")));
    ASSERT_TRUE(toasts_->current().has_value());
    EXPECT_EQ(toasts_->current()->kind, ui::ToastKind::error);
    EXPECT_EQ(toasts_->current()->text, l10n::StringsScope::of(&window_).commonErrorTitle());
    EXPECT_TRUE(shown("viewer-%PDF-one"));
    EXPECT_TRUE(active("preview-print"));
}

// Builds the screen itself instead of using open(), because the panel has to be in the inputs
// before the screen is made.
TEST_F(PreviewScreenTest, ALetterheadChangeInThePanelRendersAgainUnderTheCover) {
    std::function<void()> changed;
    StatementJob job;
    job.title = QStringLiteral("Fay");
    StatementPreviewInputs in = inputs();
    in.panel = [&changed](QWidget* parent, std::function<void()> onChanged) {
        // Keeps the callback the screen gives its panel, so the test can report a change as a real
        // panel would.
        changed = std::move(onChanged);
        auto* panel = new QWidget(parent);
        panel->setObjectName(QStringLiteral("fake-panel"));
        return panel;
    };
    screen_ = new StatementPreviewScreen(
        job, in, false, [] {}, &window_);
    layout_->addWidget(screen_);
    window_.show();
    QCoreApplication::processEvents();
    settle(loads_[0], resultNamed("plain", true));
    EXPECT_FALSE(screen_->state().panelOpen);
    auto* toggle = find("preview-letterhead");
    ASSERT_TRUE(toggle->isVisibleTo(&window_));
    QTest::mouseClick(toggle, Qt::LeftButton, {}, toggle->rect().center());
    QCoreApplication::processEvents();
    ASSERT_TRUE(shown("fake-panel"));
    // An empty function here would mean the panel was never built, and calling it would throw.
    ASSERT_TRUE(changed);
    changed();
    QCoreApplication::processEvents();
    ASSERT_EQ(loads_.size(), 2u);
    // The first statement is still there, so the state is reloading and not preparing, and its
    // viewer stays visible.
    EXPECT_EQ(screen_->state().body(), PreviewBody::reloading);
    EXPECT_TRUE(shown("viewer-%PDF-plain"));
    settle(loads_[1], resultNamed("letterhead", true));
    EXPECT_TRUE(shown("viewer-%PDF-letterhead"));
    screen_->togglePanel();
    EXPECT_FALSE(shown("fake-panel"));
}

// The close callback only counts, so the screen is still there after Escape and the test deletes
// it by hand.
TEST_F(PreviewScreenTest, EscapeClosesWhileALoadRuns) {
    open();
    screen_->setFocus();
    QTest::keyClick(screen_, Qt::Key_Escape);
    EXPECT_EQ(closed_, 1);
    // The screen has to go before the load ends. The late result then comes back to a task whose
    // screen no longer exists, and must not reach for it.
    delete screen_;
    settle(loads_[0], resultNamed("late"));  // completes without touching the page
    EXPECT_EQ(closed_, 1);
}

// Uses showStatementPreview itself: the preview opens as a popup over the window, and the awaited
// call returns only once it is closed.
TEST(StatementPreviewWindow, OpensOverTheWindowAndCompletesWhenClosed) {
    QWidget window;
    new l10n::StringsScope(translatorFor(QStringLiteral("en")), &window);
    // The window below is painted red, so any gap or transparency in the preview would show in the
    // picture.
    QPalette red = window.palette();
    red.setColor(QPalette::Window, Qt::red);
    window.setPalette(red);
    window.setAutoFillBackground(true);
    window.resize(720, 800);
    window.show();
    StatementJob job;
    job.title = QStringLiteral("Fay");
    StatementPreviewInputs inputs;
    inputs.build = [](StatementJob, std::shared_ptr<const l10n::Translator>) {
        return core::ready(resultNamed("x", true));
    };
    inputs.viewer = [](QWidget* parent, const QByteArray&, const QString&) { return new QWidget(parent); };
    bool finished = false;
    // The lambda is a coroutine and captures nothing. Parameters are copied into the coroutine's
    // own frame, while captures would belong to the lambda, a temporary that is gone at the end of
    // this statement.
    core::spawn([](QWidget* context, StatementJob j, StatementPreviewInputs in, bool* done) -> QCoro::Task<> {
        co_await showStatementPreview(context, std::move(j), std::move(in));
        *done = true;
    }(&window, job, inputs, &finished));
    QCoreApplication::processEvents();
    ASSERT_EQ(ui::OverlayHost::of(&window)->popupCount(), 1);
    auto* screen = window.findChild<StatementPreviewScreen*>();
    ASSERT_NE(screen, nullptr);
    EXPECT_EQ(screen->geometry(), window.rect());
    // The page below does not show through.
    const QImage shown = window.grab().toImage();
    // A point in the middle of the width and a third of the way down, (360, 266), has to have the
    // page's own background colour.
    EXPECT_EQ(shown.pixelColor(window.width() / 2, window.height() / 3),
              ui::TobrixTokens::of(screen).background);
    EXPECT_TRUE(screen->findChild<QWidget*>(QStringLiteral("preview-offline-chip"))->isVisibleTo(&window));
    auto* close = screen->findChild<QWidget*>(QStringLiteral("preview-close"));
    QTest::mouseClick(close, Qt::LeftButton, {}, close->rect().center());
    QCoreApplication::processEvents();
    // Closing has to do both: let the awaiting task run to its end and take the popup off the
    // host.
    EXPECT_TRUE(finished);
    EXPECT_EQ(ui::OverlayHost::of(&window)->popupCount(), 0);
}

// Each language is rendered once and then served from the static map, because several tests and
// every picture of the matrix ask for the same PDF. Anything but "ar" gives the English one.
QByteArray friendPdf(const QString& language) {
    static QMap<QString, QByteArray> cache;
    if (!cache.contains(language)) {
        const core::Json activity = core::Json::array({
            friendExpense("e1", "EUR", 2150, "Dinner at Lucca", "food", "2026-03-01T19:00:00.000Z"),
            friendExpense("e2", "EUR", -1200, "Cinema", "entertainment", "2026-03-03T20:00:00.000Z"),
            friendPayment("p1", "EUR", 500, false, "2026-03-05T09:00:00.000Z"),
        });
        const l10n::Translator& translator = language == QLatin1String("ar") ? arabic() : english();
        StatementDoc doc = buildFriendStatement(StatementFilter::all, sampleNow(), translator,
                                                friendView(activity, "Fay Okafor"));
        cache.insert(language, test::runTask(renderOfflineStatementPdf(std::move(doc), PdfSettings()),
                                             std::chrono::seconds(60)));
    }
    return cache.value(language);
}

// A narrow window leaves 12 pixels free on either side of the page; in a wide one the page stops
// at 720. At 390 pixels the first rule applies, at 1280 the second.
TEST(PrintingViewer, PagesFillTheWidthUpTo720) {
    const QByteArray pdf = friendPdf(QStringLiteral("en"));
    struct Case {
        int width;
        int pageWidth;  // expected, ±2 px; 0: the view's width less the 12 px margins
    };
    for (const Case c : {Case{390, 0}, Case{1280, 720}}) {
        QWidget window;
        auto* layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        QWidget* viewer = printingViewer(&window, pdf, QStringLiteral("tobrix-Fay.pdf"));
        layout->addWidget(viewer);
        window.resize(c.width, 800);
        window.show();
        // static_cast does not check the type, so this holds only while printingViewer returns a
        // QPdfView.
        auto* view = static_cast<QPdfView*>(viewer);
        // The document has no page sizes before it is ready. The outcome of the wait is not used,
        // since the assertion below reports the actual status.
        test::waitUntil([&] { return view->document()->status() == QPdfDocument::Status::Ready; },
                        std::chrono::seconds(30));
        ASSERT_EQ(view->document()->status(), QPdfDocument::Status::Ready);
        EXPECT_EQ(view->pageMode(), QPdfView::PageMode::MultiPage);
        // The thin bar of every page, not the platform's with its arrows.
        EXPECT_EQ(view->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
        EXPECT_NE(view->findChild<QWidget*>(QStringLiteral("overlayScrollBar")), nullptr);
        // Page sizes are in points, 72 to the inch. An A4 page of 595 points at 96 dots per inch
        // is about 793 pixels wide at zoom 1, so 720 pixels need a zoom of about 0.91.
        const qreal shown =
            view->document()->pagePointSize(0).width() * view->zoomFactor() * view->logicalDpiX() / 72.0;
        EXPECT_NEAR(shown, c.pageWidth > 0 ? c.pageWidth : view->viewport()->width() - 24, 2) << c.width;
    }
}

TEST(PdfPillTest, ATapTargetOfAtLeast44WithItsLabel) {
    int taps = 0;
    PdfPill pill(QStringLiteral("Export PDF"), [&taps] { ++taps; });
    pill.show();
    QCoreApplication::processEvents();
    // The size is read after the pill is shown and events have run, so it is the size a finger
    // would meet.
    EXPECT_GE(pill.width(), 44);
    EXPECT_GE(pill.height(), 44);
    EXPECT_EQ(pill.accessibleName(), QStringLiteral("Export PDF"));
    QTest::mouseClick(&pill, Qt::LeftButton, {}, pill.rect().center());
    EXPECT_EQ(taps, 1);
    pill.setFocus();
    QTest::keyClick(&pill, Qt::Key_Space);
    EXPECT_GE(taps, 1);
}

// The picture harness paints once, before QPdfView's render threads answer: for the matrix the
// pages are drawn at once, the way the viewer lays them out (the real viewer has its own picture).
class PagesAtOnce : public QWidget {
  public:
    // The document reads from the buffer, so the buffer is filled and opened before the load.
    PagesAtOnce(QWidget* parent, const QByteArray& pdf) : QWidget(parent) {
        buffer_.setData(pdf);
        buffer_.open(QIODevice::ReadOnly);
        document_.load(&buffer_);
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.fillRect(rect(), ui::TobrixTokens::of(this).surfaceRaised);
        const QSizeF points = document_.pagePointSize(0);
        // A width of 390 gives pages of 366, and one of 1280 gives 720. The height follows from
        // the first page's proportion, and that size is used for every page.
        const int pageWidth = std::min(width() - 24, 720);
        const QSize size(pageWidth, qRound(pageWidth * points.height() / points.width()));
        int y = 12;
        // Stops at the first page that would begin below the widget. With A4 pages 366 wide, the
        // second starts at 12 + 518 + 12 = 542.
        for (int page = 0; page < document_.pageCount() && y < height(); ++page) {
            p.drawImage(QPoint((width() - pageWidth) / 2, y), document_.render(page, size));
            y += size.height() + 12;
        }
    }

  private:
    // Declared before the document, so it is destroyed after the document that reads from it.
    QBuffer buffer_;
    QPdfDocument document_;
};

// The pictures: preparing, failed, ready with the offline chip, and the pill.
QWidget* previewShot(int state) {
    // 0 is a load that never ends, 1 one that fails at once, and anything else one that is ready
    // at once.
    StatementJob job;
    job.title = QStringLiteral("Fay Okafor");
    StatementPreviewInputs inputs;
    if (state == 0) {
        // Nobody settles this one, so the screen stays in its preparing state for as long as the
        // picture takes.
        auto pending = std::make_shared<Pending>();
        inputs.build = [pending](StatementJob, std::shared_ptr<const l10n::Translator>) {
            return pendingLoad(pending);
        };
    } else if (state == 1) {
        inputs.build = [](StatementJob,
                          std::shared_ptr<const l10n::Translator>) -> QCoro::Task<StatementResult> {
            auto pending = std::make_shared<Pending>();
            // With done already set, the task goes straight to the failure without waiting, so the
            // error can be there for the harness's one paint.
            pending->done = true;
            pending->failure = std::make_exception_ptr(StatementUnavailable());
            return pendingLoad(pending);
        };
    } else {
        inputs.build = [](StatementJob, std::shared_ptr<const l10n::Translator> translator) {
            // The language comes from the translator the screen passes in, so the pages match the
            // words around them.
            return core::ready(StatementResult{friendPdf(translator->code()),
                                               QStringLiteral("tobrix-Fay_Okafor.pdf"), true});
        };
    }
    inputs.viewer = [](QWidget* parent, const QByteArray& pdf, const QString&) {
        return new PagesAtOnce(parent, pdf);
    };
    return new StatementPreviewScreen(job, inputs, false, [] {});
}

TEST(PreviewShots, EveryState) {
    for (const auto& [name, state] : {std::pair{"preview-preparing", 0}, std::pair{"preview-error", 1},
                                      std::pair{"preview-ready-offline", 2}}) {
        const QString sheet = shots::renderMatrix("statement", QString::fromLatin1(name),
                                                  [state = state] { return previewShot(state); });
        // Checks only that a sheet was written. The pictures are for looking at and are not
        // compared with anything here.
        EXPECT_FALSE(sheet.isEmpty());
    }
    const QString pill = shots::renderMatrix(
        "statement", "pdf-pill",
        [] {
            auto* page = new QWidget();
            auto* layout = new QVBoxLayout(page);
            // Leading and trailing rather than left and right, so the two swap sides in a
            // right-to-left layout.
            layout->addWidget(new PdfPill(QStringLiteral("Export PDF"), [] {}), 0,
                              Qt::AlignTop | Qt::AlignTrailing);
            auto* chip = new OfflineChip(QStringLiteral("Offline copy"));
            // The binding takes the words from the scope, so the chip follows the picture's
            // language instead of the literal it was made with.
            l10n::StringsScope::bind(
                chip, [chip](const l10n::Strings& s) { chip->setText(s.exportOfflineCopy()); });
            layout->addWidget(chip, 0, Qt::AlignLeading);
            layout->addStretch();
            return page;
        },
        {shots::compact()});
    EXPECT_FALSE(pill.isEmpty());
}

TEST(PreviewShots, WithTheLetterheadPanelOpen) {
    const QString sheet = shots::renderMatrix("statement", "preview-panel-open", [] {
        // Static, so the clock outlives the builder function and the widgets it returns.
        static test::VirtualTime time;
        auto repo = std::make_shared<PdfSettingsRepository>(
            std::make_shared<FakePdfApi>(time), std::make_shared<MemoryLetterheadStore>(),
            std::make_shared<platform::MemoryPreferencesStore>());
        // The settings are loaded before the panel is built on them.
        runTaskNow(repo->load());
        auto notifier = std::make_shared<PdfSettingsNotifier>(repo);
        LetterheadPanelInputs panelInputs;
        panelInputs.services.repository = repo;
        // Points at the settings inside the notifier while owning the notifier itself, so both
        // last as long as the panel's inputs.
        panelInputs.settings =
            std::shared_ptr<const platform::Watched<PdfSettings>>(notifier, &notifier->settings());
        panelInputs.online = std::make_shared<platform::Watched<bool>>(true);
        StatementJob job;
        job.title = QStringLiteral("Fay Okafor");
        StatementPreviewInputs inputs;
        inputs.build = [](StatementJob, std::shared_ptr<const l10n::Translator> translator) {
            return core::ready(
                StatementResult{friendPdf(translator->code()), QStringLiteral("tobrix-Fay.pdf"), true});
        };
        inputs.viewer = [](QWidget* parent, const QByteArray& pdf, const QString&) {
            return new PagesAtOnce(parent, pdf);
        };
        // panelInputs is captured by value. The copy keeps the repository and the notifier alive
        // after the builder has returned.
        inputs.panel = [panelInputs](QWidget* parent, std::function<void()> onChanged) -> QWidget* {
            return new LetterheadPanel(panelInputs, std::move(onChanged), parent);
        };
        // The third argument is true here, which opens the screen with its panel showing; the
        // other tests pass false.
        return new StatementPreviewScreen(job, inputs, true, [] {});
    });
    EXPECT_FALSE(sheet.isEmpty());
}

// QPdfView renders its pages on other threads, so this picture is taken by hand after a wait
// instead of through the matrix.
TEST(PreviewShots, TheRealViewerOnceItsPagesAreRendered) {
    for (const char* code : {"en", "ar"}) {
        const QString language = QString::fromLatin1(code);
        QWidget window;
        new l10n::StringsScope(translatorFor(language), &window);
        // No harness sets the direction here, so it is set by hand to match the language.
        window.setLayoutDirection(language == QLatin1String("ar") ? Qt::RightToLeft : Qt::LeftToRight);
        auto* layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        StatementJob job;
        job.title = QStringLiteral("Fay Okafor");
        StatementPreviewInputs inputs;
        inputs.build = [language](StatementJob, std::shared_ptr<const l10n::Translator>) {
            return core::ready(
                StatementResult{friendPdf(language), QStringLiteral("tobrix-Fay_Okafor.pdf"), true});
        };
        layout->addWidget(new StatementPreviewScreen(job, inputs, false, [] {}));
        window.resize(720, 800);
        window.show();
        // A fixed time for the pages to be rendered. The event loop runs meanwhile, which the
        // viewer needs to take up finished pages.
        QTest::qWait(1500);
        const QString path = shots::screenshotRoot() + QStringLiteral("/statement/preview-real-viewer-") +
                             language + QStringLiteral(".png");
        // save() creates no folders, so the statement folder must already exist under the
        // screenshot root or this fails.
        EXPECT_TRUE(window.grab().save(path)) << path.toStdString();
    }
}

}  // namespace
