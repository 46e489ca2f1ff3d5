// The receipt sheet over services the test answers: how each way of closing treats the draft, the
// upload started on opening, the two saving roads online and offline, and the pictures.

#include <gtest/gtest.h>

#include <QPointer>
#include <QTest>
#include <QTimer>

#include "core/src/util/async.h"
#include "features/receipts/public/receipt_sheet.h"
#include "features/receipts/tests/fake_session.h"
#include "features/receipts/tests/test_images.h"
#include "l10n/src/catalog/bundled_catalogs.h"
#include "l10n/src/catalog/strings_scope.h"
#include "l10n/src/catalog/translator.h"
#include "platform/providers/watched.h"
#include "testing/run_task.h"
#include "testing/virtual_time.h"
#include "ui/src/forms/amount_field.h"
#include "ui/src/forms/form_controller.h"
#include "ui/src/forms/form_drafts.h"
#include "ui/src/forms/text_field.h"
#include "ui/src/overlays/adaptive_sheet.h"
#include "ui/src/overlays/dialogs.h"
#include "ui/src/overlays/toast.h"
#include "ui/src/pickers/chips.h"
#include "ui/src/widgets/buttons.h"
#include "ui/testing/screenshot.h"

using namespace tobrix;
using namespace tobrix::receipts;
using platform::PickedImage;
using platform::PickedPdf;
using test::waitUntil;

namespace {

// The catalogues are loaded once, on the first call, and shared by later calls; each call still
// builds its own translator. The code picks the catalogue and is also handed to the translator.
std::shared_ptr<const l10n::Translator> sheetLanguage(const char* code = "en") {
    static const auto catalogs = l10n::BundledCatalogs::load();
    return std::make_shared<const l10n::Translator>(catalogs.value(code), std::nullopt, false, code);
}

// An upload that ends when the test says so.
QCoro::Task<UploadedReceiptFile> gatedUpload(core::Wakeup* gate, const bool* fails,
                                             UploadedReceiptFile file) {
    // The gate and the flag are pointers, so both must outlive the coroutine. The flag is read
    // only after the wait, so a test can choose success or failure at any time before it opens the
    // gate. The file comes by value and lives in the coroutine's own frame across the wait.
    co_await gate->wait();
    if (*fails) {
        throw std::runtime_error("upload refused");
    }
    co_return file;
}

// Answers without waiting; only the outcome is set, and the other fields of the result keep their
// defaults.
QCoro::Task<data::SubmitResult> answeredSubmit(data::SubmitOutcome outcome) {
    data::SubmitResult result;
    result.outcome = outcome;
    co_return result;
}

// Throwing inside the coroutine stores the failure in the task, so it surfaces where the sheet
// awaits the creation and not at the call itself.
QCoro::Task<> answeredCreate(bool fails) {
    if (fails) {
        throw std::runtime_error("create refused");
    }
    co_return;
}

// The stored name differs from every picked picture name in these tests, which shows whether a
// receipt takes its file name from the upload's answer or from the picked file. Unlike the PDF
// answer, it has a thumbnail key.
const UploadedReceiptFile kStoredPicture{"k-picture", "image/jpeg", "receipt.jpg", QStringLiteral("k-thumb")};

// The sheet opens over a page of a shown window with its texts and toasts.
class ReceiptSheetTest : public ::testing::Test {
  protected:
    ReceiptSheetTest() : online_(true), strings_(sheetLanguage()) {
        // The scope, the toast host and the page are children of the window and are deleted with
        // it. The scope has to exist before a sheet opens, because the sheet's texts are compared
        // with those of the same language.
        new l10n::StringsScope(sheetLanguage(), &window_);
        new ui::ToastHost(&window_, &toasts_);
        page_ = new QWidget(&window_);
        window_.resize(720, 800);
        page_->resize(window_.size());
        // A widget counts as visible only when its window is shown, and open() finds a sheet by
        // its visibility.
        window_.show();
        session_.set(testsupport::signedIn("ana"));
        // The clock stands at noon UTC on 16 December 2026, the day an untouched receipt date is
        // later expected to carry.
        clock_.setNow(QDateTime(QDate(2026, 12, 16), QTime(12, 0), Qt::UTC).toMSecsSinceEpoch());
    }

    // The callbacks record what the sheet asks for and answer from the fixture's fields, so a test
    // steers an open sheet by changing those fields. All sheets of one test share the same draft
    // store, which lets a later sheet find what an earlier one left.
    ReceiptSheetServices services() {
        ReceiptSheetServices s;
        s.uploadImage = [this](PickedImage image) {
            // The name is noted before the gate is reached, so a filled list means the upload was
            // started, not that it ended.
            uploads_.append(image.name);
            return gatedUpload(&uploadGate_, &uploadFails_, kStoredPicture);
        };
        s.uploadPdf = [this](PickedPdf pdf) {
            uploads_.append(pdf.name);
            return gatedUpload(&uploadGate_, &uploadFails_,
                               UploadedReceiptFile{"k-pdf", "application/pdf", pdf.name, std::nullopt});
        };
        s.createWithFile = [this](api::ReceiptCreate body) {
            created_.append(body);
            // The flag is copied at the time of the call, so it must be set before the sheet
            // saves, unlike the upload flag, which is read after the gate.
            return answeredCreate(createFails_);
        };
        s.submit = [this](data::OutboxRequest request) {
            submitted_.append(request);
            return answeredSubmit(outcome_);
        };
        s.online = &online_;
        s.clock = &clock_;
        s.session = &session_;
        s.drafts = drafts_;
        return s;
    }

    // Starts the sheet without awaiting it and polls until its body shows. The body returned last
    // time is skipped, since a closing sheet may still be among the window's children. The result
    // is null when no new body appears within the wait.
    ReceiptSheetBody* open(ReceiptSheetOpening opening = {}) {
        core::spawn(showReceiptSheet(page_, services(), std::move(opening)));
        ReceiptSheetBody* found = nullptr;
        waitUntil([&] {
            for (ReceiptSheetBody* body : window_.findChildren<ReceiptSheetBody*>()) {
                if (body->isVisible() && body != last_.data()) {
                    found = body;
                }
            }
            return found != nullptr;
        });
        last_ = found;
        return found;
    }

    static ui::AdaptiveSheet* sheetOf(QWidget* body) { return ui::AdaptiveSheetScope::maybeOf(body); }
    // The footer is searched from the sheet, since it is not looked for inside the body.
    static ReceiptSheetFooter* footerOf(QWidget* body) {
        return sheetOf(body)->findChild<ReceiptSheetFooter*>();
    }

    // Call this after a close request has been started, as the question appears only then. Dialogs
    // already closing are passed over, so a second question in the same test is not mistaken for
    // the first one.
    void answerQuestion(bool discard) {
        ui::ConfirmDialog* dialog = nullptr;
        ASSERT_TRUE(waitUntil([&] {
            for (ui::ConfirmDialog* d : window_.findChildren<ui::ConfirmDialog*>()) {
                if (d->isVisible() && !d->isClosing()) {
                    dialog = d;
                }
            }
            return dialog != nullptr;
        }));
        dialog->answer(discard);
    }

    bool gone(const QPointer<ReceiptSheetBody>& body) {
        // The pointer turns null when the body is destroyed, so this waits for real deletion and
        // not just for hiding.
        return waitUntil([&] { return body.isNull(); });
    }

    // Once the upload, started after the sheet opened, is waiting.
    void finishUpload() {
        // The upload must have reached the gate before the notification, or there would be nobody
        // to wake. The events processed afterwards give the sheet a chance to react to the result.
        ASSERT_TRUE(waitUntil([&] { return uploadGate_.hasWaiters(); }));
        uploadGate_.notify();
        QCoreApplication::processEvents();
    }

    QString toastText() const { return toasts_.current() ? toasts_.current()->text : QString(); }
    ui::ToastKind toastKind() const {
        // Without a toast this gives info, the same as a real info toast, so the kind means
        // something only after the text was found not to be empty.
        return toasts_.current() ? toasts_.current()->kind : ui::ToastKind::info;
    }

    QWidget window_;
    QWidget* page_;
    ui::ToastController toasts_;
    platform::Watched<bool> online_;
    l10n::Strings strings_;
    testsupport::FakeSession session_;
    test::VirtualTime clock_;
    std::shared_ptr<ui::FormDraftStore> drafts_ = std::make_shared<ui::FormDraftStore>();
    // One gate serves every upload of a test, pictures and PDFs alike.
    core::Wakeup uploadGate_;
    bool uploadFails_ = false;
    bool createFails_ = false;
    data::SubmitOutcome outcome_ = data::SubmitOutcome::sent;
    QStringList uploads_;
    QList<api::ReceiptCreate> created_;
    QList<data::OutboxRequest> submitted_;
    // Becomes null by itself once that body is deleted, so open() never compares with a dangling
    // pointer.
    QPointer<ReceiptSheetBody> last_;
};

// The first and third values both go through the sheet's close request; discard expects a question
// and answers it, clean expects none. The second closes at once, past any question, and the last
// one saves through the footer.
enum class Close { discard, otherwise, clean, submit };
// What the store must hold afterwards: no draft, the one saved before opening, or the text typed
// in this sheet.
enum class Left { nothing, earlier, typed };

}  // namespace

// Only a sheet without a file keeps a draft: discarding or saving removes it, any other close of a
// changed sheet stores it, a clean close leaves an earlier one; a sheet with a file never offers
// or touches one.
TEST_F(ReceiptSheetTest, EachWayOfClosingTreatsTheDraftItsOwnWay) {
    // Merchant and amount differ from what the cases type, so an untouched earlier draft cannot
    // pass for a newly stored one.
    const ReceiptFormDraft earlier{"Earlier", "5", "", "EUR", "2026-12-01"};
    struct Case {
        const char* name;
        bool withFile;
        bool earlierDraft;
        bool type;
        Close close;
        Left after;
        int submits;
        int creates;
    };
    // For example, "file, discarded" starts with an earlier draft, types and discards, yet that
    // draft must still be there. "file, saved" starts with none, so an empty store shows that the
    // file sheet wrote none; it counts one creation and no outbox request.
    const Case cases[] = {
        {"discarded", false, true, true, Close::discard, Left::nothing, 0, 0},
        {"closed otherwise", false, true, true, Close::otherwise, Left::typed, 0, 0},
        {"clean close", false, true, false, Close::clean, Left::earlier, 0, 0},
        {"clean close, no draft", false, false, false, Close::clean, Left::nothing, 0, 0},
        {"saved", false, true, true, Close::submit, Left::nothing, 1, 0},
        {"file, closed otherwise", true, true, true, Close::otherwise, Left::earlier, 0, 0},
        {"file, discarded", true, true, true, Close::discard, Left::earlier, 0, 0},
        {"file, saved", true, false, true, Close::submit, Left::nothing, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // All cases run in one fixture, so the store and both request lists are emptied first;
        // otherwise the counts and drafts of the previous case would leak into this one.
        drafts_->clear(kReceiptDraftKey);
        if (c.earlierDraft) {
            drafts_->save(kReceiptDraftKey, earlier);
        }
        submitted_.clear();
        created_.clear();
        ReceiptSheetOpening opening;
        if (c.withFile) {
            opening.image = PickedImage{testimages::paperReceipt(60, 90), "IMG_1.jpg"};
        }
        QPointer<ReceiptSheetBody> body = open(opening);
        ASSERT_NE(body, nullptr);
        // A draft is offered only to a sheet without a file.
        EXPECT_EQ(body->offer() != nullptr, c.earlierDraft && !c.withFile);
        if (c.withFile) {
            finishUpload();
            // A finished upload is not enough: the form must have taken over its result before the
            // case goes on to save or close.
            ASSERT_TRUE(waitUntil([&] { return body->form()->uploaded().has_value(); }));
        }
        if (c.type) {
            // The blanks around the name are deliberate. A draft keeps the text exactly as typed,
            // while a sent receipt carries the trimmed name.
            QTest::keyClicks(body->merchantField()->editor(), " Kiosk ");
            QTest::keyClicks(body->amountField()->field()->editor(), "3,20");
        }
        // Copied now because the form can no longer be asked once the sheet is gone.
        const ReceiptFormDraft typed = body->form()->draft();
        if (c.type) {
            EXPECT_EQ(typed.merchant, " Kiosk ");
            EXPECT_EQ(typed.amount, "3,20");
        }
        ui::AdaptiveSheet* sheet = sheetOf(body);
        switch (c.close) {
            case Close::discard:
                // The request is only started here, since it cannot finish before the question is
                // answered on the next line.
                core::spawn(sheet->requestClose());
                answerQuestion(true);
                break;
            case Close::otherwise:
                sheet->closeNow(std::nullopt);
                break;
            case Close::clean:
                // Nobody answers a question in this case, so if one appeared the sheet would stay
                // and the wait below would fail.
                core::spawn(sheet->requestClose());
                break;
            case Close::submit:
                footerOf(body)->save();
                break;
        }
        ASSERT_TRUE(gone(body));
        // An empty optional equals no draft value, so the comparisons below fail both for a
        // missing draft and for a wrong one.
        const std::optional<ReceiptFormDraft> left = drafts_->peek<ReceiptFormDraft>(kReceiptDraftKey);
        switch (c.after) {
            case Left::nothing:
                EXPECT_EQ(left, std::nullopt);
                break;
            case Left::earlier:
                EXPECT_EQ(left, earlier);
                break;
            case Left::typed:
                EXPECT_EQ(left, typed);
                break;
        }
        // These are exact counts, taken with no further wait: the request must have been handed
        // over by the time the sheet is gone, and by one road only.
        EXPECT_EQ(submitted_.size(), c.submits);
        EXPECT_EQ(created_.size(), c.creates);
    }
}

// The next sheet without a file offers the stored draft: continue fills it in, start over drops it.
TEST_F(ReceiptSheetTest, AStoredDraftIsContinuedOrDropped) {
    drafts_->save(kReceiptDraftKey, ReceiptFormDraft{"Bäckerei", "4,10", "rolls", "USD", "2026-12-02"});
    QPointer<ReceiptSheetBody> body = open();
    ASSERT_NE(body->offer(), nullptr);
    QTest::mouseClick(body->offer()->continueButton(), Qt::LeftButton);
    // The form and the fields are checked separately, because filling the form must also reach the
    // editors on screen.
    EXPECT_EQ(body->form()->merchant(), "Bäckerei");
    EXPECT_EQ(body->merchantField()->text(), "Bäckerei");
    EXPECT_EQ(body->amountField()->text(), "4,10");
    EXPECT_EQ(body->noteField()->text(), "rolls");
    EXPECT_EQ(body->form()->currency(), "USD");
    EXPECT_EQ(body->form()->day(), "2026-12-02");
    // The draft's currency is offered beside the user's own.
    EXPECT_EQ(body->currencyOptions(), QStringList({"USD", "EUR"}));
    // Continuing takes the draft out of the store. Closing the sheet unsaved puts it back, and the
    // second half of this test relies on that.
    EXPECT_FALSE(drafts_->contains(kReceiptDraftKey));
    ASSERT_TRUE(waitUntil([&] { return body->offer() == nullptr; }));
    sheetOf(body)->closeNow(std::nullopt);
    ASSERT_TRUE(gone(body));
    ASSERT_TRUE(drafts_->contains(kReceiptDraftKey));

    body = open();
    // After starting over the sheet counts as unchanged and the store is empty.
    QTest::mouseClick(body->offer()->startOverButton(), Qt::LeftButton);
    EXPECT_FALSE(drafts_->contains(kReceiptDraftKey));
    EXPECT_EQ(body->form()->merchant(), "");
    sheetOf(body)->closeNow(std::nullopt);
    ASSERT_TRUE(gone(body));
}

// Without a file the receipt goes to the outbox: online the sheet closes at once and "created"
// follows only when it was sent; offline "queued" shows at once.
TEST_F(ReceiptSheetTest, AReceiptWithoutAFileIsQueued) {
    struct Case {
        bool online;
        data::SubmitOutcome outcome;
        QString toast;
        ui::ToastKind kind;
    };
    // Online, a receipt that was queued or rejected brings no toast from the sheet; the empty text
    // stands for that.
    const Case cases[] = {
        {true, data::SubmitOutcome::sent, strings_.notesCreated(), ui::ToastKind::success},
        {true, data::SubmitOutcome::queued, QString(), ui::ToastKind::info},
        {true, data::SubmitOutcome::rejected, QString(), ui::ToastKind::info},
        {false, data::SubmitOutcome::queued, strings_.pwaOfflineQueued(), ui::ToastKind::info},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(data::toString(c.outcome).toStdString() + (c.online ? " online" : " offline"));
        // The toast of the previous case must go first, or "created" from the first row would
        // still be showing in the second, which expects none.
        toasts_.dismiss();
        submitted_.clear();
        online_.set(c.online);
        outcome_ = c.outcome;
        QPointer<ReceiptSheetBody> body = open();
        ReceiptSheetFooter* footer = footerOf(body);
        // Not ready before a merchant is typed.
        EXPECT_FALSE(footer->button()->button()->isButtonActive());
        EXPECT_TRUE(footer->button()->reasonShown());
        QTest::keyClicks(body->merchantField()->editor(), "  Kiosk ");
        // A zero amount counts as no amount: it does not keep the button inactive, and it is sent
        // as null rather than 0.
        QTest::keyClicks(body->amountField()->field()->editor(), "0");
        QTest::keyClicks(body->noteField()->editor(), "gum");
        ASSERT_TRUE(footer->button()->button()->isButtonActive());
        footer->save();
        ASSERT_TRUE(gone(body));
        ASSERT_EQ(submitted_.size(), 1);
        const core::Json sent = submitted_.first().body();
        EXPECT_EQ(sent["merchant"], "Kiosk");
        EXPECT_TRUE(sent["amountCents"].is_null());
        EXPECT_EQ(sent["note"], "gum");
        EXPECT_TRUE(sent["fileKey"].is_null());
        // The first ten characters are the date, here the day of the fixed clock; the time of day
        // is left unchecked.
        EXPECT_EQ(sent["receiptDate"].get<std::string>().substr(0, 10), "2026-12-16");
        // The outbox request and the receipt inside it must carry the same id.
        EXPECT_EQ(submitted_.first().id().toStdString(), sent["id"].get<std::string>());
        // The toast may follow the closing of the sheet, so pending events run first. This also
        // gives an unwanted toast the chance to show up in the cases that expect none.
        QCoreApplication::processEvents();
        EXPECT_EQ(toastText(), c.toast);
        if (!c.toast.isEmpty()) {
            EXPECT_EQ(toastKind(), c.kind);
        }
    }
}

// A sheet with a file uploads on opening and may be saved, even empty, once that is done; saving
// needs a connection and keeps the input while there is none.
TEST_F(ReceiptSheetTest, AReceiptWithAFileIsSavedOnlineOnly) {
    QPointer<ReceiptSheetBody> body = open({.pdf = PickedPdf{"%PDF-1.4", "Strom.pdf"}});
    ReceiptSheetFooter* footer = footerOf(body);
    // The upload starts some time after the body is visible, so its start is polled for.
    ASSERT_TRUE(waitUntil([&] { return !uploads_.isEmpty(); }));
    EXPECT_EQ(uploads_, QStringList({"Strom.pdf"}));
    EXPECT_TRUE(body->form()->uploading());
    EXPECT_TRUE(footer->button()->isBusy());
    EXPECT_FALSE(footer->button()->button()->isButtonActive());
    // One status row serves both phases: its accessible name is the uploading text first and the
    // file's name once the upload is done.
    ASSERT_NE(body->statusRow(), nullptr);
    EXPECT_EQ(body->statusRow()->accessibleName(), strings_.commonUploading());
    finishUpload();
    // The button becomes active although no merchant was typed; the file alone is enough.
    ASSERT_TRUE(waitUntil([&] { return footer->button()->button()->isButtonActive(); }));
    EXPECT_EQ(body->statusRow()->accessibleName(), "Strom.pdf");

    online_.set(false);
    footer->save();
    EXPECT_EQ(toastText(), strings_.pwaOffline());
    EXPECT_EQ(toastKind(), ui::ToastKind::error);
    EXPECT_FALSE(body.isNull());
    // The form must not be marked as submitted by the refused attempt, since the same sheet is
    // saved again below once the connection is back.
    EXPECT_FALSE(body->form()->submitted());
    EXPECT_TRUE(created_.isEmpty());

    online_.set(true);
    // The comma is the decimal sign: "89,50" becomes 89 * 100 + 50 = 8950 cents.
    QTest::keyClicks(body->amountField()->field()->editor(), "89,50");
    footer->save();
    ASSERT_TRUE(gone(body));
    ASSERT_EQ(created_.size(), 1);
    EXPECT_EQ(created_.first().fileKey(), "k-pdf");
    EXPECT_EQ(created_.first().fileName(), "Strom.pdf");
    // The PDF upload answered without a thumbnail, and that absence has to reach the receipt.
    EXPECT_FALSE(created_.first().thumbKey().has_value());
    EXPECT_EQ(created_.first().amountCents(), 8950);
    // An untouched merchant is sent as an empty text.
    EXPECT_EQ(created_.first().merchant(), "");
    EXPECT_TRUE(submitted_.isEmpty());
    // The sheet closes before the creation's result is shown, so the toast is waited for.
    ASSERT_TRUE(waitUntil([&] { return toastText() == strings_.notesCreated(); }));

    // A refused creation: the sheet is gone already, the toast tells.
    createFails_ = true;
    body = open({.image = PickedImage{testimages::paperReceipt(60, 90), "a.heic.jpg"}});
    finishUpload();
    footer = footerOf(body);
    ASSERT_TRUE(waitUntil([&] { return footer->button()->button()->isButtonActive(); }));
    footer->save();
    ASSERT_TRUE(gone(body));
    // The name comes from the upload's answer, not from the picked "a.heic.jpg".
    EXPECT_EQ(created_.last().fileName(), "receipt.jpg");
    ASSERT_TRUE(waitUntil([&] { return toastText() == strings_.commonErrorTitle(); }));
    EXPECT_EQ(toastKind(), ui::ToastKind::error);
}

// A failed upload closes the sheet with a toast; an upload still running asks before the sheet
// goes, and its later result is ignored.
TEST_F(ReceiptSheetTest, UploadFailuresAndLateResults) {
    uploadFails_ = true;
    QPointer<ReceiptSheetBody> body = open({.image = PickedImage{testimages::paperReceipt(60, 90), "a.jpg"}});
    // Nobody answers a question here: after a failed upload the sheet must go by itself.
    finishUpload();
    ASSERT_TRUE(gone(body));
    EXPECT_EQ(toastText(), strings_.commonErrorTitle());
    EXPECT_FALSE(drafts_->contains(kReceiptDraftKey));

    // The flag is reset before the second gate opens, and the toast is dismissed so that the last
    // check can prove no new one came.
    uploadFails_ = false;
    toasts_.dismiss();
    body = open({.image = PickedImage{testimages::paperReceipt(60, 90), "b.jpg"}});
    // The form may die with the sheet or live on for a while; a guarded pointer lets the check
    // below accept either.
    QPointer<ReceiptForm> form = body->form();
    ui::AdaptiveSheet* sheet = sheetOf(body);
    // Nothing has been typed, yet the close request must ask, because the running upload counts as
    // something to lose.
    core::spawn(sheet->requestClose());
    answerQuestion(false);  // keep editing
    // A fixed wait, because staying open is no event to poll for: the sheet gets 50 ms in which it
    // could wrongly close.
    QTest::qWait(50);
    ASSERT_FALSE(body.isNull());
    core::spawn(sheet->requestClose());
    answerQuestion(true);
    ASSERT_TRUE(gone(body));
    // The upload still waits at the gate after its sheet is gone. Opening the gate now delivers a
    // result that nobody may use: no receipt, no toast and no file in the form.
    finishUpload();
    QTest::qWait(50);
    EXPECT_TRUE(form.isNull() || !form->uploaded().has_value());
    EXPECT_TRUE(created_.isEmpty());
    EXPECT_EQ(toastText(), QString());
}

TEST(ReceiptSheetRules, CurrencyOptions) {
    // The current currency appears exactly once. A known one adds nothing, an unknown one such as
    // GBP goes in front of the user's list, and with an empty list it is the only option.
    EXPECT_EQ(receiptCurrencyOptions("EUR", {"EUR"}), QStringList({"EUR"}));
    EXPECT_EQ(receiptCurrencyOptions("EUR", {"EUR", "USD"}), QStringList({"EUR", "USD"}));
    EXPECT_EQ(receiptCurrencyOptions("GBP", {"EUR", "USD"}), QStringList({"GBP", "EUR", "USD"}));
    EXPECT_EQ(receiptCurrencyOptions("EUR", {}), QStringList({"EUR"}));
}

TEST_F(ReceiptSheetTest, TheCurrencyChipsShowOnlyWithAChoice) {
    QPointer<ReceiptSheetBody> body = open();
    // The parent is checked because the whole row around the chips is hidden, not just the chips.
    // The default user leaves a single option, which is no choice.
    EXPECT_FALSE(body->currencies()->parentWidget()->isVisible());
    sheetOf(body)->closeNow(std::nullopt);
    ASSERT_TRUE(gone(body));

    auto user = testsupport::signedIn("ana");
    // The user object is const and shared, so a changed copy takes its place, and it is set before
    // the sheet opens.
    user.user = std::make_shared<const api::AuthUser>(user.user->withCurrencies("USD,EUR"));
    session_.set(user);
    body = open();
    // The first currency of the user's list becomes the preset one: "USD,EUR" gives USD.
    EXPECT_EQ(body->form()->currency(), "USD");
    EXPECT_TRUE(body->currencies()->parentWidget()->isVisible());
    EXPECT_EQ(body->currencies()->chips().size(), 2);
    sheetOf(body)->closeNow(std::nullopt);
    ASSERT_TRUE(gone(body));
}

// ---------------------------------------------------------------------------------------------
// Pictures

namespace {

// A page holding the sheet, opened with what the shot asks for; the upload ends when `done`.
QWidget* sheetShot(std::optional<PickedImage> image, bool uploaded, bool typed) {
    // These are static because the services keep pointers to them and the sheet opens only after
    // this function has returned. Every shot shares them, and the user is set again on each call.
    static platform::Watched<bool> online(true);
    static test::VirtualTime clock(QDateTime(QDate(2026, 12, 16), QTime(12, 0), Qt::UTC).toMSecsSinceEpoch());
    static testsupport::FakeSession session;
    auto user = testsupport::signedIn("ana");
    user.user = std::make_shared<const api::AuthUser>(user.user->withCurrencies("EUR,USD"));
    session.set(user);
    auto* page = new QWidget;
    // Saving and the draft store are left unset, so a shot may show the sheet but must not save in
    // it.
    ReceiptSheetServices services;
    // The flag lives in the closure and not in the coroutine's frame, so it is read before the
    // first suspension.
    services.uploadImage = [uploaded](PickedImage) -> QCoro::Task<UploadedReceiptFile> {
        // Nothing notifies this wakeup, so an upload waiting on it stays pending and the picture
        // keeps the uploading state.
        static core::Wakeup never;
        if (!uploaded) {
            co_await never.wait();
        }
        co_return kStoredPicture;
    };
    services.online = &online;
    services.clock = &clock;
    services.session = &session;
    ReceiptSheetOpening opening;
    opening.image = std::move(image);
    // A zero timer puts off the opening until the event loop runs, after the page has been
    // returned to the caller. The page is the timer's context, so nothing runs if it is deleted
    // first. The locals are captured by value because they are gone by then.
    QTimer::singleShot(0, page, [page, services, opening, typed] {
        core::spawn(showReceiptSheet(page, services, opening));
        if (typed) {
            // A second turn of the event loop lets the sheet build its body before it is looked
            // up. If there is no body yet, the form is left empty.
            QTimer::singleShot(0, page, [page] {
                if (auto* body = page->window()->findChild<ReceiptSheetBody*>()) {
                    // The values are set on the form directly, so no keyboard focus or cursor
                    // position is needed for the picture.
                    body->form()->setMerchant(QStringLiteral("Café Luna"));
                    body->form()->setAmount(QStringLiteral("14,80"));
                    body->form()->setNote(QStringLiteral("Lunch with the team"));
                }
            });
        }
    });
    return page;
}

}  // namespace

TEST(ReceiptSheetShots, UploadingAndFilled) {
    const PickedImage picture{testimages::paperReceipt(180, 260), "IMG_2041.jpg"};
    // Only the fact that pictures were produced is checked here, not what they show. The picture
    // is captured by value, so the builder can be called again for each variant and makes a new
    // page each time.
    EXPECT_FALSE(ui::shots::renderMatrix("receipts", "sheet-uploading", [picture] {
                     return sheetShot(picture, false, false);
                 }).isEmpty());
    EXPECT_FALSE(ui::shots::renderMatrix("receipts", "sheet-filled", [picture] {
                     return sheetShot(picture, true, true);
                 }).isEmpty());
    // With no file no upload starts, so the uploaded argument makes no difference here.
    EXPECT_FALSE(ui::shots::renderMatrix("receipts", "sheet-no-file", [] {
                     return sheetShot(std::nullopt, false, false);
                 }).isEmpty());
}
