// The letterhead screen: the mockup's scale and limits, guides moved by keys and by dragging, drops
// and pastes, and pictures of the screen with and without a letterhead.

#include <gtest/gtest.h>

#include <QBuffer>
#include <QCoreApplication>
#include <QImage>
#include <QTest>
#include <QVBoxLayout>

#include "features/statement/src/ui/letterhead_screen.h"
#include "features/statement/tests/statement_fakes.h"
#include "l10n/src/catalog/strings_scope.h"
#include "platform/files/heic.h"
#include "platform/pdf/pdf_platform.h"
#include "platform/preferences/preferences_store.h"
#include "statement_samples.h"
#include "testing/run_task.h"
#include "testing/virtual_time.h"
#include "ui/src/overlays/toast.h"
#include "ui/testing/screenshot.h"

using namespace tobrix;
using namespace tobrix::statement;
using namespace tobrix::statement::testing;
namespace shots = tobrix::ui::shots;

namespace {

// The expected numbers follow an A4 page of 210 by 297 mm. A width of 560 would ask for a height
// of 792, so the page stops at 620 and is 620 * 210 / 297 = 438.4 wide. A width of 300 gives 300 *
// 297 / 210 = 424.3, which is under that cap.
TEST(GuideGeometryTest, ScaleAndLimits) {
    const GuideGeometry wide = GuideGeometry::forWidth(560);
    EXPECT_DOUBLE_EQ(wide.height, 620);
    EXPECT_NEAR(wide.width(), 438.4, 0.05);
    EXPECT_NEAR(GuideGeometry::forWidth(300).height, 424.3, 0.05);
    EXPECT_NEAR(wide.pxPerMm(), 2.088, 0.001);
    struct Case {
        double height;
        int other;
        int maxTop;
    };
    // The other margin lowers the upper limit on a small page. The figures fit a gap of about 44
    // px between the guides: at height 300 that is 43.6 mm, and 297 - 200 - 43.6 leaves 53. At
    // height 60 with 80 mm opposite nothing is left, so the floor of 6 applies.
    for (const Case c :
         {Case{620, 22, 80}, Case{620, 80, 80}, Case{60, 80, 6}, Case{60, 22, 57}, Case{300, 200, 53}}) {
        EXPECT_EQ(GuideGeometry{c.height}.maxTop(c.other), c.maxTop) << c.height << " " << c.other;
    }
    // A drag far down stops at the limit, one above the page at 6 mm.
    EXPECT_EQ(wide.topFromDrag(22, 1000 + wide.mmToPx(22)), 80);
    EXPECT_EQ(wide.topFromDrag(22, -50), 6);
    // With 80 mm opposite on a page this small, the limit has dropped to the floor, so the result
    // is 6 however far the pointer goes.
    EXPECT_EQ(GuideGeometry{60}.bottomFromDrag(80, 1000), 6);
}

// The buffer only refers to bytes and writes straight into it, so bytes has to be declared first
// and outlive it.
QByteArray pngBytes(QSize size, QColor colour) {
    QImage image(size, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// The body is no coroutine, so the exception leaves the call itself and not an awaited task.
class NoHeic final : public platform::HeicConverter {
  public:
    QCoro::Task<QByteArray> toJpeg(QByteArray) override { throw platform::HeicNotSupported(); }
};

class NoPdfHere final : public platform::PdfPlatform {
  public:
    QCoro::Task<QImage> rasterFirstPage(QByteArray) override { throw platform::PdfFormatError("none"); }
    QCoro::Task<bool> printPdf(QByteArray, QString) override { return core::ready(false); }
};

// Ignores both the picture and the rung, so a test can count uploads but cannot tell from the
// uploaded bytes which picture was applied.
QCoro::Task<QByteArray> onePixel(QImage, LadderRung) {
    return core::ready(pngBytes(QSize(1, 1), Qt::white));
}

// Runs the real screen, notifier and repository against a fake service on virtual time. Nothing
// that waits for a timer happens until a test calls advance(), and queued events need settle()
// afterwards.
class LetterheadScreenTest : public ::testing::Test {
  protected:
    // The strings scope has to hang on the window before a test looks up a text through
    // StringsScope::of(&window_). Loading here means that the screen opens on settings that are
    // already read.
    LetterheadScreenTest() {
        new l10n::StringsScope(translatorFor(QStringLiteral("en")), &window_);
        toasts_ = (new ui::ToastHost(&window_))->controller();
        runTaskNow(repo_->load());
    }

    // Call this once per test: a widget that already has a layout does not accept a second one.
    // Settings to start from must be in the repository beforehand.
    LetterheadScreen* open(bool online = true) {
        online_ = std::make_shared<platform::Watched<bool>>(online);
        notifier_ = std::make_shared<PdfSettingsNotifier>(repo_);
        LetterheadScreenInputs inputs;
        inputs.panel.services.repository = repo_;
        inputs.panel.services.heic = std::make_shared<NoHeic>();
        inputs.panel.services.pdf = std::make_shared<NoPdfHere>();
        inputs.panel.services.encode = onePixel;
        // The pointer aims at the notifier's settings member but shares ownership of the whole
        // notifier, so the member cannot outlive its owner.
        inputs.panel.settings =
            std::shared_ptr<const platform::Watched<PdfSettings>>(notifier_, &notifier_->settings());
        inputs.panel.online = online_;
        inputs.panel.timers = &time_;
        // Reads clipboard_ at the moment of pasting, so a test may fill it after the screen is
        // open.
        inputs.clipboardImage = [this] { return core::ready(clipboard_); };
        auto* layout = new QVBoxLayout(&window_);
        layout->setContentsMargins(0, 0, 0, 0);
        screen_ = new LetterheadScreen(inputs, &window_);
        layout->addWidget(screen_);
        window_.resize(720, 1100);
        window_.show();
        // Delivers the pending show and layout events, so that the guides have their sizes before
        // a test works out pointer positions.
        QCoreApplication::processEvents();
        return screen_;
    }
    // One round may queue work for the next, hence several. The fixed number keeps a test from
    // hanging, and virtual time does not move here.
    void settle() {
        for (int i = 0; i < 10; ++i) {
            QCoreApplication::processEvents();
        }
    }
    QString toastText() const { return toasts_->current() ? toasts_->current()->text : QString(); }
    // The bytes are captured by value, so the loader stays valid after the caller's array is gone
    // and gives the same content when called again.
    static platform::DroppedFile dropped(QString name, QByteArray bytes) {
        return platform::DroppedFile{std::move(name), [bytes] { return core::ready(QByteArray(bytes)); }};
    }

    QWidget window_;
    ui::ToastController* toasts_;
    // Declared before api_, and api_ before repo_, because the initialisers below use the earlier
    // members.
    test::VirtualTime time_;
    std::shared_ptr<FakePdfApi> api_ = std::make_shared<FakePdfApi>(time_);
    std::shared_ptr<PdfSettingsRepository> repo_ =
        std::make_shared<PdfSettingsRepository>(api_, std::make_shared<MemoryLetterheadStore>(),
                                                std::make_shared<platform::MemoryPreferencesStore>());
    std::shared_ptr<platform::Watched<bool>> online_;
    std::shared_ptr<PdfSettingsNotifier> notifier_;
    std::optional<platform::PickedImage> clipboard_;
    LetterheadScreen* screen_ = nullptr;
};

TEST_F(LetterheadScreenTest, ArrowKeysStepTwoMillimetresAndAreConsumedAtTheLimit) {
    // Puts the top margin on its lower limit, so that the first key press has nowhere to go.
    runTaskNow(repo_->setPadding(6, 22));
    open();
    MarginGuide* top = screen_->mockup()->topGuide();
    top->setFocus();
    // Built by hand because keyClick would not give the event back, and the test has to see that
    // it was accepted. An unaccepted arrow key would travel on to the parent widgets.
    QKeyEvent up(QEvent::KeyPress, Qt::Key_Up, Qt::NoModifier);
    QCoreApplication::sendEvent(top, &up);
    EXPECT_TRUE(up.isAccepted());
    EXPECT_EQ(repo_->current().padTop, 6);
    QTest::keyClick(top, Qt::Key_Down);
    EXPECT_EQ(repo_->current().padTop, 8);
    MarginGuide* bottom = screen_->mockup()->bottomGuide();
    bottom->setFocus();
    QTest::keyClick(bottom, Qt::Key_Up);  // into the page: a larger bottom margin
    EXPECT_EQ(repo_->current().padBottom, 24);
    QTest::keyClick(bottom, Qt::Key_Left);  // left to others
    EXPECT_EQ(repo_->current().padBottom, 24);
    // The repository shows each step at once, while the message is looked for only after the time
    // in which a save can finish.
    time_.advance(1000);
    settle();
    EXPECT_EQ(toastText(), l10n::StringsScope::of(&window_).settingsSaved());
}

TEST_F(LetterheadScreenTest, ADragSavesOnceAtItsEndAndOneEndingWhereItBeganSavesNothing) {
    open();
    MarginGuide* top = screen_->mockup()->topGuide();
    const QPoint start = top->rect().center();
    // Global positions taken before the guide follows the pointer.
    const QPointF startGlobal = top->mapToGlobal(QPointF(start));
    QTest::mousePress(top, Qt::LeftButton, {}, start);
    // The guide moves under the pointer, so local positions shift during a drag. Giving local and
    // global positions explicitly keeps the distance exact: 40 px down here, and back to 0 with
    // the next event.
    QMouseEvent move(QEvent::MouseMove, QPointF(start + QPoint(0, 40)), startGlobal + QPointF(0, 40),
                     Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(top, &move);
    QMouseEvent back(QEvent::MouseMove, QPointF(start), startGlobal, Qt::NoButton, Qt::LeftButton,
                     Qt::NoModifier);
    QCoreApplication::sendEvent(top, &back);
    QTest::mouseRelease(top, Qt::LeftButton, {}, start);
    // Long enough for a save or a message to show up if the release had wrongly started one.
    time_.advance(2000);
    settle();
    EXPECT_TRUE(api_->calls.isEmpty());
    EXPECT_FALSE(toasts_->current().has_value());

    const QPointF againGlobal = top->mapToGlobal(QPointF(start));
    QTest::mousePress(top, Qt::LeftButton, {}, start);
    const QPoint far = start + QPoint(0, 1000);
    QMouseEvent down(QEvent::MouseMove, QPointF(far), againGlobal + QPointF(0, 1000), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(top, &down);
    EXPECT_EQ(screen_->shownMargins().first, screen_->mockup()->geometry().maxTop(22));  // live draft
    // During the drag only the screen's draft changes; the repository keeps the default of 22
    // until the button is released.
    EXPECT_EQ(repo_->current().padTop, 22);
    QTest::mouseRelease(top, Qt::LeftButton, {}, far);
    EXPECT_EQ(repo_->current().padTop, screen_->mockup()->geometry().maxTop(22));
    time_.advance(2000);
    settle();
    // One request for the whole second drag, and none left over from the first.
    EXPECT_EQ(api_->calls.size(), 1);
}

TEST_F(LetterheadScreenTest, DropsTakeTheFirstLetterheadFile) {
    open();
    // The text file comes first, so taking simply the first file would fail this test.
    screen_->drop({dropped(QStringLiteral("notes.txt"), "words"),
                   dropped(QStringLiteral("head.png"), pngBytes(QSize(100, 141), Qt::red))});
    settle();
    EXPECT_EQ(api_->calls, QStringList{QStringLiteral("PUT")});
    EXPECT_TRUE(repo_->current().background.has_value());

    // With no usable file in the drop, the user gets an error message and not silence.
    screen_->drop({dropped(QStringLiteral("notes.txt"), "words")});
    settle();
    EXPECT_EQ(toastText(), l10n::StringsScope::of(&window_).errorsGeneric());
}

TEST_F(LetterheadScreenTest, OfflineDropsAndPastesAreIgnored) {
    // The clipboard holds a usable image, so being offline is the only reason left for nothing to
    // happen.
    clipboard_ = platform::PickedImage{pngBytes(QSize(10, 14), Qt::blue), QStringLiteral("pasted.png")};
    open(false);
    EXPECT_TRUE(screen_->findChild<QWidget*>(QStringLiteral("letterhead-offline"))->isVisibleTo(&window_));
    screen_->drop({dropped(QStringLiteral("head.png"), pngBytes(QSize(100, 141), Qt::red))});
    screen_->paste();
    settle();
    EXPECT_TRUE(api_->calls.isEmpty());
    EXPECT_FALSE(toasts_->current().has_value());
    // Offline, the Tab key must not reach the guide either, as the arrow keys would change a
    // margin.
    EXPECT_FALSE(screen_->mockup()->topGuide()->focusPolicy() & Qt::TabFocus);
}

TEST_F(LetterheadScreenTest, PasteAppliesTheClipboardImageAndAnEmptyClipboardDoesNothing) {
    open();
    // The clipboard is still unset here, and pasting must not send a request.
    screen_->paste();
    settle();
    EXPECT_TRUE(api_->calls.isEmpty());
    clipboard_ = platform::PickedImage{pngBytes(QSize(100, 141), Qt::blue), QStringLiteral("pasted.png")};
    screen_->paste();
    settle();
    EXPECT_EQ(api_->calls, QStringList{QStringLiteral("PUT")});
    time_.advance(1000);
    settle();
    EXPECT_EQ(toastText(), l10n::StringsScope::of(&window_).settingsSaved());
}

// Builds a screen with its own repository for one picture and leaves ownership to the caller. Only
// the inputs needed for drawing are set, so it is not meant for drops or pastes.
QWidget* screenShot(bool withLetterhead, bool online) {
    // Static because the returned screen, and through it the fake service, lives longer than this
    // call.
    static test::VirtualTime time;
    auto api = std::make_shared<FakePdfApi>(time);
    auto repo = std::make_shared<PdfSettingsRepository>(api, std::make_shared<MemoryLetterheadStore>(),
                                                        std::make_shared<platform::MemoryPreferencesStore>());
    runTaskNow(repo->load());
    if (withLetterhead) {
        // One pixel per millimetre of A4: the header band covers 0 to 34, and the footer band
        // starts at 280 and is 17 high, which ends it at 297.
        QImage page(210, 297, QImage::Format_RGB32);
        page.fill(Qt::white);
        QPainter p(&page);
        p.fillRect(QRect(0, 0, 210, 34), QColor(13, 148, 136));
        p.fillRect(QRect(0, 280, 210, 17), QColor(226, 232, 233));
        // Painting has to be finished before the image is saved.
        p.end();
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        page.save(&buffer, "PNG");
        runTaskNow(repo->setBackground(QStringLiteral("data:image/png;base64,") +
                                       QString::fromLatin1(bytes.toBase64())));
        runTaskNow(repo->setPadding(30, 18));
    }
    auto notifier = std::make_shared<PdfSettingsNotifier>(repo);
    LetterheadScreenInputs inputs;
    inputs.panel.services.repository = repo;
    inputs.panel.settings =
        std::shared_ptr<const platform::Watched<PdfSettings>>(notifier, &notifier->settings());
    inputs.panel.online = std::make_shared<platform::Watched<bool>>(online);
    return new LetterheadScreen(inputs);
}

// Checks only that each call rendered something. The offline state is limited to the medium
// variant.
TEST(LetterheadScreenShots, WithAndWithoutALetterhead) {
    EXPECT_FALSE(shots::renderMatrix("statement", "letterhead-screen", [] {
                     return screenShot(false, true);
                 }).isEmpty());
    EXPECT_FALSE(shots::renderMatrix("statement", "letterhead-screen-set", [] {
                     return screenShot(true, true);
                 }).isEmpty());
    EXPECT_FALSE(shots::renderMatrix("statement", "letterhead-screen-offline",
                                     [] { return screenShot(true, false); }, {shots::medium()})
                     .isEmpty());
}

}  // namespace
