// The letterhead actions and the panel: every outcome gives one toast, HEIC files are converted
// only when they are HEIC, large vector files are refused unread, a removal can be undone with the
// same image, and the margin steppers keep their limits and announce once per burst.

#include <gtest/gtest.h>

#include <QAccessible>
#include <QBuffer>
#include <QCoreApplication>
#include <QImage>
#include <QTest>
#include <QVBoxLayout>

#include "api/src/errors.h"
#include "features/statement/src/ui/letterhead_actions.h"
#include "features/statement/src/ui/letterhead_panel.h"
#include "features/statement/tests/statement_fakes.h"
#include "l10n/src/catalog/strings_scope.h"
#include "platform/files/file_pickers.h"
#include "platform/files/heic.h"
#include "platform/pdf/pdf_platform.h"
#include "platform/preferences/preferences_store.h"
#include "statement_samples.h"
#include "testing/run_task.h"
#include "testing/virtual_time.h"
#include "ui/src/overlays/toast.h"
#include "ui/src/widgets/buttons.h"
#include "ui/src/widgets/small_components.h"
#include "ui/testing/screenshot.h"

using namespace tobrix;
using namespace tobrix::statement;
using namespace tobrix::statement::testing;
namespace shots = tobrix::ui::shots;

namespace {

// The QBuffer writes straight into the returned array, so nothing touches the disk. RGB32 carries
// no alpha, and a flat fill compresses to a very small file.
QByteArray pngOf(QSize size, QColor colour) {
    QImage image(size, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// Stands for the result of a HEIC conversion: a real JPEG, so the steps after the converter have
// something they can decode.
QByteArray jpegOf(QSize size) {
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG");
    return bytes;
}

// An empty file is how a cancelled pick is played, and that is the state a new picker starts in.
// The count rises before the failure check, so a denied pick is counted too. Since pick holds no
// co_await or co_return it is a plain function, and PickDenied leaves the call itself rather than
// the awaited task.
class FakePicker final : public platform::LetterheadPicker {
  public:
    QList<platform::LetterheadOrigin> sources() const override { return {platform::LetterheadOrigin::file}; }
    QCoro::Task<std::optional<platform::PickedLetterheadFile>> pick(platform::LetterheadOrigin) override {
        ++picks;
        if (fails) {
            throw platform::PickDenied();
        }
        return core::ready(std::optional<platform::PickedLetterheadFile>(file));
    }
    std::optional<platform::PickedLetterheadFile> file;
    bool fails = false;
    int picks = 0;
};

// The input is ignored and the answer is the same 210 x 297 JPEG each time, so a test can tell
// from the count alone whether a file was sent for conversion. An unsupported host still counts
// the attempt, which is why that case expects one conversion and not zero.
class FakeHeic final : public platform::HeicConverter {
  public:
    QCoro::Task<QByteArray> toJpeg(QByteArray) override {
        ++conversions;
        if (unsupported) {
            throw platform::HeicNotSupported();
        }
        return core::ready(jpegOf(QSize(210, 297)));
    }
    bool unsupported = false;
    int conversions = 0;
};

// Drawing a PDF fails here on purpose: a case that got past the size check with a PDF would end in
// a format error instead of the expected toast.
class NoPdf final : public platform::PdfPlatform {
  public:
    QCoro::Task<QImage> rasterFirstPage(QByteArray) override { throw platform::PdfFormatError("not here"); }
    QCoro::Task<bool> printPdf(QByteArray, QString) override { return core::ready(false); }
};

// A small stand-in for the encoder: the page's size and format, as a PNG of one pixel.
QCoro::Task<QByteArray> tinyEncode(QImage, LadderRung) {
    // Both arguments are ignored, so each rung yields the same few bytes and the size limit on the
    // finished page plays no part in these tests.
    return core::ready(pngOf(QSize(1, 1), Qt::white));
}

// Builds a picked file that records how often its contents are fetched. A negative length means
// the true size of the bytes; any other value is reported as given, so a tiny body can claim to be
// a huge file.
platform::PickedLetterheadFile countingFile(QByteArray bytes, QString name, std::optional<QString> mime,
                                            std::shared_ptr<int> reads, qint64 length = -1) {
    platform::PickedLetterheadFile file;
    file.name = std::move(name);
    file.mimeType = std::move(mime);
    file.length = length >= 0 ? length : bytes.size();
    // The bytes are captured by value and the counter by shared pointer, so the reader stays
    // usable after this function has returned and the test sees the count through its own copy of
    // the pointer.
    file.read = [bytes, reads]() -> QCoro::Task<QByteArray> {
        ++*reads;
        return core::ready(QByteArray(bytes));
    };
    return file;
}

// Wires the letterhead actions to fakes and records what they report. Members are built in the
// order they are declared, and some depend on earlier ones: the API takes the clock, and the
// repository takes the API, the store and the preferences. Keep that order when adding members.
// The default initialisers have run before the constructor body fills in the services.
class LetterheadActionsTest : public ::testing::Test {
  protected:
    LetterheadActionsTest() {
        // The scope is tied to the window, and strings() looks the texts up through that same
        // window, so the tests compare against the English wording the actions use.
        new l10n::StringsScope(translatorFor(QStringLiteral("en")), &window_);
        toasts_ = (new ui::ToastHost(&window_))->controller();
        window_.resize(400, 600);
        services_.repository = repo_;
        services_.picker = picker_;
        services_.heic = heic_;
        services_.pdf = std::make_shared<NoPdf>();
        services_.encode = tinyEncode;
        // Loading first gives current() a settled state without a background, from which each test
        // starts.
        runTaskNow(repo_->load());
    }

    // Goes past the picker and hands the file straight to the apply step; the result is whether
    // the letterhead was applied.
    bool runApply(platform::PickedLetterheadFile file) {
        return test::runTask(
            applyLetterhead(services_, &window_, std::move(file), busyRecorder(), savedCounter()));
    }
    // Writes one digit per call, so the string holds both the number and the order of the changes:
    // "10" is on once and then off once, an empty string means busy was never touched, and "1"
    // would be a busy state left hanging.
    SetBusy busyRecorder() {
        return [this](bool busy) { busy_.append(busy ? QLatin1Char('1') : QLatin1Char('0')); };
    }
    OnSaved savedCounter() {
        return [this] { ++saved_; };
    }
    // Gives an empty string when no toast is shown, so comparing with an empty string also checks
    // that nothing was said.
    QString toastText() const { return toasts_->current() ? toasts_->current()->text : QString(); }
    l10n::Strings strings() const { return l10n::StringsScope::of(&window_); }

    QWidget window_;
    // Not owned here: it comes from the toast host created for window_, so it must not be used
    // once the window is gone.
    ui::ToastController* toasts_;
    test::VirtualTime time_;
    std::shared_ptr<FakePdfApi> api_ = std::make_shared<FakePdfApi>(time_);
    std::shared_ptr<MemoryLetterheadStore> store_ = std::make_shared<MemoryLetterheadStore>();
    std::shared_ptr<platform::MemoryPreferencesStore> prefs_ =
        std::make_shared<platform::MemoryPreferencesStore>();
    std::shared_ptr<PdfSettingsRepository> repo_ =
        std::make_shared<PdfSettingsRepository>(api_, store_, prefs_);
    std::shared_ptr<FakePicker> picker_ = std::make_shared<FakePicker>();
    std::shared_ptr<FakeHeic> heic_ = std::make_shared<FakeHeic>();
    LetterheadServices services_;
    QString busy_;
    int saved_ = 0;
};

// The picker's file is left empty, which is a cancelled pick. The empty busy record shows that
// busy is switched on after a file has come back, not while the picker is open.
TEST_F(LetterheadActionsTest, ACancelledPickSaysNothingAndNeverTurnsBusy) {
    EXPECT_FALSE(test::runTask(chooseLetterhead(services_, &window_, busyRecorder(), savedCounter())));
    EXPECT_EQ(picker_->picks, 1);
    EXPECT_TRUE(busy_.isEmpty());
    EXPECT_FALSE(toasts_->current().has_value());
    EXPECT_TRUE(api_->calls.isEmpty());
}

TEST_F(LetterheadActionsTest, AFailedPickSaysSo) {
    // The denial comes before any file exists, so the user gets the general error text, and busy
    // stays untouched just as after a cancelled pick.
    picker_->fails = true;
    EXPECT_FALSE(test::runTask(chooseLetterhead(services_, &window_, busyRecorder(), savedCounter())));
    EXPECT_EQ(toastText(), strings().errorsGeneric());
    EXPECT_TRUE(busy_.isEmpty());
}

TEST_F(LetterheadActionsTest, AChosenPngBecomesTheLetterhead) {
    picker_->file =
        platform::PickedLetterheadFile::bytes(pngOf(QSize(100, 141), Qt::red), QStringLiteral("a.png"));
    EXPECT_TRUE(test::runTask(chooseLetterhead(services_, &window_, busyRecorder(), savedCounter())));
    EXPECT_EQ(busy_, QStringLiteral("10"));
    EXPECT_EQ(saved_, 1);
    // The whole list is compared, so a second upload or an extra request of another kind would
    // fail here as well.
    EXPECT_EQ(api_->calls, QStringList{QStringLiteral("PUT")});
    EXPECT_TRUE(repo_->current().background.has_value());
    EXPECT_FALSE(toasts_->current().has_value());  // onSaved decides the toast
}

// One row of the table below: the file as the picker would report it, the faults to switch on, and
// the expected result. The sentence in what is printed with a failed check.
struct ApplyCase {
    const char* what;
    const char* name;
    // Empty when the picker reports no type, which differs from a type that is present but wrong.
    std::optional<const char*> mime;
    enum Bytes { png, brokenPng, text, heic, bigPdf } bytes;
    bool heicUnsupported;
    // Makes the fake API fail the PUT, so the file itself is fine and the failure comes at the
    // last step.
    bool refusePut;
    bool applied;
    int conversions;
    int reads;             // -1: any
    const char* toastKey;  // "" for none
};

class ApplyCases : public LetterheadActionsTest, public ::testing::WithParamInterface<ApplyCase> {};

// Runs one row through the apply step and checks each trace it can leave: result, busy, saved
// callback, conversions, reads, toast and repository. They must agree, for example a refused file
// may not leave a background behind.
TEST_P(ApplyCases, OneOutcomeOneToast) {
    const ApplyCase& c = GetParam();
    heic_->unsupported = c.heicUnsupported;
    api_->failPut = c.refusePut;
    QByteArray bytes;
    qint64 length = -1;
    switch (c.bytes) {
        case ApplyCase::png:
            bytes = pngOf(QSize(120, 170), Qt::blue);
            break;
        case ApplyCase::brokenPng:
            // The signature and the IHDR chunk of a PNG take 8 + 25 = 33 bytes, so 60 bytes still
            // look like a PNG with a known size, but the picture data is cut off.
            bytes = pngOf(QSize(120, 170), Qt::blue).left(60);
            break;
        case ApplyCase::text:
            bytes = "just some words";
            break;
        case ApplyCase::heic:
            // The length is given because the text starts with a zero byte, where a plain C string
            // would end. The literal is split after \x18 because a hex escape takes in each hex
            // digit that follows, and the f of ftyp is one. The box size 0x18 is 24, the same as
            // the length passed.
            bytes = QByteArray(
                "\0\0\0\x18"
                "ftypheic\0\0\0\0mif1heic",
                24);
            break;
        case ApplyCase::bigPdf:
            bytes = "%PDF-1.4";
            // Eight bytes claim to be 5,242,880, so a refusal can rest on the reported length
            // alone; the row also expects zero reads.
            length = 5 * 1024 * 1024;
            break;
    }
    auto reads = std::make_shared<int>(0);
    const std::optional<QString> mime =
        c.mime ? std::optional<QString>(QString::fromLatin1(*c.mime)) : std::nullopt;
    const bool applied = runApply(countingFile(bytes, QString::fromLatin1(c.name), mime, reads, length));
    EXPECT_EQ(applied, c.applied) << c.what;
    // Busy goes on and off again in the refused cases too, so a failure cannot leave the panel
    // locked.
    EXPECT_EQ(busy_, QStringLiteral("10")) << c.what;
    EXPECT_EQ(saved_, c.applied ? 1 : 0) << c.what;
    EXPECT_EQ(heic_->conversions, c.conversions) << c.what;
    // The number of reads is pinned for the oversized PDF alone; for the other rows it is left
    // open how often the bytes are fetched.
    if (c.reads >= 0) {
        EXPECT_EQ(*reads, c.reads) << c.what;
    }
    // An empty key stands for no toast. It becomes an empty string, which is also what toastText()
    // returns when nothing is shown, so one comparison covers both situations.
    const QString expected = QString::fromLatin1(c.toastKey).isEmpty()
                                 ? QString()
                                 : translatorFor(QStringLiteral("en"))->t(QString::fromLatin1(c.toastKey));
    EXPECT_EQ(toastText(), expected) << c.what;
    // Ties the repository to the result: after a failed PUT, for instance, the new image must not
    // remain as the current background.
    EXPECT_EQ(repo_->current().background.has_value(), c.applied) << c.what;
}

// The HEIC rows show what decides: a .heic name sends even PNG bytes to the converter, while the
// type image/heif on scan.bin with PNG bytes does not. Test names are built from the row's index,
// since a gtest name cannot hold the spaces and dots of the descriptions; a row inserted in the
// middle therefore renumbers those after it.
INSTANTIATE_TEST_SUITE_P(
    Files, ApplyCases,
    ::testing::Values(ApplyCase{"a PNG", "page.png", std::nullopt, ApplyCase::png, false, false, true, 0, -1,
                                ""},
                      ApplyCase{"photo.HEIC with HEIC bytes is converted", "photo.HEIC", std::nullopt,
                                ApplyCase::heic, false, false, true, 1, -1, ""},
                      ApplyCase{"photo.heic goes to the converter whatever its bytes", "photo.heic",
                                std::nullopt, ApplyCase::png, false, false, true, 1, -1, ""},
                      ApplyCase{"image/heif named scan.bin with PNG bytes is not converted", "scan.bin",
                                "image/heif", ApplyCase::png, false, false, true, 0, -1, ""},
                      ApplyCase{"HEIC on a host without conversion", "photo.heic", std::nullopt,
                                ApplyCase::heic, true, false, false, 1, -1, "desktop.heicUnsupported"},
                      ApplyCase{"a 5 MB PDF is refused unread", "big.pdf", "application/pdf",
                                ApplyCase::bigPdf, false, false, false, 0, 0, "settings.pdfTooLarge"},
                      ApplyCase{"a text file", "notes.txt", "text/plain", ApplyCase::text, false, false,
                                false, 0, -1, "settings.pdfUnsupported"},
                      ApplyCase{"a damaged PNG", "page.png", "image/png", ApplyCase::brokenPng, false, false,
                                false, 0, -1, "settings.pdfUnreadable"},
                      ApplyCase{"the connection is lost on the way", "page.png", "image/png", ApplyCase::png,
                                false, true, false, 0, -1, "common.needsInternet"}),
    [](const ::testing::TestParamInfo<ApplyCase>& info) { return "case" + std::to_string(info.index); });

TEST_F(LetterheadActionsTest, RemoveThenUndoPutsTheSameImageBack) {
    ASSERT_TRUE(runApply(
        platform::PickedLetterheadFile::bytes(pngOf(QSize(100, 141), Qt::green), QStringLiteral("a.png"))));
    // Copied now, because the removal empties the background and the undo has to be compared with
    // what was there before.
    const LetterheadImage before = *repo_->current().background;
    // Applying the image has already left its own busy digits and a PUT, so both records are
    // emptied to hold just the removal.
    busy_.clear();
    api_->calls.clear();
    test::runTask(removeLetterhead(services_, &window_, busyRecorder()));
    EXPECT_EQ(busy_, QStringLiteral("10"));
    EXPECT_EQ(api_->calls, QStringList{QStringLiteral("DELETE")});
    EXPECT_FALSE(repo_->current().background.has_value());
    ASSERT_TRUE(toasts_->current().has_value());
    EXPECT_EQ(toasts_->current()->text, strings().settingsSaved());
    EXPECT_EQ(toasts_->current()->actionLabel, strings().commonUndo());
    toasts_->current()->onAction();
    // The toast's action is a plain callback that gives nothing to wait for, so a few turns of the
    // event loop let the upload it starts run to its end.
    for (int i = 0; i < 5; ++i) {
        QCoreApplication::processEvents();
    }
    // The undo is an ordinary PUT after the DELETE, not a cancelled removal: the server is asked
    // twice.
    EXPECT_EQ(api_->calls, (QStringList{QStringLiteral("DELETE"), QStringLiteral("PUT")}));
    ASSERT_TRUE(repo_->current().background.has_value());
    EXPECT_EQ(*repo_->current().background, before);
    EXPECT_EQ(busy_, QStringLiteral("10"));  // the undo does not turn busy
}

// With no previous image there is nothing an undo could put back, so the toast has no action
// label. The DELETE is sent all the same.
TEST_F(LetterheadActionsTest, RemovingWithoutALetterheadStillAsksAndOffersNoUndo) {
    test::runTask(removeLetterhead(services_, &window_, busyRecorder()));
    EXPECT_EQ(api_->calls, QStringList{QStringLiteral("DELETE")});
    ASSERT_TRUE(toasts_->current().has_value());
    EXPECT_EQ(toasts_->current()->text, strings().settingsSaved());
    EXPECT_TRUE(toasts_->current()->actionLabel.isEmpty());
}

// The error text replaces the saved message, and busy still comes back off after the failure.
TEST_F(LetterheadActionsTest, ARefusedRemovalSaysWhy) {
    api_->failDelete = true;
    test::runTask(removeLetterhead(services_, &window_, busyRecorder()));
    EXPECT_EQ(toastText(), strings().commonNeedsInternet());
    EXPECT_EQ(busy_, QStringLiteral("10"));
}

// Checks the mapping from a failure to its text. The actions catch exceptions of several types, so
// the cases pass them as exception_ptr. An ApiError with the code network and status 0 reads like
// being offline, whereas a status 500 or an unrelated exception falls back to the general text.
TEST(LetterheadErrorText, EachKindOfFailure) {
    const auto en = translatorFor(QStringLiteral("en"));
    const l10n::Strings s(en);
    struct Case {
        std::exception_ptr error;
        QString expected;
    };
    const std::vector<Case> cases{
        {std::make_exception_ptr(api::ApiError(QStringLiteral("tooLarge"), 413)), s.settingsPdfTooLarge()},
        {std::make_exception_ptr(api::OfflineError()), s.commonNeedsInternet()},
        {std::make_exception_ptr(api::ApiError(QStringLiteral("network"), 0)), s.commonNeedsInternet()},
        {std::make_exception_ptr(api::ApiError(QStringLiteral("boom"), 500)), s.errorsGeneric()},
        {std::make_exception_ptr(std::runtime_error("odd")), s.errorsGeneric()},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(letterheadErrorText(*en, c.error), c.expected) << c.expected.toStdString();
    }
    // These failures come from preparing the file, not from the server, and have a function of
    // their own; both routes share one wording for a file that is too large.
    EXPECT_EQ(letterheadFailureText(s, LetterheadFailure::unsupported), s.settingsPdfUnsupported());
    EXPECT_EQ(letterheadFailureText(s, LetterheadFailure::unreadable), s.settingsPdfUnreadable());
    EXPECT_EQ(letterheadFailureText(s, LetterheadFailure::tooLarge), s.settingsPdfTooLarge());
}

// A step is 2 mm, cut to the limits of 6 and the given maximum: from 79 up gives 80, not 81, and
// from 7 down gives 6, not 5. At a limit that direction is off and sends nothing. The row with 30
// of 30 shows that the upper limit is the passed value rather than a fixed 80.
TEST(MarginStepperTest, LimitsTable) {
    QWidget host;
    new l10n::StringsScope(translatorFor(QStringLiteral("en")), &host);
    struct Case {
        int value;
        int max;
        bool enabled;
        bool canDown;
        bool canUp;
        // The value the callback should receive, or empty when the step must not call it at all.
        std::optional<int> down;
        std::optional<int> up;
    };
    for (const Case c :
         {Case{22, 80, true, true, true, 20, 24}, Case{79, 80, true, true, true, 77, 80},
          Case{7, 80, true, true, true, 6, 9}, Case{80, 80, true, true, false, 78, std::nullopt},
          Case{6, 80, true, false, true, std::nullopt, 8}, Case{30, 30, true, true, false, 28, std::nullopt},
          Case{22, 80, false, false, false, std::nullopt, std::nullopt}}) {
        std::optional<int> sent;
        // The stepper has a parent but lives on the stack. It is destroyed at the end of each
        // pass, before the host, and so leaves the host's children in time not to be deleted
        // twice.
        MarginStepper stepper([&sent](int v) { sent = v; }, &host);
        stepper.setValues(QStringLiteral("Top"), c.value, c.max, c.enabled);
        EXPECT_EQ(stepper.canDown(), c.canDown) << c.value;
        EXPECT_EQ(stepper.canUp(), c.canUp) << c.value;
        // Cleared before each step, so a value sent earlier cannot pass for the result of this
        // one.
        sent.reset();
        stepper.stepDown();
        EXPECT_EQ(sent, c.down) << c.value;
        sent.reset();
        // Stepping up right after stepping down still counts from the row's value: 22 sends 20 and
        // then 24, not 22. The stepper reports the wanted value but does not take it over; its
        // owner has to call setValues.
        stepper.stepUp();
        EXPECT_EQ(sent, c.up) << c.value;
        // The label passed to setValues is part of the button's object name, so changing the label
        // changes what has to be looked up.
        auto* upButton = stepper.findChild<ui::TapTarget*>(QStringLiteral("margin-up-Top"));
        ASSERT_NE(upButton, nullptr);
        EXPECT_EQ(upButton->size(), QSize(44, 44));
        EXPECT_EQ(upButton->effectiveEnabled(), c.canUp);
        EXPECT_EQ(stepper.accessibleDescription(), QStringLiteral("%1 mm").arg(c.value));
    }
}

// A screen reader should meet one element with a value, not two loose buttons, hence no children.
// At 80 of 80 just the decrease action is listed.
TEST(MarginStepperTest, OneElementWithItsValueAndTheActionsThatCanRun) {
    QWidget host;
    new l10n::StringsScope(translatorFor(QStringLiteral("en")), &host);
    std::optional<int> sent;
    auto* stepper = new MarginStepper([&sent](int v) { sent = v; }, &host);
    stepper->setValues(QStringLiteral("Top margin"), 80, 80, true);
    QAccessibleInterface* element = QAccessible::queryAccessibleInterface(stepper);
    ASSERT_NE(element, nullptr);
    EXPECT_EQ(element->text(QAccessible::Name), QStringLiteral("Top margin"));
    EXPECT_EQ(element->text(QAccessible::Value), QStringLiteral("80 mm"));
    EXPECT_EQ(element->childCount(), 0);
    ASSERT_NE(element->valueInterface(), nullptr);
    EXPECT_EQ(element->valueInterface()->currentValue().toInt(), 80);
    ASSERT_NE(element->actionInterface(), nullptr);
    EXPECT_EQ(element->actionInterface()->actionNames(),
              QStringList{QAccessibleActionInterface::decreaseAction()});
    // An assistive tool may still ask for an action that is not listed; at the upper limit that
    // must send nothing.
    element->actionInterface()->doAction(QAccessibleActionInterface::increaseAction());
    EXPECT_FALSE(sent.has_value());
    element->actionInterface()->doAction(QAccessibleActionInterface::decreaseAction());
    EXPECT_EQ(sent, 78);
}

// Puts a real panel into the window of the actions fixture, so the fakes, the toasts and the
// recorded calls are shared with the tests above.
class LetterheadPanelTest : public LetterheadActionsTest {
  protected:
    // Call it once per test, since a widget can hold one layout. Anything the panel should find at
    // its start, such as an existing letterhead, has to be applied beforehand.
    LetterheadPanel* open(bool online = true) {
        online_ = std::make_shared<platform::Watched<bool>>(online);
        notifier_ = std::make_shared<PdfSettingsNotifier>(repo_);
        LetterheadPanelInputs inputs;
        inputs.services = services_;
        // An aliasing shared_ptr: it points at the settings inside the notifier but shares
        // ownership of the notifier itself, so the settings cannot vanish while the panel's inputs
        // are in use.
        inputs.settings =
            std::shared_ptr<const platform::Watched<PdfSettings>>(notifier_, &notifier_->settings());
        inputs.online = online_;
        // The panel's timers run on the virtual clock, so its delays pass when a test advances the
        // time and not by waiting.
        inputs.timers = &time_;
        auto* layout = new QVBoxLayout(&window_);
        panel_ = new LetterheadPanel(
            inputs, [this] { ++changed_; }, &window_);
        layout->addWidget(panel_);
        window_.show();
        QCoreApplication::processEvents();
        return panel_;
    }
    // Takes the first stepper found as the one for the top margin; value(0) gives a null pointer
    // instead of failing when there is none.
    MarginStepper* topStepper() const { return panel_->findChildren<MarginStepper*>().value(0); }

    std::shared_ptr<platform::Watched<bool>> online_;
    std::shared_ptr<PdfSettingsNotifier> notifier_;
    LetterheadPanel* panel_ = nullptr;
    int changed_ = 0;
};

// Starting from 22, three steps of 2 give 28. The stepper does not advance by itself, so reaching
// 28 shows that the panel feeds each wanted value back before the server has answered.
TEST_F(LetterheadPanelTest, ThreeQuickStepsShowAtOnceAndAnnounceOnce) {
    open();
    api_->latencyMs = 300;
    for (int i = 0; i < 3; ++i) {
        topStepper()->stepUp();
        QCoreApplication::processEvents();
    }
    EXPECT_EQ(topStepper()->value(), 28);
    time_.advance(700);
    QCoreApplication::processEvents();
    // After 700 ms the burst is not yet announced; the toast is due within the next second.
    EXPECT_FALSE(toasts_->current().has_value());
    time_.advance(1000);
    QCoreApplication::processEvents();
    // Three steps may cause at most two requests, and the last one must carry the final value. In
    // "PATCH 28/22" the top margin comes first and the other one is unchanged.
    EXPECT_LE(api_->calls.size(), 2);
    EXPECT_EQ(api_->calls.back(), QStringLiteral("PATCH 28/22"));
    ASSERT_TRUE(toasts_->current().has_value());
    EXPECT_EQ(toasts_->current()->text, strings().settingsSaved());
    EXPECT_EQ(toasts_->showCount(), 1);
    EXPECT_EQ(changed_, 1);
}

TEST_F(LetterheadPanelTest, OfflineEverythingIsInertAndSaysWhy) {
    open(false);
    // isVisibleTo asks whether the widget would show if the window did, so the check does not
    // depend on the window really being on screen.
    EXPECT_TRUE(panel_->findChild<QWidget*>(QStringLiteral("letterhead-offline"))->isVisibleTo(&window_));
    EXPECT_FALSE(panel_->findChild<ui::AppButton*>(QStringLiteral("letterhead-choose"))->isButtonActive());
    EXPECT_FALSE(topStepper()->canUp());
    EXPECT_FALSE(topStepper()->canDown());
    // The same panel must wake up when the watched value changes, without being built again.
    online_->set(true);
    QCoreApplication::processEvents();
    EXPECT_FALSE(panel_->findChild<QWidget*>(QStringLiteral("letterhead-offline"))->isVisibleTo(&window_));
    EXPECT_TRUE(topStepper()->canUp());
}

TEST_F(LetterheadPanelTest, RemovingCallsOnChangedEvenWhenRefused) {
    // Applied before open() so that the panel starts with an image and shows its remove button.
    // This uses the fixture's saved counter, so changed_ is still zero when the removal begins.
    ASSERT_TRUE(runApply(
        platform::PickedLetterheadFile::bytes(pngOf(QSize(100, 141), Qt::green), QStringLiteral("a.png"))));
    open();
    EXPECT_TRUE(panel_->findChild<QWidget*>(QStringLiteral("letterhead-remove"))->isVisibleTo(&window_));
    api_->failDelete = true;
    panel_->remove();
    // remove() is not awaited here, so the event loop is given some turns to carry the refused
    // request through to the toast.
    for (int i = 0; i < 5; ++i) {
        QCoreApplication::processEvents();
    }
    EXPECT_EQ(changed_, 1);
    EXPECT_EQ(toastText(), strings().commonNeedsInternet());
}

TEST(LetterheadPanelShots, OnlineAndOffline) {
    for (const bool online : {true, false}) {
        const QString sheet = shots::renderMatrix(
            "statement",
            online ? QStringLiteral("letterhead-panel-online") : QStringLiteral("letterhead-panel-offline"),
            [online] {
                // Static because the page returned below outlives this call, and the fake API was
                // built on this clock.
                static test::VirtualTime time;
                auto api = std::make_shared<FakePdfApi>(time);
                auto repo = std::make_shared<PdfSettingsRepository>(
                    api, std::make_shared<MemoryLetterheadStore>(),
                    std::make_shared<platform::MemoryPreferencesStore>());
                runTaskNow(repo->load());
                // The online sheet shows the panel with a letterhead and the offline one shows it
                // without, so the two differ in more than the notice.
                if (online) {
                    runTaskNow(repo->setBackground(
                        QStringLiteral("data:image/png;base64,") +
                        QString::fromLatin1(pngOf(QSize(84, 119), QColor(20, 130, 120)).toBase64())));
                }
                auto notifier = std::make_shared<PdfSettingsNotifier>(repo);
                LetterheadPanelInputs inputs;
                // The repository is enough to draw the panel; picker, converter and encoder stay
                // unset because no action is started here.
                inputs.services.repository = repo;
                inputs.settings =
                    std::shared_ptr<const platform::Watched<PdfSettings>>(notifier, &notifier->settings());
                inputs.online = std::make_shared<platform::Watched<bool>>(online);
                auto* page = new QWidget();
                auto* layout = new QVBoxLayout(page);
                layout->addWidget(new LetterheadPanel(inputs, [] {}));
                // The stretch takes up the spare height, so the panel stays at the top instead of
                // being pulled apart.
                layout->addStretch();
                return page;
            });
        EXPECT_FALSE(sheet.isEmpty());
    }
}

}  // namespace
