// Deleting an account through the box, the code sheet and the pending card, against the real
// stand-in server: the code comes from the server's mail folder.

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QKeyEvent>
#include <QPointer>
#include <QRegularExpression>
#include <QTest>
#include <QTimer>

#include "api/src/api_client.h"
#include "api/src/errors.h"
#include "api/src/tobrix_api.h"
#include "core/src/util/async.h"
#include "data/tests/server_account.h"
#include "features/deletion/public/account_deletion.h"
#include "l10n/src/catalog/bundled_catalogs.h"
#include "l10n/src/catalog/strings_scope.h"
#include "l10n/src/catalog/translator.h"
#include "testing/run_task.h"
#include "testing/server_process.h"
#include "ui/src/forms/form_controller.h"
#include "ui/src/forms/text_field.h"
#include "ui/src/nav/list_detail.h"
#include "ui/src/overlays/adaptive_sheet.h"
#include "ui/src/overlays/dialogs.h"
#include "ui/src/overlays/toast.h"
#include "ui/src/widgets/buttons.h"
#include "ui/src/widgets/states.h"
#include "ui/testing/screenshot.h"

#include <QVBoxLayout>

using namespace tobrix;
using deletion::DeletionProblem;
using deletion::DeletionStep;
using test::runTask;
using test::waitUntil;
namespace shots = tobrix::ui::shots;

namespace {

// The translator is a function-local static, so the catalogs load on the first call and later
// calls share that same instance. Tests build their expected texts from it, and the fixture's
// window gets the same one.
std::shared_ptr<const l10n::Translator> english() {
    static const auto translator = std::make_shared<const l10n::Translator>(
        l10n::BundledCatalogs::load().value(QStringLiteral("en")), std::nullopt, false, QStringLiteral("en"));
    return translator;
}

// The co_return is never reached, but it makes this function a coroutine. The exception is
// therefore stored in the returned task and surfaces where the task is awaited, as a refused
// service call would. Without it the function would throw at the call itself, before any task
// existed.
QCoro::Task<> failing(std::exception_ptr error) {
    std::rethrow_exception(error);
    co_return;
}

// Three words name special failures. Any other word becomes the code of an ApiError with status
// 400, so "noEmail" yields ApiError("noEmail", 400).
std::exception_ptr errorOf(const char* kind) {
    const QString k = QString::fromLatin1(kind);
    if (k == "offline") {
        return std::make_exception_ptr(api::OfflineError());
    }
    // An ApiError rather than an OfflineError, but with status 0. The table below expects both to
    // end in the same offline message.
    if (k == "status0") {
        return std::make_exception_ptr(api::ApiError("network", 0));
    }
    if (k == "plain") {
        return std::make_exception_ptr(std::runtime_error("malformed answer"));
    }
    return std::make_exception_ptr(api::ApiError(k, 400));
}

}  // namespace

TEST(DeletionRulesTest, CodesAreCleanedToSixAsciiDigits) {
    // Covers Arabic-Indic and Persian digits, separators, and lengths on both sides of six. Extra
    // digits are cut from the end ("1234567890" gives "123456") and missing ones are not padded
    // ("12-34-5" gives "12345").
    const std::pair<QString, QString> cases[] = {
        {QStringLiteral("123 456"), QStringLiteral("123456")},
        {QStringLiteral("١٢٣٤٥٦"), QStringLiteral("123456")},
        {QStringLiteral("۱۲۳ ۴۵۶"), QStringLiteral("123456")},
        {QStringLiteral("12-34-5"), QStringLiteral("12345")},
        {QStringLiteral("1234567890"), QStringLiteral("123456")},
        {QStringLiteral("abc"), QString()},
    };
    for (const auto& [typed, cleaned] : cases) {
        EXPECT_EQ(deletion::cleanDeletionCode(typed), cleaned) << typed.toStdString();
    }
}

TEST(DeletionRulesTest, EachFailureHasItsProblemAndMessage) {
    struct Case {
        const char* error;
        DeletionStep step;
        const char* key;
    };
    // The step matters as much as the error: "plain" means the mail failed while requesting but an
    // invalid code while confirming, and "noEmail" has its own message only while requesting.
    const Case cases[] = {
        {"offline", DeletionStep::request, "pwa.offline"},
        {"status0", DeletionStep::confirm, "pwa.offline"},
        {"noEmail", DeletionStep::request, "settings.deleteAccountNoEmail"},
        {"mailDown", DeletionStep::request, "settings.deleteAccountMailFailed"},
        {"plain", DeletionStep::request, "settings.deleteAccountMailFailed"},
        {"expiredCode", DeletionStep::confirm, "settings.deleteAccountExpiredCode"},
        {"invalidCode", DeletionStep::confirm, "settings.deleteAccountInvalidCode"},
        {"noEmail", DeletionStep::confirm, "settings.deleteAccountInvalidCode"},
        {"plain", DeletionStep::confirm, "settings.deleteAccountInvalidCode"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(deletion::deletionMessageKey(deletion::deletionProblem(errorOf(c.error), c.step)), c.key)
            << c.error;
    }
    // No row of the table expects this key, so the mapping of `other` is checked directly.
    EXPECT_EQ(deletion::deletionMessageKey(DeletionProblem::other), "common.errorTitle");
}

namespace {

class AccountDeletionTest : public ::testing::Test {
  protected:
    // The server has to run before the sign-up, which needs its origin. The strings scope and the
    // toast host are children of the window, which deletes them, and the window is shown here
    // because a child of a hidden window never counts as visible, which shown() depends on.
    AccountDeletionTest() {
        server_.start();
        dana_ = data::testsupport::signUp(server_.origin(), QStringLiteral("Dana"));
        window_.resize(720, 800);
        new l10n::StringsScope(english(), &window_);
        new ui::ToastHost(&window_, &toasts_);
        window_.show();
    }

    // Binds the real client calls. The lambdas hold a raw pointer to the client that dana_ owns,
    // so whatever uses them must not outlive the fixture.
    deletion::DeletionServices services() {
        api::TobrixApi* api = dana_->api.get();
        deletion::DeletionServices s;
        s.requestDeletion = [api] { return api->requestAccountDeletion(QStringLiteral("en")); };
        // Records the code exactly as the sheet hands it over, before the call to the server. The
        // lambda is not a coroutine itself: it appends at once and returns the client's task.
        s.confirmDeletion = [this, api](QString code) -> QCoro::Task<> {
            confirmedWith_.append(code);
            return api->confirmAccountDeletion(code);
        };
        s.cancelDeletion = [api] { return api->cancelAccountDeletion(); };
        // The shared flag itself, not its current value, so a later online_->set() reaches widgets
        // already built with these services.
        s.online = online_;
        s.localeTag = [] { return QStringLiteral("en"); };
        return s;
    }

    // The newest visible widget of that kind in the window.
    template <typename W>
    W* shown() {
        // Polls until at least one match is visible. The loop does not stop at the first match, so
        // the last visible one in findChildren order wins. The result stays null when none appears
        // before the wait ends.
        W* found = nullptr;
        waitUntil([&] {
            for (W* widget : window_.findChildren<W*>()) {
                if (widget->isVisible()) {
                    found = widget;
                }
            }
            return found != nullptr;
        });
        return found;
    }

    // The name filter keeps other mail in the folder out of the count, so the size can stand for
    // the number of deletion codes sent.
    QStringList mails() const {
        return QDir(server_.dataDir() + QStringLiteral("/mail"))
            .entryList({QStringLiteral("*deletion*")}, QDir::Files);
    }
    // Needs at least one deletion mail, since last() must not be called on an empty list; callers
    // wait for mails() to fill first. Entries are sorted by name, so this reads the last by name.
    // Text without a six-digit code gives an empty string.
    QString mailedCode() const {
        const QStringList files = mails();
        QFile file(server_.dataDir() + QStringLiteral("/mail/") + files.last());
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        const auto match =
            QRegularExpression(QStringLiteral("code: (\\d{6})")).match(QString::fromUtf8(file.readAll()));
        return match.captured(1);
    }
    // Asks the server again on each call, so it shows what was really stored there, not the user
    // record kept from sign-up.
    std::optional<QString> scheduled() { return runTask(dana_->api->me()).deletionScheduledAt(); }
    QString toastText() const { return toasts_.current() ? toasts_.current()->text : QString(); }

    // Types as a keyboard of any script would: one key event per character.
    static void type(QWidget* editor, const QString& text) {
        for (const QChar c : text) {
            // The character travels as the event's text under an unknown key, so digits without a
            // key code of their own get through. sendEvent delivers at once and takes no
            // ownership, which is why the events can live on the stack.
            QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(c));
            QApplication::sendEvent(editor, &press);
            QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, QString(c));
            QApplication::sendEvent(editor, &release);
        }
    }

    // Select-all and Backspace first empty the field, because text from an earlier attempt is
    // still there and would otherwise run together with the new code. The assertion inside ends
    // only this helper, not the calling test.
    void pressConfirm(const QString& typed) {
        auto* field = shown<deletion::DeletionCodeBody>()->field();
        field->editor()->setFocus();
        QTest::keyClick(field->editor(), Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(field->editor(), Qt::Key_Backspace);
        type(field->editor(), typed);
        auto* submit = shown<ui::SubmitButton>();
        ASSERT_NE(submit, nullptr);
        QTest::mouseClick(submit->button(), Qt::LeftButton);
    }

    test::ServerProcess server_;
    std::unique_ptr<data::testsupport::ServerAccount> dana_;
    std::shared_ptr<platform::Watched<bool>> online_ = std::make_shared<platform::Watched<bool>>(true);
    QWidget window_;
    ui::ToastController toasts_;
    QStringList confirmedWith_;
};

}  // namespace

TEST_F(AccountDeletionTest, TheMailedCodeDeletesTheAccountAndThePendingCardCancelsIt) {
    auto* box = new deletion::DeleteAccountBox(dana_->user->email(), services(), &window_);
    box->resize(400, 200);
    box->show();
    const l10n::Strings s(english());

    // Declining the question sends nothing.
    QTest::mouseClick(box->deleteButton(), Qt::LeftButton);
    ui::ConfirmDialog* dialog = shown<ui::ConfirmDialog>();
    ASSERT_NE(dialog, nullptr);
    dialog->answer(false);
    // The predicate is never true, so this is a plain 200 ms wait that keeps events running. It
    // gives a request sent by mistake time to leave a mail before the folder is checked.
    waitUntil([] { return false; }, std::chrono::milliseconds(200));
    EXPECT_TRUE(mails().isEmpty());

    QTest::mouseClick(box->deleteButton(), Qt::LeftButton);
    // The declined dialog may still be among the window's children, so the search skips it by
    // pointer. QPointer turns null if the dialog found is deleted.
    QPointer<ui::ConfirmDialog> second;
    ASSERT_TRUE(waitUntil([&] {
        for (auto* d : window_.findChildren<ui::ConfirmDialog*>()) {
            if (d != dialog && d->isVisible()) {
                second = d;
            }
        }
        return !second.isNull();
    }));
    second->answer(true);
    ASSERT_TRUE(waitUntil([&] { return mails().size() == 1; }));
    ASSERT_NE(shown<deletion::DeletionCodeBody>(), nullptr);
    EXPECT_EQ(toastText(), s.settingsDeleteAccountCodeSent());

    // Five digits keep the button disabled with its reason.
    auto* field = shown<deletion::DeletionCodeBody>()->field();
    QTest::keyClicks(field->editor(), QStringLiteral("12345"));
    auto* submit = shown<ui::SubmitButton>();
    EXPECT_FALSE(submit->button()->isButtonActive());
    EXPECT_TRUE(submit->reasonShown());

    // A wrong code leaves the sheet open with the message under the field.
    const QString code = mailedCode();
    // Picks a code sure to differ from the mailed one: "000000", or "000001" in the case where the
    // mail holds "000000".
    const QString wrong = code == "000000" ? QStringLiteral("000001") : QStringLiteral("000000");
    pressConfirm(wrong);
    ASSERT_TRUE(waitUntil(
        [&] { return field->error() == std::optional<QString>(s.settingsDeleteAccountInvalidCode()); }));
    EXPECT_EQ(scheduled(), std::nullopt);

    // The right one, typed with blanks in Arabic-Indic digits, is sent as six ASCII digits.
    QString arabic;
    for (const QChar c : code) {
        // U+0660 is the Arabic-Indic zero and the ten digits follow in order, so "7" becomes
        // U+0667.
        arabic.append(QChar(0x0660 + c.digitValue()));
    }
    pressConfirm(arabic.left(3) + QStringLiteral(" ") + arabic.mid(3));
    ASSERT_TRUE(waitUntil([&] { return window_.findChildren<deletion::DeletionCodeBody*>().isEmpty(); }));
    // confirmedWith_ holds what the sheet passed on, so equality with the mailed code proves the
    // blank and the foreign digits were converted before the service call.
    EXPECT_EQ(confirmedWith_.last(), code);
    ASSERT_TRUE(scheduled().has_value());

    // The profile then shows the pending card; cancelling reports "saved" and clears the date.
    const api::AuthUser user = runTask(dana_->api->me());
    // The user is fetched again because the part is chosen from the record given: with a deletion
    // date it is the pending card, and after cancelling, with a fresh record, the box.
    QWidget* part = deletion::accountDeletionPart(user, services(), &window_);
    auto* card = qobject_cast<deletion::DeletionPendingCard*>(part);
    ASSERT_NE(card, nullptr);
    card->show();
    QTest::mouseClick(card->cancelButton(), Qt::LeftButton);
    // Waits for both the toast and the end of the busy state, since either may come first.
    ASSERT_TRUE(waitUntil([&] { return !card->busy() && toastText() == s.settingsSaved(); }));
    EXPECT_EQ(scheduled(), std::nullopt);
    EXPECT_NE(qobject_cast<deletion::DeleteAccountBox*>(
                  deletion::accountDeletionPart(runTask(dana_->api->me()), services(), &window_)),
              nullptr);
}

TEST_F(AccountDeletionTest, OfflineTheButtonsWaitForAConnection) {
    online_->set(false);
    auto* box = new deletion::DeleteAccountBox(dana_->user->email(), services(), &window_);
    auto* card = new deletion::DeletionPendingCard(QStringLiteral("May 1, 2027"), services(), &window_);
    box->show();
    card->show();
    EXPECT_FALSE(box->deleteButton()->isButtonActive());
    EXPECT_FALSE(card->cancelButton()->isButtonActive());
    EXPECT_NE(box->findChild<ui::NeedsInternet*>()->note(), nullptr);
    EXPECT_NE(card->findChild<ui::NeedsInternet*>()->note(), nullptr);
    // The checks after this do not wait, so the buttons have to follow the change within set()
    // itself.
    online_->set(true);
    EXPECT_TRUE(box->deleteButton()->isButtonActive());
    EXPECT_TRUE(card->cancelButton()->isButtonActive());
}

TEST_F(AccountDeletionTest, AFailedRequestOpensNoSheetAndAFailedCancelSaysWhy) {
    deletion::DeletionServices s = services();
    s.requestDeletion = [] { return failing(errorOf("noEmail")); };
    s.cancelDeletion = [] { return failing(errorOf("offline")); };
    auto* box = new deletion::DeleteAccountBox(dana_->user->email(), s, &window_);
    box->show();
    // Spawned rather than run to completion: start() goes on only once the dialog is answered,
    // which happens on the next line.
    core::spawn(box->start());
    shown<ui::ConfirmDialog>()->answer(true);
    const l10n::Strings strings(english());
    ASSERT_TRUE(waitUntil([&] { return toastText() == strings.settingsDeleteAccountNoEmail(); }));
    EXPECT_TRUE(window_.findChildren<deletion::DeletionCodeBody*>().isEmpty());

    auto* card = new deletion::DeletionPendingCard(QStringLiteral("May 1, 2027"), s, &window_);
    card->show();
    QTest::mouseClick(card->cancelButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return toastText() == strings.pwaOffline(); }));
    // After a failed cancel the button must be usable again, or the user could not retry.
    EXPECT_TRUE(card->cancelButton()->isButtonActive());
}

TEST_F(AccountDeletionTest, ATypedCodeIsGuardedWhenTheSheetIsDismissed) {
    core::spawn(deletion::showDeletionCodeSheet(&window_, services()));
    auto* sheet = shown<ui::AdaptiveSheet>();
    ASSERT_NE(sheet, nullptr);
    // Empty: it closes at once.
    EXPECT_TRUE(runTask(sheet->requestClose()));
    core::spawn(deletion::showDeletionCodeSheet(&window_, services()));
    QPointer<ui::AdaptiveSheet> typed;
    ASSERT_TRUE(waitUntil([&] {
        // The first sheet may still exist while it closes, so it is skipped by comparing pointers.
        for (auto* candidate : window_.findChildren<ui::AdaptiveSheet*>()) {
            if (candidate != sheet && candidate->isVisible()) {
                typed = candidate;
            }
        }
        return !typed.isNull();
    }));
    QTest::keyClicks(shown<deletion::DeletionCodeBody>()->field()->editor(), QStringLiteral("12"));
    // The pointer is a parameter, not a capture: parameters are copied into the coroutine frame,
    // while captures would die with this temporary lambda. The task is spawned because the close
    // request waits on a question this test leaves unanswered.
    core::spawn([](QPointer<ui::AdaptiveSheet> s) -> QCoro::Task<> {
        if (s) {
            co_await s->requestClose();
        }
    }(typed));
    ASSERT_TRUE(waitUntil([&] { return typed && typed->isConfirming(); }));
}

namespace {

// A page that opens the code sheet once shown, types a code and, if asked, presses confirm.
class SheetStage : public QWidget {
  public:
    SheetStage(deletion::DeletionServices services, QString typed, bool press)
        : services_(std::move(services)), typed_(std::move(typed)), press_(press) {}

  protected:
    void showEvent(QShowEvent* event) override {
        QWidget::showEvent(event);
        // A widget can get several show events; only the first may open a sheet.
        if (opened_) {
            return;
        }
        opened_ = true;
        // Deferred to the event loop so that showing the page finishes first. With `this` as
        // context, the call is dropped if the page is destroyed before then.
        QTimer::singleShot(0, this, [this] {
            core::spawn(deletion::showDeletionCodeSheet(this, services_));
            // Looked up right after the spawn, so it counts on the sheet being built before the
            // coroutine first suspends. Otherwise nothing is typed.
            auto* body = window()->findChild<deletion::DeletionCodeBody*>();
            if (!body) {
                return;
            }
            QTest::keyClicks(body->field()->editor(), typed_);
            if (press_) {
                for (auto* submit : window()->findChildren<ui::SubmitButton*>()) {
                    QTest::mouseClick(submit->button(), Qt::LeftButton);
                }
            }
        });
    }

  private:
    deletion::DeletionServices services_;
    QString typed_;
    bool press_;
    bool opened_ = false;
};

}  // namespace

// The part as the profile's danger zone holds it: at the top of a column at most 560 wide.
QWidget* dangerZone(QWidget* part) {
    // Returned without a parent, so the caller owns the page. The layouts take over the part and
    // the column, which are then deleted with it.
    auto* page = new QWidget;
    auto* column = new QWidget;
    auto* layout = new QVBoxLayout(column);
    layout->setContentsMargins(16, 16, 16, 16);
    layout->addWidget(part);
    layout->addStretch(1);
    auto* outer = new QVBoxLayout(page);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(new ui::ContentWidth(column, 560, page));
    return page;
}

TEST(AccountDeletionShots, BoxSheetAndPendingCard) {
    deletion::DeletionServices s;
    s.requestDeletion = [] { return core::ready(); };
    // Refuses whatever code is entered, so the "code-sheet-wrong" shot shows the error without a
    // server.
    s.confirmDeletion = [](QString) { return failing(errorOf("invalidCode")); };
    s.cancelDeletion = [] { return core::ready(); };
    s.localeTag = [] { return QStringLiteral("en"); };
    EXPECT_TRUE(QFile::exists(shots::renderMatrix("deletion", "delete-box", [s] {
        return dangerZone(new deletion::DeleteAccountBox(QStringLiteral("dana@example.org"), s));
    })));
    EXPECT_TRUE(QFile::exists(shots::renderMatrix("deletion", "pending-card", [s] {
        return dangerZone(new deletion::DeletionPendingCard(QStringLiteral("January 16, 2027"), s));
    })));
    // A copy, so the offline flag affects only this shot and the sheets below still use the
    // services without one.
    auto offline = s;
    offline.online = std::make_shared<platform::Watched<bool>>(false);
    EXPECT_TRUE(QFile::exists(shots::renderMatrix("deletion", "pending-card-offline", [offline] {
        return dangerZone(new deletion::DeletionPendingCard(QStringLiteral("January 16, 2027"), offline));
    })));
    EXPECT_TRUE(QFile::exists(shots::renderMatrix(
        "deletion", "code-sheet", [s] { return new SheetStage(s, QStringLiteral("12345"), false); })));
    EXPECT_TRUE(QFile::exists(shots::renderMatrix(
        "deletion", "code-sheet-wrong", [s] { return new SheetStage(s, QStringLiteral("123456"), true); })));
}
