// Starting a receipt from nothing: the new-receipt menu, the scan flow and a drop on the receipts
// screen, over a picker and sheets the test answers.

#include <gtest/gtest.h>

#include <QPointer>
#include <QTest>
#include <QTimer>

#include "core/src/util/async.h"
#include "features/receipts/public/new_receipt.h"
#include "features/receipts/public/receipts_screen.h"
#include "features/receipts/tests/fake_session.h"
#include "features/receipts/tests/test_images.h"
#include "l10n/src/catalog/bundled_catalogs.h"
#include "l10n/src/catalog/strings_scope.h"
#include "l10n/src/catalog/translator.h"
#include "platform/files/file_pickers.h"
#include "platform/preferences/preferences_store.h"
#include "testing/run_task.h"
#include "ui/src/overlays/adaptive_sheet.h"
#include "ui/src/overlays/dialogs.h"
#include "ui/src/overlays/menu_actions.h"
#include "ui/src/overlays/toast.h"
#include "ui/testing/screenshot.h"

using namespace tobrix;
using namespace tobrix::receipts;
using platform::DroppedFile;
using platform::PickedImage;
using platform::PickedPdf;
using platform::ReceiptSource;
using test::waitUntil;

namespace {

// The catalogs load once, on the first call; each call then wraps the English one in a translator
// of its own.
std::shared_ptr<const l10n::Translator> flowEnglish() {
    static const auto catalogs = l10n::BundledCatalogs::load();
    return std::make_shared<const l10n::Translator>(catalogs.value("en"), std::nullopt, false, "en");
}

// How the picker answers. pickPdf() knows no refusal of its own: denied and broken both end in
// FileUnreadable there.
enum class FlowPick { image, cancel, denied, broken };

// A picker whose sources and answers the test sets; it remembers what it was asked.
class FlowPicker final : public platform::ReceiptPicker {
  public:
    QList<ReceiptSource> offered{ReceiptSource::file};
    FlowPick answer = FlowPick::image;
    QList<ReceiptSource> asked;
    int pdfAsks = 0;

    QList<ReceiptSource> sources() const override { return offered; }
    QCoro::Task<std::optional<PickedImage>> pick(ReceiptSource source) override {
        // Noted before the answer is chosen, so a cancelled or refused pick is in the list too.
        asked.append(source);
        switch (answer) {
            case FlowPick::cancel:
                co_return std::nullopt;
            case FlowPick::denied:
                throw platform::PickDenied();
            case FlowPick::broken:
                throw platform::FileUnreadable("broken");
            case FlowPick::image:
                break;
        }
        co_return PickedImage{QByteArray("jpeg bytes"), QStringLiteral("IMG_7.jpg")};
    }
    QCoro::Task<std::optional<PickedPdf>> pickPdf() override {
        ++pdfAsks;
        if (answer == FlowPick::cancel) {
            co_return std::nullopt;
        }
        if (answer != FlowPick::image) {
            throw platform::FileUnreadable("broken");
        }
        co_return PickedPdf{QByteArray("%PDF-1.4"), QStringLiteral("Strom.pdf")};
    }
};

// Gives the same result whatever bytes it is handed, so a test decides what a scan finds.
class FlowReader final : public ReceiptTextReader {
  public:
    explicit FlowReader(std::optional<ScanResult> result) : result_(std::move(result)) {}
    QCoro::Task<std::optional<ScanResult>> read(QByteArray) override { co_return result_; }

  private:
    std::optional<ScanResult> result_;
};

// Takes the image by value: the coroutine's frame then owns it, even after the lambda that called
// has returned.
QCoro::Task<std::optional<PickedImage>> flowPassed(PickedImage image) {
    co_return image;
}

// Stands for a sheet that is closed at once, so the flow awaiting it goes straight on.
QCoro::Task<> flowDone() {
    co_return;
}

QCoro::Task<QByteArray> flowBytes(QByteArray bytes) {
    co_return bytes;
}

QCoro::Task<QByteArray> flowUnreadable() {
    throw platform::FileUnreadable("gone");
    // Not reached, but it makes this function a coroutine. Without it the exception would leave
    // the call itself instead of reaching the flow at its co_await.
    co_return QByteArray();
}

// What one call of showNewExpense was given.
struct ExpenseOpening {
    PickedImage receipt;
    expense::ExpensePrefill prefill;
};

// A shown window with a page, a toast host and English strings, on which the flows run. The
// services note what reaches them in prepared_, sheets_ and expenses_, and a test reads these
// lists once run() has returned. They grow from run to run unless the test clears them.
class NewReceiptTest : public ::testing::Test {
  protected:
    NewReceiptTest() : strings_(flowEnglish()) {
        // The flows take their texts from the same catalogs as strings_, so the labels and toasts
        // compare equal to the expected ones.
        new l10n::StringsScope(flowEnglish(), &window_);
        new ui::ToastHost(&window_, &toasts_);
        page_ = new QWidget(&window_);
        window_.resize(720, 800);
        page_->resize(window_.size());
        window_.show();
        session_.set(testsupport::signedIn("ana"));
    }

    // Made anew for each flow. The lambdas go through this, so a reader_ replaced later is used
    // even by services made earlier. The picker is shared, so a test changes its answer in place.
    // No prefs are set here; the camera test adds its own.
    NewReceiptServices services() {
        NewReceiptServices s;
        s.picker = picker_;
        s.prepare = [this](QWidget*, PickedImage image) {
            // The name has to be noted first, as the next line moves the image away.
            prepared_.append(image.name);
            return flowPassed(std::move(image));
        };
        s.showSheet = [this](QWidget*, ReceiptSheetOpening opening) {
            sheets_.append(opening);
            return flowDone();
        };
        s.scan = [this](QByteArray bytes) { return reader_->read(std::move(bytes)); };
        s.session = &session_;
        s.showNewExpense = [this](QWidget*, PickedImage receipt, expense::ExpensePrefill prefill) {
            expenses_.append(ExpenseOpening{std::move(receipt), std::move(prefill)});
            return flowDone();
        };
        return s;
    }

    // The action sheet open now, and the labels of its rows.
    ui::AdaptiveSheet* openMenu(QStringList* labels = nullptr) {
        // A sheet answered earlier may still be a child of the window while it closes, so only a
        // visible one that is not closing counts. The result is null, and labels stay untouched,
        // if none turns up before the wait gives up.
        ui::AdaptiveSheet* found = nullptr;
        waitUntil([&] {
            for (ui::AdaptiveSheet* sheet : window_.findChildren<ui::AdaptiveSheet*>()) {
                if (sheet->isVisible() && !sheet->isClosing()) {
                    found = sheet;
                }
            }
            return found != nullptr;
        });
        if (found && labels) {
            labels->clear();
            for (ui::ActionRow* row : found->findChildren<ui::ActionRow*>()) {
                labels->append(row->action().label);
            }
        }
        return found;
    }

    void choose(ui::AdaptiveSheet* sheet, int index) {
        // The rows come from the same search as the labels in openMenu(), so an index means the
        // same row in both: 1 is the second label. The assertion leaves this method only, not the
        // test that called it.
        const QList<ui::ActionRow*> rows = sheet->findChildren<ui::ActionRow*>();
        ASSERT_LT(index, rows.size());
        rows.at(index)->activate();
    }

    // Runs a flow to its end, answering its menus with `choices` (-1 dismisses).
    void run(QCoro::Task<> flow, QList<int> choices, QList<QStringList>* menus = nullptr) {
        bool done = false;
        // The lambda captures nothing and gets the task and the flag as parameters. Parameters
        // live in the coroutine's frame, whereas captures would be gone with the temporary lambda
        // at the first suspension.
        core::spawn([](QCoro::Task<> task, bool* finished) -> QCoro::Task<> {
            co_await std::move(task);
            *finished = true;
        }(std::move(flow), &done));
        // One choice answers one menu, in order of appearance. An empty list suits a flow that
        // ends before it opens a menu.
        for (const int choice : choices) {
            QStringList labels;
            ui::AdaptiveSheet* sheet = openMenu(&labels);
            ASSERT_NE(sheet, nullptr);
            if (menus) {
                menus->append(labels);
            }
            if (choice < 0) {
                sheet->closeNow(std::nullopt);
            } else {
                choose(sheet, choice);
            }
            // Until this sheet is on its way out, openMenu() could take it for the next menu.
            ASSERT_TRUE(waitUntil([&] { return sheet->isClosing() || !sheet->isVisible(); }));
        }
        // The flag is set after the flow has returned, so a flow that still waits for an answer,
        // or that threw, fails here.
        ASSERT_TRUE(waitUntil([&] { return done; }));
    }

    // An empty string means no toast, which lets a test compare with QString() for a quiet ending.
    QString toastText() const { return toasts_.current() ? toasts_.current()->text : QString(); }

    QWidget window_;
    QWidget* page_;
    ui::ToastController toasts_;
    l10n::Strings strings_;
    testsupport::FakeSession session_;
    // With the file as its single source, the new-receipt menu has the image file in row 0, the
    // PDF in row 1 and the entry without a file in row 2.
    std::shared_ptr<FlowPicker> picker_ = std::make_shared<FlowPicker>();
    // The scan test first expects this reader to find nothing in the picker's bytes, then puts a
    // FlowReader in its place.
    std::shared_ptr<ReceiptTextReader> reader_ = std::make_shared<DeviceReceiptTextReader>();
    QStringList prepared_;
    QList<ReceiptSheetOpening> sheets_;
    QList<ExpenseOpening> expenses_;
};

}  // namespace

TEST(NewReceiptMenu, EntriesFollowThePickersSources) {
    const l10n::Strings s(flowEnglish());
    // Boils the choices down to their labels, so one comparison covers wording, order and number.
    const auto labels = [&](const QList<ReceiptSource>& sources) {
        QStringList out;
        for (const NewReceiptChoice& choice : newReceiptChoices(sources, s)) {
            out.append(choice.label);
        }
        return out;
    };
    // This desktop's picker: files only, so exactly three entries.
    EXPECT_EQ(labels(platform::DeviceReceiptPicker().sources()),
              QStringList({s.txdetailChooseFile(), s.notesPickPdf(), s.notesAddWithoutFile()}));
    // The sources come first, in the picker's order, and the PDF and the entry without a file
    // follow: three sources make five entries.
    EXPECT_EQ(labels({ReceiptSource::camera, ReceiptSource::library, ReceiptSource::file}),
              QStringList({s.txdetailTakePhoto(), s.txdetailChoosePhoto(), s.txdetailChooseFile(),
                           s.notesPickPdf(), s.notesAddWithoutFile()}));
}

// Each entry of the menu leads to the sheet with what it brought; a dismissed menu, a cancelled
// or failed pick ends the flow without a sheet.
TEST_F(NewReceiptTest, EachMenuEntryOpensTheSheetWithWhatItBrought) {
    QList<QStringList> menus;
    // Choice 0 is the image file, which goes through prepare before the sheet opens.
    run(startNewReceipt(page_, services()), {0}, &menus);
    ASSERT_EQ(menus.size(), 1);
    EXPECT_EQ(menus.first(), QStringList({strings_.txdetailChooseFile(), strings_.notesPickPdf(),
                                          strings_.notesAddWithoutFile()}));
    EXPECT_EQ(picker_->asked, QList<ReceiptSource>({ReceiptSource::file}));
    EXPECT_EQ(prepared_, QStringList({"IMG_7.jpg"}));
    ASSERT_EQ(sheets_.size(), 1);
    EXPECT_EQ(sheets_.last().image->name, "IMG_7.jpg");
    EXPECT_FALSE(sheets_.last().pdf.has_value());

    // sheets_ keeps growing over the three runs, 1, 2, 3, and has to stay at 3 through the endings
    // below.
    run(startNewReceipt(page_, services()), {1});
    ASSERT_EQ(sheets_.size(), 2);
    EXPECT_EQ(sheets_.last().pdf, (PickedPdf{"%PDF-1.4", "Strom.pdf"}));

    run(startNewReceipt(page_, services()), {2});
    ASSERT_EQ(sheets_.size(), 3);
    // The entry without a file still opens a sheet, just an empty one.
    EXPECT_FALSE(sheets_.last().image || sheets_.last().pdf);

    // A way to end without a sheet; an empty toast means that the flow says nothing.
    struct Ending {
        const char* name;
        int choice;
        FlowPick answer;
        QString toast;
    };
    // Row 0 picks the image and row 1 the PDF. The two differ when the file cannot be read: the
    // image brings a toast, the PDF ends quietly.
    const Ending endings[] = {
        {"dismissed", -1, FlowPick::image, QString()},
        {"image cancelled", 0, FlowPick::cancel, QString()},
        {"access refused", 0, FlowPick::denied, strings_.txdetailAccessDenied()},
        {"unreadable image", 0, FlowPick::broken, strings_.txdetailUploadFailed()},
        {"PDF cancelled", 1, FlowPick::cancel, QString()},
        {"unreadable PDF", 1, FlowPick::broken, QString()},
    };
    for (const Ending& e : endings) {
        SCOPED_TRACE(e.name);
        // A toast left by the row before would be taken for this one's: "PDF cancelled" expects
        // none, but comes right after "unreadable image", which shows one.
        toasts_.dismiss();
        picker_->answer = e.answer;
        run(startNewReceipt(page_, services()), {e.choice});
        EXPECT_EQ(sheets_.size(), 3);
        EXPECT_EQ(toastText(), e.toast);
    }
}

// Without a camera the scan flow explains nothing and picks a file; saving it as a receipt opens
// the sheet with the picture, turning it into an expense tells that nothing was read.
TEST_F(NewReceiptTest, TheScanFlowOffersAReceiptOrAnExpense) {
    QList<QStringList> menus;
    // The single menu here comes after the pick and asks what to do with the picture, so choice 0
    // means saving it as a receipt and not a source.
    run(startScanFlow(page_, services()), {0}, &menus);
    EXPECT_TRUE(window_.findChildren<ui::ConfirmDialog*>().isEmpty());
    EXPECT_EQ(picker_->asked, QList<ReceiptSource>({ReceiptSource::file}));
    ASSERT_EQ(menus.size(), 1);
    EXPECT_EQ(menus.first(), QStringList({strings_.notesSaveAsNote(), strings_.notesMakeExpense()}));
    ASSERT_EQ(sheets_.size(), 1);
    // Used as picked: no preparation on this road.
    EXPECT_TRUE(prepared_.isEmpty());
    EXPECT_EQ(sheets_.first().image->name, "IMG_7.jpg");
    // The sheet gets a scan even if nothing was read: the next run, with the same picture and
    // reader, reports a failed scan.
    EXPECT_TRUE(sheets_.first().scan.has_value());

    run(startScanFlow(page_, services()), {1});
    EXPECT_EQ(toastText(), strings_.notesScanFailed());
    // An info and not an error, because the flow goes on: the expense still opens, with the
    // picture and an empty prefill.
    EXPECT_EQ(toasts_.current()->kind, ui::ToastKind::info);
    ASSERT_EQ(expenses_.size(), 1);
    EXPECT_EQ(expenses_.first().receipt.name, "IMG_7.jpg");
    EXPECT_EQ(expenses_.first().prefill, expense::ExpensePrefill());

    // A reader that finds something fills the expense.
    reader_ = std::make_shared<FlowReader>(ScanResult{2350, "2026-12-03T10:00:00Z", "EUR", " Bistro "});
    run(startScanFlow(page_, services()), {1});
    EXPECT_EQ(toastText(), strings_.notesScanDone());
    ASSERT_EQ(expenses_.size(), 2);
    // The amount stays 2350 cents, " Bistro " loses its outer spaces and the timestamp is cut to
    // its day, 2026-12-03.
    const expense::ExpensePrefill& filled = expenses_.last().prefill;
    EXPECT_EQ(filled.amountCents, 2350);
    EXPECT_EQ(filled.description, "Bistro");
    EXPECT_EQ(filled.day, "2026-12-03");
    EXPECT_EQ(filled.currency, "EUR");
    // A scan result carries no category, note or payer, so these stay unset for the user to fill
    // in.
    EXPECT_FALSE(filled.category || filled.note || filled.paidById);

    // Dismissed, the flow ends quietly; without the expense sheet its entry is left out.
    toasts_.dismiss();
    // The toast of the expense run was dismissed just above, so an empty text here shows that this
    // run added none.
    run(startScanFlow(page_, services()), {-1});
    EXPECT_EQ(toastText(), QString());
    NewReceiptServices withoutExpense = services();
    // An empty function tells the flow that there is no expense sheet to open. The menu shrinks to
    // one row, and 0 still saves the receipt.
    withoutExpense.showNewExpense = nullptr;
    // menus still holds the menu of the first run, which first() would return otherwise.
    menus.clear();
    run(startScanFlow(page_, withoutExpense), {0}, &menus);
    EXPECT_EQ(menus.first(), QStringList({strings_.notesSaveAsNote()}));
    // One sheet from the first run and one from this; the expense runs and the dismissed one
    // opened none.
    EXPECT_EQ(sheets_.size(), 2);

    picker_->answer = FlowPick::denied;
    // No choices, as the flow must end at the pick. If it opened a menu, nobody would answer it
    // and run() would fail in its last wait.
    run(startScanFlow(page_, services()), {});
    EXPECT_EQ(toastText(), strings_.txdetailAccessDenied());
    picker_->answer = FlowPick::cancel;
    toasts_.dismiss();
    run(startScanFlow(page_, services()), {});
    EXPECT_EQ(toastText(), QString());
    EXPECT_EQ(expenses_.size(), 2);
}

// A device with a camera explains the scan once: declined, nothing is picked; confirmed, the
// camera is used and the explainer does not come back.
TEST_F(NewReceiptTest, TheCameraExplainerShowsOncePerInstallation) {
    picker_->offered = {ReceiptSource::camera, ReceiptSource::library, ReceiptSource::file};
    // Kept by the test as well, to read what the flow has stored.
    auto prefs = std::make_shared<platform::MemoryPreferencesStore>();
    NewReceiptServices withCamera = services();
    withCamera.prefs = prefs;
    // Waits for a dialog that is open and not closing, because the one declined earlier may still
    // be a child of the window, then answers it and waits until it goes.
    const auto answerExplainer = [this](bool start) {
        ui::ConfirmDialog* dialog = nullptr;
        ASSERT_TRUE(waitUntil([&] {
            for (ui::ConfirmDialog* d : window_.findChildren<ui::ConfirmDialog*>()) {
                if (d->isVisible() && !d->isClosing()) {
                    dialog = d;
                }
            }
            return dialog != nullptr;
        }));
        dialog->answer(start);
        ASSERT_TRUE(waitUntil([&] { return dialog->isClosing() || !dialog->isVisible(); }));
    };

    bool done = false;
    // Started without run(), since the explainer has to be answered before any menu can appear.
    core::runFor(page_, startScanFlow(page_, withCamera), [&done] { done = true; });
    answerExplainer(false);
    ASSERT_TRUE(waitUntil([&] { return done; }));
    EXPECT_TRUE(picker_->asked.isEmpty());
    // Declining leaves the key unset rather than false, and the next start explains again.
    EXPECT_FALSE(prefs->getBool(kScanExplainedKey).has_value());

    done = false;
    core::runFor(page_, startScanFlow(page_, withCamera), [&done] { done = true; });
    answerExplainer(true);
    QStringList labels;
    ui::AdaptiveSheet* choice = openMenu(&labels);
    ASSERT_NE(choice, nullptr);
    // The menu after the scan is of no interest here; dismissing it lets the flow end.
    choice->closeNow(std::nullopt);
    ASSERT_TRUE(waitUntil([&] { return done; }));
    // Of the three sources offered, the scan goes to the camera by itself, without a menu to
    // choose from.
    EXPECT_EQ(picker_->asked, QList<ReceiptSource>({ReceiptSource::camera}));
    EXPECT_EQ(prefs->getBool(kScanExplainedKey), true);

    // The same preferences carry the stored flag into a third start, which goes straight to the
    // camera and then to the menu.
    run(startScanFlow(page_, withCamera), {-1});
    EXPECT_EQ(picker_->asked.size(), 2);
    // Answered dialogs may still be children of the window, so the check is that none is open, not
    // that none exists.
    for (ui::ConfirmDialog* d : window_.findChildren<ui::ConfirmDialog*>()) {
        EXPECT_TRUE(d->isClosing() || !d->isVisible());
    }
}

// Only one file of a drop counts: the first PDF or picture; nothing usable, or a file that
// cannot be read, tells "errors.generic".
TEST_F(NewReceiptTest, ADropUsesItsFirstPdfOrPicture) {
    const auto file = [](const char* name, bool readable = true) {
        // The content follows from the name, so a sheet that got the wrong file's bytes is
        // noticed: scan.PNG holds "bytes of scan.PNG".
        const QByteArray bytes = QByteArray("bytes of ") + name;
        // Both branches name FileReader, as two different lambdas have no common type for the
        // conditional. The bytes are captured by copy because the reader runs after this helper
        // has returned.
        return DroppedFile{QString::fromUtf8(name),
                           readable ? platform::FileReader([bytes] { return flowBytes(bytes); })
                                    : platform::FileReader([] { return flowUnreadable(); })};
    };
    // At most one of sheetImage and sheetPdf is filled. With both empty, no sheet may open and
    // generic is true.
    struct Case {
        const char* name;
        QList<DroppedFile> files;
        QString sheetImage;
        QString sheetPdf;
        bool generic;
    };
    // Order decides, not kind: the first row passes over notes.txt and takes scan.PNG although a
    // PDF follows, the second takes the PDF before the picture. Endings in capitals count as well.
    // The last row has a usable name, but its reader throws.
    const Case cases[] = {
        {"text and picture", {file("notes.txt"), file("scan.PNG"), file("b.pdf")}, "scan.PNG", "", false},
        {"pdf first", {file("Strom.pdf"), file("a.jpg")}, "", "Strom.pdf", false},
        {"heic", {file("IMG_1.heic")}, "IMG_1.heic", "", false},
        {"only text", {file("notes.txt")}, "", "", true},
        {"nothing", {}, "", "", true},
        {"unreadable", {file("gone.jpg", false)}, "", "", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each row expects exactly one sheet or none, so nothing may be left over from the row
        // before.
        sheets_.clear();
        prepared_.clear();
        toasts_.dismiss();
        // A drop opens no menu, so the task can simply run to its end without run().
        test::runTask(handleDroppedReceipt(page_, services(), c.files));
        EXPECT_EQ(toastText(), c.generic ? strings_.errorsGeneric() : QString());
        if (!c.sheetImage.isEmpty()) {
            ASSERT_EQ(sheets_.size(), 1);
            EXPECT_EQ(sheets_.first().image->name, c.sheetImage);
            EXPECT_EQ(sheets_.first().image->bytes, "bytes of " + c.sheetImage.toUtf8());
            EXPECT_EQ(prepared_, QStringList({c.sheetImage}));
        } else if (!c.sheetPdf.isEmpty()) {
            ASSERT_EQ(sheets_.size(), 1);
            EXPECT_EQ(sheets_.first().pdf->name, c.sheetPdf);
            // Pictures go through prepare, as they do from the menu; a PDF reaches the sheet
            // without it.
            EXPECT_TRUE(prepared_.isEmpty());
        } else {
            EXPECT_TRUE(sheets_.isEmpty());
        }
    }
}

TEST(NewReceiptShots, TheMenu) {
    EXPECT_FALSE(ui::shots::renderMatrix("receipts", "new-receipt-menu", [] {
                     auto* page = new QWidget;
                     // Deferred to the event loop, so the page is returned before the menu opens
                     // on it. With the page as context, the call is dropped if the page is deleted
                     // first.
                     QTimer::singleShot(0, page, [page] {
                         NewReceiptServices services;
                         services.picker = std::make_shared<platform::DeviceReceiptPicker>();
                         services.showSheet = [](QWidget*, ReceiptSheetOpening) { return flowDone(); };
                         // Nobody answers the menu, so the flow stays suspended there while it is
                         // shown. The services needed after a choice are therefore left out, apart
                         // from showSheet.
                         core::spawn(startNewReceipt(page, services));
                     });
                     return page;
                 }).isEmpty());
}
