// The receipt section and row driven through their widgets with scripted services: which body
// shows, what works offline, drops, removal, failed uploads, the create row; and their pictures.

#include <gtest/gtest.h>

#include <QApplication>
#include <QDragEnterEvent>
#include <QFile>
#include <QImageReader>
#include <QMimeData>
#include <QTemporaryDir>
#include <QVBoxLayout>

#include "api/src/errors.h"
#include "core/src/util/async.h"
#include "features/receipts/public/receipt_section.h"
#include "features/receipts/public/receipt_views.h"
#include "features/receipts/public/thumb_cache.h"
#include "features/receipts/tests/test_images.h"
#include "l10n/src/catalog/bundled_catalogs.h"
#include "l10n/src/catalog/strings_scope.h"
#include "l10n/src/catalog/translator.h"
#include "platform/dropzone/receipt_drop_target.h"
#include "platform/files/file_pickers.h"
#include "platform/files/receipt_clipboard.h"
#include "testing/run_task.h"
#include "ui/src/input/screen_commands.h"
#include "ui/src/overlays/adaptive_sheet.h"
#include "ui/src/overlays/dialogs.h"
#include "ui/src/overlays/menu_actions.h"
#include "ui/src/overlays/toast.h"
#include "ui/src/theme/accents.h"
#include "ui/src/widgets/buttons.h"
#include "ui/src/widgets/small_components.h"
#include "ui/src/widgets/text_label.h"
#include "ui/testing/screenshot.h"

using namespace tobrix;
using namespace tobrix::receipts;
using platform::DroppedFile;
using platform::PickedImage;
using Body = ReceiptSection::Body;
namespace testimages = tobrix::receipts::testimages;

namespace {

// The catalogs are loaded once for the whole process by the static local; only the small
// Translator around the English one is new on each call.
std::shared_ptr<const l10n::Translator> sectionEnglish() {
    static const auto catalogs = l10n::BundledCatalogs::load();
    return std::make_shared<const l10n::Translator>(catalogs.value("en"), std::nullopt, false, "en");
}

// A paper receipt on a dark table, small enough to decode at once.
QByteArray receiptPicture(int width = 300, int height = 420, const char* format = "JPEG") {
    return testimages::paperReceipt(width, height, format);
}

// The parameter is taken by value so the coroutine frame owns the bytes; a reference to a caller's
// temporary could dangle once the task is suspended.
QCoro::Task<QByteArray> givenBytes(QByteArray bytes) {
    co_return bytes;
}
// The co_return after the throw is never reached, but it makes this function a coroutine. Without
// it the exception would leave the call itself; with it the exception is kept in the task and
// comes out where the task is awaited, as a failed load would.
QCoro::Task<QByteArray> failedBytes() {
    throw std::runtime_error("gone");
    co_return QByteArray();
}

// Pictures of every entry: the receipt picture, or failures while `fail` is set.
class SectionPictures final : public AttachmentSource, public ReceiptFileSource {
  public:
    // Read when a request is made, so flipping it changes the next request and not a task that was
    // already handed out.
    bool fail = false;
    QCoro::Task<QByteArray> original(AttachmentTarget, qint64) override {
        return fail ? failedBytes() : givenBytes(receiptPicture());
    }
    QCoro::Task<QByteArray> thumb(AttachmentTarget, qint64) override {
        // 150 by 210 is exactly half of the 300 by 420 original, so the thumbnail of an attachment
        // keeps the proportions of the full picture. The thumbnail by file key further down is
        // landscape instead, 240 by 160.
        return fail ? failedBytes() : givenBytes(receiptPicture(150, 210));
    }
    QCoro::Task<> forget(AttachmentTarget) override { return core::ready(); }
    QCoro::Task<api::ApiFile> original(QString) override {
        return fail ? failedFile() : fileOf(receiptPicture());
    }
    QCoro::Task<QByteArray> thumb(QString) override {
        return fail ? failedBytes() : givenBytes(receiptPicture(240, 160));
    }

  private:
    // Same shape as failedBytes: the unreachable co_return turns the throw into a failure of the
    // returned task.
    static QCoro::Task<api::ApiFile> failedFile() {
        throw std::runtime_error("gone");
        co_return api::ApiFile();
    }
    static QCoro::Task<api::ApiFile> fileOf(QByteArray bytes) {
        api::ApiFile file;
        file.bytes = std::move(bytes);
        co_return file;
    }
};

// Records an upload before it waits or fails, so `uploads` counts attempts and not successes. One
// failed try followed by one good retry therefore leaves two entries.
class SectionUploader final : public ReceiptUploader {
  public:
    bool fail = false;
    // While set, an upload stays suspended until this is woken, which keeps a job in its uploading
    // state for as long as a test or picture needs it. Null means that uploads finish without
    // waiting.
    std::shared_ptr<core::Wakeup> hold;
    QList<PickedImage> uploads;

    QCoro::Task<api::TxAttachment> upload(PickedImage image) override {
        uploads.append(image);
        if (hold) {
            // The local copy keeps the gate alive while the coroutine is suspended on it, even if
            // `hold` is meanwhile replaced by another gate or reset.
            auto gate = hold;
            co_await gate->wait();
        }
        // Checked after the gate, so the outcome of a held upload is decided when it is released
        // and not when it starts.
        if (fail) {
            throw api::ApiError(QStringLiteral("generic"), 500);
        }
        co_return api::TxAttachment({.fileKey = "k1", .fileMime = "image/jpeg", .thumbKey = std::nullopt});
    }
};

// Offers a single source on purpose: chooseReceiptSource answers a lone source without opening a
// sheet, so tests that pick an image have no sheet to operate.
class ScriptedPicker final : public platform::ReceiptPicker {
  public:
    // Given out again on each pick and not used up. Left empty, the picker answers with no image.
    std::optional<PickedImage> next;
    bool deny = false;
    QList<platform::ReceiptSource> sources() const override { return {platform::ReceiptSource::file}; }
    QCoro::Task<std::optional<PickedImage>> pick(platform::ReceiptSource) override {
        // Thrown inside the coroutine, so the refusal reaches whoever awaits the pick and not the
        // code that merely calls it.
        if (deny) {
            throw platform::PickDenied();
        }
        co_return next;
    }
    QCoro::Task<std::optional<platform::PickedPdf>> pickPdf() override { co_return std::nullopt; }
};

class ScriptedClipboard final : public platform::ReceiptClipboard {
  public:
    std::optional<PickedImage> image;
    QCoro::Task<std::optional<PickedImage>> readImage() override { co_return image; }
};

// Stands in for the preparation step and changes nothing, which is what lets tests compare the
// uploaded or picked bytes with the very bytes they supplied.
QCoro::Task<std::optional<PickedImage>> preparedAsIs(QWidget*, PickedImage image) {
    co_return image;
}

// A null pointer means that the write succeeds. Otherwise the stored exception is thrown again
// inside the task, so one exception_ptr can serve several writes, each failing when awaited.
QCoro::Task<> recordedWrite(std::exception_ptr failure) {
    if (failure) {
        std::rethrow_exception(failure);
    }
    co_return;
}

// The services of one test, all scripted.
struct SectionRig {
    // The uploader is looked up through the rig whenever the job store asks for it. The callback
    // that receives a finished attachment succeeds at once and records nothing, so a completed
    // upload leaves no entry in `writes`. Both the store's lambda and those in services() hold the
    // address of this rig, so it must not be moved.
    SectionRig() : online(true) {
        jobs = std::make_unique<PendingReceipts>(
            nullptr, [this] { return uploader; },
            [](AttachmentTarget, api::TxAttachment) { return core::ready(); });
    }

    // The returned struct is a copy, but it points back into the rig: raw pointers to `online`,
    // `versions` and the jobs, and lambdas that capture `this`. Changing a flag on the rig later
    // is therefore seen by widgets that are already built. The picker and clipboard are shared
    // objects, so their scripts can change later too, but replacing the rig's pointers would not
    // reach existing widgets.
    ReceiptSectionServices services() {
        ReceiptSectionServices s;
        s.views.online = &online;
        s.views.versions = &versions;
        // One object plays both sources; the cast selects which of its two bases is handed out.
        // `pictures` is read when the lambda runs, not when the services are made.
        s.views.attachments = [this] { return std::static_pointer_cast<AttachmentSource>(pictures); };
        s.views.receiptFiles = [this] { return std::static_pointer_cast<ReceiptFileSource>(pictures); };
        // Notes the address and then fails, so no test touches the network. Tests count the
        // entries to tell whether a picture came from its address text or was asked for from
        // outside.
        s.views.fetchWeb = [this](QUrl url) {
            fetched.append(url.toString());
            return failedBytes();
        };
        s.jobs = jobs.get();
        s.setAttachment = [this](AttachmentTarget target, std::optional<api::TxAttachment> attachment) {
            // Recorded before the outcome is known, so a write that fails still counts. The second
            // value is false when the attachment is being removed.
            writes.append({target.key(), attachment.has_value()});
            return recordedWrite(writeFailure);
        };
        s.picker = picker;
        s.clipboard = clipboard;
        s.prepare = preparedAsIs;
        return s;
    }

    platform::Watched<bool> online;
    AttachmentVersions versions;
    std::shared_ptr<SectionPictures> pictures = std::make_shared<SectionPictures>();
    std::shared_ptr<SectionUploader> uploader = std::make_shared<SectionUploader>();
    std::unique_ptr<PendingReceipts> jobs;
    std::shared_ptr<ScriptedPicker> picker = std::make_shared<ScriptedPicker>();
    std::shared_ptr<ScriptedClipboard> clipboard = std::make_shared<ScriptedClipboard>();
    QList<QPair<QString, bool>> writes;
    std::exception_ptr writeFailure;
    QStringList fetched;
};

// The MIME type follows `hasFile`, so an entry without a file never claims a type. The legacy
// address is independent of both, which allows an entry that has a file and an old address at
// once.
api::AttachmentInfo attachmentInfo(bool hasFile, std::optional<QString> legacy = std::nullopt,
                                   bool hasThumb = false) {
    return api::AttachmentInfo({.hasFile = hasFile,
                                .hasThumb = hasThumb,
                                .fileMime = hasFile ? std::optional<QString>("image/jpeg") : std::nullopt,
                                .legacyImageUrl = std::move(legacy)});
}

// Its key is "expense/e1". Jobs, recorded writes and the section's object name all build on that
// key, so changing the id here breaks the literals in the tests below.
const AttachmentTarget kSectionExpense{api::AttachmentOwner::expense, QStringLiteral("e1"), std::nullopt};

// The bytes sit behind a function, so nothing is read until the receiver asks. Passing no bytes
// gives a file that has a name but fails when read.
DroppedFile droppedFile(const QString& name, std::optional<QByteArray> bytes) {
    return DroppedFile{name, [bytes]() { return bytes ? givenBytes(*bytes) : failedBytes(); }};
}

class ReceiptSectionTest : public ::testing::Test {
  protected:
    // Texts, toasts and commands are all attached to the window before any section is created in
    // it, because the widgets under test are given only the window as their parent. The toast
    // controller is kept so tests can read and dismiss messages, and `commands_` so they can
    // trigger a desktop command.
    ReceiptSectionTest() {
        strings_ = new l10n::StringsScope(sectionEnglish(), &window_);
        toasts_ = (new ui::ToastHost(&window_))->controller();
        new ui::ScreenCommandScope(&commands_, &window_);
        layout_ = new QVBoxLayout(&window_);
        window_.resize(420, 640);
    }

    // Shows the window and runs the pending events once, so that visibility and layout have
    // settled before the caller checks them. The window owns the section; table tests delete it
    // after each case, which keeps searches by object name from finding the previous one.
    ReceiptSection* open(api::AttachmentInfo info, bool editable = true) {
        auto* section =
            new ReceiptSection(kSectionExpense, std::move(info), editable, rig_.services(), &window_);
        layout_->addWidget(section);
        window_.show();
        QCoreApplication::processEvents();
        return section;
    }

    l10n::Strings text() const { return l10n::StringsScope::of(&window_); }

    // Waits for any toast, not for a new one, so a test that expects several must dismiss the old
    // one first. If none appears the result is empty and the comparison fails instead of
    // dereferencing nothing.
    std::optional<QString> toastText() {
        test::waitUntil([&] { return toasts_->current().has_value(); });
        return toasts_->current() ? std::optional(toasts_->current()->text) : std::nullopt;
    }

    // Skips dialogs that are closing, since the one answered in the previous case may still be a
    // child of the window. Returns null when none opens in time, so callers assert on it before
    // answering.
    ui::ConfirmDialog* confirmDialog() {
        ui::ConfirmDialog* found = nullptr;
        test::waitUntil([&] {
            for (auto* d : window_.findChildren<ui::ConfirmDialog*>()) {
                if (!d->isClosing()) {
                    found = d;
                }
            }
            return found != nullptr;
        });
        return found;
    }

    QWidget window_;
    l10n::StringsScope* strings_;
    ui::ToastController* toasts_;
    ui::ScreenCommands commands_;
    QVBoxLayout* layout_;
    SectionRig rig_;
};

}  // namespace

// The rows run in order of precedence: a job hides everything else, then a stored file wins over
// an old address, then the old address, then the add body for an editable entry, and nothing for a
// read-only one. The second row has both a file and an old address and so proves that the file
// wins. A read-only entry still shows its receipt but offers no actions.
TEST_F(ReceiptSectionTest, TheFirstBodyThatApplies) {
    struct Case {
        const char* name;
        api::AttachmentInfo info;
        bool editable;
        bool job;
        Body body;
        bool actions;
        bool takesFiles;
    };
    const Case cases[] = {
        {"job first", attachmentInfo(true), true, true, Body::job, false, false},
        {"attachment", attachmentInfo(true, "https://old/x.png"), true, false, Body::attachment, true, true},
        {"legacy image", attachmentInfo(false, "data:image/png;base64,AAAA"), true, false, Body::legacy, true,
         true},
        {"editable without receipt", attachmentInfo(false, QString()), true, false, Body::add, false, true},
        {"read-only without receipt", attachmentInfo(false), false, false, Body::none, false, false},
        {"read-only with receipt", attachmentInfo(true), false, false, Body::attachment, false, false},
    };
    for (const Case& c : cases) {
        // The rule alone, then the section that follows it.
        EXPECT_EQ(receiptSectionState(c.info, c.editable, c.job),
                  (ReceiptSectionState{c.body, c.actions, c.takesFiles}))
            << c.name;
        // All cases share one target, so a job parked by an earlier row would otherwise turn every
        // later body into the job card.
        rig_.jobs->drop(kSectionExpense);
        if (c.job) {
            rig_.jobs->park(kSectionExpense, PickedImage{receiptPicture(), "a.jpg"});
        }
        ReceiptSection* section = open(c.info, c.editable);
        EXPECT_EQ(section->objectName(), QStringLiteral("receipt-expense/e1")) << c.name;
        EXPECT_EQ(section->body(), c.body) << c.name;
        // isVisibleTo asks whether the button would show if the section did, so the answer does
        // not depend on the window. The lookup is not checked for null: both buttons have to exist
        // in every state and be hidden, not absent.
        EXPECT_EQ(section->findChild<QWidget*>("receipt-replace")->isVisibleTo(section), c.actions) << c.name;
        EXPECT_EQ(section->findChild<QWidget*>("receipt-remove")->isVisibleTo(section), c.actions) << c.name;
        EXPECT_EQ(section->acceptsDrops(), c.takesFiles) << c.name;
        EXPECT_EQ(section->handlesPaste(), c.takesFiles) << c.name;
        delete section;
    }
}

TEST_F(ReceiptSectionTest, OfflineTheActionsAndThePasteAreDisabled) {
    ReceiptSection* section = open(attachmentInfo(true));
    auto* replace = section->findChild<ui::TapTarget*>("receipt-replace");
    auto* remove = section->findChild<ui::TapTarget*>("receipt-remove");
    ASSERT_TRUE(replace && remove);
    EXPECT_TRUE(replace->effectiveEnabled());
    EXPECT_TRUE(section->pasteRegistration()->entry()->enabled);
    rig_.online.set(false);
    QCoreApplication::processEvents();
    EXPECT_FALSE(replace->effectiveEnabled());
    EXPECT_FALSE(remove->effectiveEnabled());
    // A disabled button explains itself to assistive technology through its description. The text
    // must go away again when the connection returns, which the last check covers.
    EXPECT_EQ(replace->accessibleDescription(), text().commonNeedsInternet());
    EXPECT_EQ(remove->accessibleDescription(), text().commonNeedsInternet());
    // The paste entry stays registered while offline and is only marked disabled, so it is read
    // again through the registration each time.
    EXPECT_FALSE(section->pasteRegistration()->entry()->enabled);
    rig_.online.set(true);
    QCoreApplication::processEvents();
    EXPECT_TRUE(remove->effectiveEnabled());
    EXPECT_TRUE(remove->accessibleDescription().isEmpty());
}

TEST_F(ReceiptSectionTest, Drops) {
    const QByteArray png = receiptPicture(120, 160, "PNG");
    // The rows separate three refusals from one success. A PDF is readable but is not taken here,
    // an image can fail while being read, and a text file ahead of an image is passed over in
    // favour of the image. The toast kind in the last row is not checked, because an upload is
    // expected there.
    struct Case {
        const char* name;
        bool online;
        QList<DroppedFile> files;
        QString toast;  // empty: an upload starts
        ui::ToastKind kind;
    };
    const Case cases[] = {
        {"offline",
         false,
         {droppedFile("photo.png", png)},
         text().commonNeedsInternet(),
         ui::ToastKind::info},
        {"a PDF",
         true,
         {droppedFile("invoice.pdf", QByteArray("%PDF-1.4"))},
         text().errorsGeneric(),
         ui::ToastKind::error},
        {"unreadable image",
         true,
         {droppedFile("photo.png", std::nullopt)},
         text().errorsGeneric(),
         ui::ToastKind::error},
        {"text, then PNG",
         true,
         {droppedFile("notes.txt", QByteArray("hi")), droppedFile("photo.png", png)},
         QString(),
         ui::ToastKind::info},
    };
    for (const Case& c : cases) {
        // Toast, uploads and job survive from one case to the next because they live in the
        // fixture. Left in place, an old toast would satisfy toastText, and an old job would make
        // the new section refuse drops.
        toasts_->dismiss();
        rig_.uploader->uploads.clear();
        rig_.jobs->drop(kSectionExpense);
        rig_.online.set(c.online);
        ReceiptSection* section = open(attachmentInfo(false));
        // Called directly, without drag events; the test of the create row below sends real ones.
        section->dropped(c.files);
        if (c.toast.isEmpty()) {
            ASSERT_TRUE(test::waitUntil([&] { return !rig_.uploader->uploads.isEmpty(); })) << c.name;
            EXPECT_EQ(rig_.uploader->uploads.first(), (PickedImage{png, "photo.png"})) << c.name;
        } else {
            EXPECT_EQ(toastText(), c.toast) << c.name;
            EXPECT_EQ(toasts_->current()->kind, c.kind) << c.name;
            EXPECT_TRUE(rig_.uploader->uploads.isEmpty()) << c.name;
            EXPECT_FALSE(rig_.jobs->of(kSectionExpense).has_value()) << c.name;
        }
        delete section;
    }
}

TEST_F(ReceiptSectionTest, AFailedUploadShowsTheCardWithRetryAndCancel) {
    rig_.uploader->fail = true;
    rig_.picker->next = PickedImage{receiptPicture(), "scan.jpg"};
    ReceiptSection* section = open(attachmentInfo(false));
    section->addOrReplace();
    // This wait also orders the test: once the toast is there the upload has failed, so the body
    // can be checked without waiting again.
    EXPECT_EQ(toastText(), text().txdetailUploadFailed());
    ASSERT_EQ(section->body(), Body::job);
    EXPECT_EQ(section->bodyWidget()->objectName(), QStringLiteral("receipt-failed"));
    EXPECT_FALSE(section->acceptsDrops());
    EXPECT_FALSE(section->handlesPaste());

    // Retry uploads the kept image again without picking.
    rig_.uploader->fail = false;
    auto* card = qobject_cast<ReceiptJobCard*>(section->bodyWidget());
    ASSERT_NE(card, nullptr);
    card->retryButton()->activate();
    // A finished upload removes its job, so the missing job is the sign of success. The section
    // then falls back to the add body, because it was opened with an entry that has no file and
    // nobody has handed it a newer one.
    ASSERT_TRUE(test::waitUntil([&] { return !rig_.jobs->of(kSectionExpense).has_value(); }));
    // One failed attempt and one retry. The picker still holds the same image, so the count and
    // the name show what was sent, and the card, not the picker, triggered the second upload.
    EXPECT_EQ(rig_.uploader->uploads.size(), 2);
    EXPECT_EQ(rig_.uploader->uploads.last().name, QStringLiteral("scan.jpg"));
    EXPECT_EQ(section->body(), Body::add);

    // Cancel removes a failed job.
    rig_.jobs->park(kSectionExpense, PickedImage{receiptPicture(), "late.jpg"});
    qobject_cast<ReceiptJobCard*>(section->bodyWidget())->cancelButton()->activate();
    EXPECT_FALSE(rig_.jobs->of(kSectionExpense).has_value());
    EXPECT_EQ(section->body(), Body::add);
}

TEST_F(ReceiptSectionTest, PickerFailuresAreToldAndPasteWithoutImageDoesNothing) {
    rig_.picker->deny = true;
    ReceiptSection* section = open(attachmentInfo(false));
    section->addOrReplace();
    EXPECT_EQ(toastText(), text().txdetailAccessDenied());
    toasts_->dismiss();
    // The scripted clipboard is still empty here. Events are run before checking so that a toast
    // or upload started by mistake would have had a chance to show up.
    section->paste();
    QCoreApplication::processEvents();
    EXPECT_FALSE(toasts_->current().has_value());
    EXPECT_TRUE(rig_.uploader->uploads.isEmpty());
    rig_.clipboard->image = PickedImage{receiptPicture(), "pasted.png"};
    QCoreApplication::processEvents();
    // The desktop command reaches the section's paste.
    EXPECT_TRUE(commands_.run(ui::ScreenCommand::pasteImage));
    ASSERT_TRUE(test::waitUntil([&] { return !rig_.uploader->uploads.isEmpty(); }));
    EXPECT_EQ(rig_.uploader->uploads.first().name, QStringLiteral("pasted.png"));
}

TEST_F(ReceiptSectionTest, RemovalConfirmedCancelledAndFailed) {
    struct Case {
        const char* name;
        bool confirm;
        std::exception_ptr failure;
        QString toast;
        int writes;
    };
    // In the offline row the rig's `online` stays true and the write itself reports the lost
    // connection. That makes it a different path from the disabled buttons: the removal is tried,
    // counted as a write and then answered with its own message.
    const Case cases[] = {
        {"cancelled", false, nullptr, QString(), 0},
        {"confirmed", true, nullptr, QString(), 1},
        {"failed", true, std::make_exception_ptr(api::ApiError("generic", 500)), text().commonDeleteFailed(),
         1},
        {"offline", true, std::make_exception_ptr(api::OfflineError()), text().commonNeedsInternet(), 1},
    };
    for (const Case& c : cases) {
        toasts_->dismiss();
        rig_.writes.clear();
        rig_.writeFailure = c.failure;
        ReceiptSection* section = open(attachmentInfo(false, "https://old.example/r.png"));
        section->remove();
        ui::ConfirmDialog* dialog = confirmDialog();
        ASSERT_NE(dialog, nullptr) << c.name;
        dialog->answer(c.confirm);
        // With zero writes expected this is true at once, so it proves nothing for the cancelled
        // case. Running the events afterwards gives an unwanted write the chance to appear before
        // it is counted.
        test::waitUntil([&] { return rig_.writes.size() == c.writes; });
        QCoreApplication::processEvents();
        EXPECT_EQ(rig_.writes.size(), c.writes) << c.name;
        if (c.writes > 0) {
            EXPECT_EQ(rig_.writes.first(), (QPair<QString, bool>{"expense/e1", false})) << c.name;
        }
        if (c.toast.isEmpty()) {
            EXPECT_FALSE(toasts_->current().has_value()) << c.name;
        } else {
            EXPECT_EQ(toastText(), c.toast) << c.name;
        }
        delete section;
    }
}

namespace {

// A form that keeps its receipt in `picked` and tells its watchers of every change.
ReceiptRowForm formKeeping(std::shared_ptr<std::shared_ptr<const PickedImage>> picked) {
    // Shared by the two lambdas below, so the list of watchers lives as long as any copy of the
    // form does.
    auto changed = std::make_shared<platform::Listeners<>>();
    ReceiptRowForm form;
    // There are two levels of pointer: the outer one is a box that the test and the form share,
    // the inner one is the receipt, null when there is none. Replacing the inner pointer is thus
    // visible on both sides.
    form.receipt = [picked] { return *picked; };
    // The value is stored before the watchers are told, because a watcher that reads the receipt
    // in its callback has to see the new one.
    form.setReceipt = [picked, changed](std::shared_ptr<const PickedImage> image) {
        *picked = std::move(image);
        changed->notify();
    };
    form.changes = [changed](QObject* context, std::function<void()> onChange) {
        return changed->subscribe(context, std::move(onChange));
    };
    return form;
}

}  // namespace

TEST_F(ReceiptSectionTest, TheCreateRowKeepsThePickedReceiptInTheForm) {
    auto picked = std::make_shared<std::shared_ptr<const PickedImage>>();
    const ReceiptRowForm form = formKeeping(picked);
    rig_.picker->next = PickedImage{receiptPicture(), "lunch.jpg"};
    QWidget* row = buildExpenseReceiptRow(&window_, rig_.services(), form);
    layout_->addWidget(row);
    window_.show();
    QCoreApplication::processEvents();
    auto* add = row->findChild<ui::TapTarget*>("receipt-add-tap");
    ASSERT_NE(add, nullptr);
    add->activate();
    ASSERT_TRUE(test::waitUntil([&] { return row->findChild<QWidget*>("receipt-picked") != nullptr; }));
    EXPECT_EQ((*picked)->name, QStringLiteral("lunch.jpg"));
    row->findChild<ui::TapTarget*>("receipt-picked-remove")->activate();
    QCoreApplication::processEvents();
    EXPECT_EQ(*picked, nullptr);
    // Looked up again instead of reusing `add`, since the row changed its content twice in between
    // and the first button may no longer exist.
    EXPECT_NE(row->findChild<ui::TapTarget*>("receipt-add-tap"), nullptr);
    // Nothing goes up before the expense is saved.
    EXPECT_TRUE(rig_.uploader->uploads.isEmpty());
}

TEST_F(ReceiptSectionTest, AFileDroppedOnTheCreateRowIsPickedIntoTheForm) {
    QTemporaryDir folder;
    // Dropped files arrive as paths, so they must really exist on disk. The QFile closes when the
    // lambda returns, which flushes the bytes before anything reads them.
    const auto file = [&](const QString& name, const QByteArray& bytes) {
        QFile out(folder.filePath(name));
        EXPECT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(bytes);
        return out.fileName();
    };
    const QByteArray png = receiptPicture(120, 160, "PNG");
    const QString photo = file(QStringLiteral("photo.png"), png);
    const QString invoice = file(QStringLiteral("invoice.pdf"), QByteArray("%PDF-1.4"));
    struct Case {
        const char* name;
        bool online;
        bool pickedBefore;
        QStringList paths;
        QString toast;  // empty: the dropped image is the form's receipt
    };
    const Case cases[] = {
        {"an image", true, false, {photo}, QString()},
        {"an image over a picked one", true, true, {photo}, QString()},
        {"a PDF", true, false, {invoice}, text().errorsGeneric()},
        {"offline", false, false, {photo}, text().commonNeedsInternet()},
    };
    for (const Case& c : cases) {
        toasts_->dismiss();
        rig_.online.set(c.online);
        const PickedImage before{receiptPicture(), "lunch.jpg"};
        // A fresh box for each case, filled beforehand when the drop is meant to replace a picked
        // receipt.
        auto picked = std::make_shared<std::shared_ptr<const PickedImage>>(
            c.pickedBefore ? std::make_shared<const PickedImage>(before) : nullptr);
        const ReceiptRowForm form = formKeeping(picked);
        QWidget* row = buildExpenseReceiptRow(&window_, rig_.services(), form);
        layout_->addWidget(row);
        window_.show();
        QCoreApplication::processEvents();
        auto* target = row->findChild<platform::ReceiptDropTarget*>();
        ASSERT_NE(target, nullptr) << c.name;
        EXPECT_EQ(target->hint(), text().txdetailAddReceipt()) << c.name;

        QMimeData data;
        QList<QUrl> urls;
        for (const QString& path : c.paths) {
            urls.append(QUrl::fromLocalFile(path));
        }
        data.setUrls(urls);
        const QPointF at(target->rect().center());
        QDragEnterEvent enter(at.toPoint(), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        // Sent straight to the target, the enter event first as in a real drag. It must be
        // accepted in every case, the PDF and the offline one included: a refusal is explained by
        // a toast after the drop, not by rejecting the drag.
        QApplication::sendEvent(target, &enter);
        EXPECT_TRUE(enter.isAccepted()) << c.name;
        QDropEvent drop(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &drop);

        if (c.toast.isEmpty()) {
            // Waits for the name and not just for a receipt, because in the replacing case the
            // form already holds "lunch.jpg" before the drop.
            ASSERT_TRUE(test::waitUntil([&] { return *picked && (*picked)->name == "photo.png"; })) << c.name;
            EXPECT_EQ((*picked)->bytes, png) << c.name;
            // The card of the dropped picture (a card it replaced may still wait to be deleted).
            const auto shownCard = [&]() -> QWidget* {
                for (QWidget* card : row->findChildren<QWidget*>("receipt-picked")) {
                    if (card->isVisible()) {
                        return card;
                    }
                }
                return nullptr;
            };
            ASSERT_TRUE(test::waitUntil([&] { return shownCard() != nullptr; })) << c.name;
            // The text starts clear of the 56-pixel preview square that sits 12 from the edge.
            QCoreApplication::processEvents();
            // Fetched again after running events, since the card found by the wait could have been
            // replaced meanwhile.
            QWidget* card = shownCard();
            ASSERT_NE(card, nullptr) << c.name;
            const auto* label = card->findChild<ui::TextLabel*>();
            ASSERT_NE(label, nullptr) << c.name;
            // 12 + 56 + 8 = 76: the edge margin, the preview square and a gap of at least 8 pixels
            // before the text.
            EXPECT_GE(label->geometry().left(), 12 + 56 + 8) << c.name;
        } else {
            EXPECT_EQ(toastText(), c.toast) << c.name;
            // A refused drop must leave the form as it was. Both refused cases start without a
            // receipt, so the name expected here is empty.
            EXPECT_EQ(*picked ? (*picked)->name : QString(), c.pickedBefore ? before.name : QString())
                << c.name;
        }
        // Nothing goes up before the expense is saved.
        EXPECT_TRUE(rig_.uploader->uploads.isEmpty()) << c.name;
        delete row;
    }
}

// ---------------------------------------------------------------------------------------------
// Pictures

namespace {

// Never deleted, so the pointers that pages keep into the rig stay valid until the process ends,
// whenever those pages are destroyed. Being shared, it carries its state from one picture to the
// next.
SectionRig& shotRig() {
    static SectionRig* rig = new SectionRig();
    return *rig;
}

// Puts the shared rig back to online, loading and without a job before `setUp` bends it to the
// wanted state, so a picture does not depend on the one rendered before it. `setUp` runs before
// the section is created, which therefore starts out in that state. The page has no parent and
// passes to the caller.
QWidget* sectionPage(api::AttachmentInfo info, bool editable,
                     std::function<void(SectionRig&)> setUp = nullptr,
                     AttachmentTarget target = kSectionExpense) {
    SectionRig& rig = shotRig();
    rig.online.set(true);
    rig.pictures->fail = false;
    rig.jobs->drop(target);
    if (setUp) {
        setUp(rig);
    }
    auto* page = new QWidget();
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(16, 16, 16, 16);
    layout->addWidget(new ReceiptSection(target, std::move(info), editable, rig.services(), page));
    layout->addStretch();
    return page;
}

QWidget* tilesPage() {
    SectionRig& rig = shotRig();
    rig.pictures->fail = false;
    auto* page = new QWidget();
    new ui::AccentScope(ui::SectionAccent::orange(), page);
    auto* grid = new QHBoxLayout(page);
    grid->setContentsMargins(16, 16, 16, 16);
    grid->setSpacing(12);
    const auto card = [](const char* id, std::optional<QString> mime, bool hasFile) {
        return api::ReceiptCard({.id = id,
                                 .merchant = QStringLiteral("Kiosk"),
                                 .note = std::nullopt,
                                 .amountCents = 450,
                                 .currency = "EUR",
                                 .date = "2026-12-01T10:00:00.000Z",
                                 .fileMime = std::move(mime),
                                 .hasFile = hasFile,
                                 .hasThumb = hasFile,
                                 .legacyImageUrl = std::nullopt});
    };
    ReceiptViewServices services = rig.services().views;
    grid->addWidget(new ReceiptThumb(card("img", "image/jpeg", true), services, page), 0, Qt::AlignTop);
    grid->addWidget(new ReceiptThumb(card("pdf", "application/pdf", true), services, page), 0, Qt::AlignTop);
    grid->addWidget(new ReceiptThumb(card("none", std::nullopt, false), services, page), 0, Qt::AlignTop);
    // The failing tile gets a source of its own. Setting `fail` on the rig's pictures would reach
    // the other tiles as well, since that flag is read when a picture is requested. Only the local
    // copy of the services is changed.
    auto failing = std::make_shared<SectionPictures>();
    failing->fail = true;
    services.receiptFiles = [failing] { return std::static_pointer_cast<ReceiptFileSource>(failing); };
    grid->addWidget(new ReceiptThumb(card("failed", "image/jpeg", true), services, page), 0, Qt::AlignTop);
    return page;
}

// Looks no further than the format and the size in the header, so it shows that a sheet was
// written but says nothing about how the widgets look on it.
void expectSheet(const QString& path) {
    EXPECT_FALSE(path.isEmpty());
    // The contact sheet can be larger than a picture may decode to: read its header only.
    QImageReader reader(path);
    EXPECT_TRUE(reader.canRead() && reader.size().isValid()) << path.toStdString();
}

}  // namespace

TEST(ReceiptSectionShots, States) {
    expectSheet(ui::shots::renderMatrix("receipts", "section-with-receipt", [] {
        return sectionPage(attachmentInfo(true, std::nullopt, true), true);
    }));
    expectSheet(ui::shots::renderMatrix("receipts", "section-uploading", [] {
        return sectionPage(attachmentInfo(false), true, [](SectionRig& rig) {
            // Nobody wakes this gate, so the job remains in its uploading state while the page is
            // drawn. Every build of the page makes a new one; an upload from an earlier build goes
            // on waiting on its own copy.
            rig.uploader->hold = std::make_shared<core::Wakeup>();
            // Started without being awaited, as waiting for a held upload would never end.
            core::spawn(rig.jobs->start(kSectionExpense, PickedImage{receiptPicture(), "a.jpg"}));
        });
    }));
    expectSheet(ui::shots::renderMatrix("receipts", "section-failed", [] {
        return sectionPage(attachmentInfo(true), true, [](SectionRig& rig) {
            rig.jobs->park(kSectionExpense, PickedImage{receiptPicture(), "a.jpg"});
        });
    }));
    expectSheet(ui::shots::renderMatrix("receipts", "section-offline-add", [] {
        return sectionPage(attachmentInfo(false), true, [](SectionRig& rig) { rig.online.set(false); });
    }));
    expectSheet(ui::shots::renderMatrix("receipts", "section-no-receipt",
                                        [] { return sectionPage(attachmentInfo(false), false); }));
    expectSheet(ui::shots::renderMatrix("receipts", "section-image-failed", [] {
        return sectionPage(attachmentInfo(true), true, [](SectionRig& rig) { rig.pictures->fail = true; });
    }));
}

TEST(ReceiptSectionShots, FullImage) {
    const auto card = [](bool hasThumb) {
        return api::ReceiptCard({.id = "r1",
                                 .merchant = QStringLiteral("Café Luna"),
                                 .note = std::nullopt,
                                 .amountCents = 1480,
                                 .currency = "EUR",
                                 .date = "2026-12-01T10:00:00.000Z",
                                 .fileMime = QStringLiteral("image/jpeg"),
                                 .hasFile = true,
                                 .hasThumb = hasThumb,
                                 .legacyImageUrl = std::nullopt});
    };
    expectSheet(ui::shots::renderMatrix("receipts", "full-image", [card] {
        // This page is not built by sectionPage, so the flag that an earlier picture may have set
        // has to be cleared here.
        shotRig().pictures->fail = false;
        auto* page = new QWidget();
        auto* layout = new QVBoxLayout(page);
        layout->addWidget(new FullImage(card(true), shotRig().services().views, page));
        layout->addStretch();
        return page;
    }));
    expectSheet(ui::shots::renderMatrix("receipts", "full-image-failed", [card] {
        auto failing = std::make_shared<SectionPictures>();
        failing->fail = true;
        ReceiptViewServices services = shotRig().services().views;
        services.receiptFiles = [failing] { return std::static_pointer_cast<ReceiptFileSource>(failing); };
        auto* page = new QWidget();
        auto* layout = new QVBoxLayout(page);
        layout->addWidget(new FullImage(card(true), services, page));
        layout->addStretch();
        return page;
    }));
}

TEST(ReceiptSectionShots, Tiles) {
    expectSheet(ui::shots::renderMatrix("receipts", "tiles", [] { return tilesPage(); }));
}

TEST_F(ReceiptSectionTest, SourcesAreOfferedInAnActionSheetOnlyWhenThereAreSeveral) {
    using platform::ReceiptSource;
    window_.show();
    // A lone source is returned directly; the following line makes sure no sheet was left behind
    // in the window.
    EXPECT_EQ(test::runTask(chooseReceiptSource(&window_, {ReceiptSource::file})), ReceiptSource::file);
    EXPECT_TRUE(window_.findChildren<ui::AdaptiveSheet*>().isEmpty());

    struct Case {
        const char* name;
        int choose;  // -1: closed without a choice
        std::optional<ReceiptSource> result;
    };
    const Case cases[] = {{"library", 1, ReceiptSource::library}, {"closed", -1, std::nullopt}};
    for (const Case& c : cases) {
        // The outer optional says whether the callback has run, the inner one what it was given.
        // Closing the sheet yields a filled outer value around an empty inner one, which a single
        // optional could not tell apart from no answer yet.
        std::optional<std::optional<ReceiptSource>> chosen;
        // Started without blocking, because the test has to operate the sheet before the task can
        // finish.
        core::runFor(&window_,
                     chooseReceiptSource(
                         &window_, {ReceiptSource::camera, ReceiptSource::library, ReceiptSource::file}),
                     [&chosen](std::optional<ReceiptSource> source) { chosen = source; });
        ui::AdaptiveSheet* sheet = nullptr;
        ASSERT_TRUE(test::waitUntil([&] {
            // The sheet of the previous case may still be closing, and its rows must not be
            // mistaken for the new ones.
            for (auto* s : window_.findChildren<ui::AdaptiveSheet*>()) {
                if (!s->isClosing()) {
                    sheet = s;
                }
            }
            return sheet != nullptr;
        })) << c.name;
        // The rows come in the order the sources were passed, camera, library, file, so `choose`
        // is an index into that list and 1 means the library.
        const auto rows = sheet->findChildren<ui::ActionRow*>();
        ASSERT_EQ(rows.size(), 3) << c.name;
        EXPECT_EQ(rows[0]->action().label, text().txdetailTakePhoto()) << c.name;
        EXPECT_EQ(rows[1]->action().label, text().txdetailChoosePhoto()) << c.name;
        EXPECT_EQ(rows[2]->action().label, text().txdetailChooseFile()) << c.name;
        if (c.choose >= 0) {
            rows[c.choose]->activate();
        } else {
            sheet->closeNow(std::nullopt);
        }
        ASSERT_TRUE(test::waitUntil([&] { return chosen.has_value(); })) << c.name;
        EXPECT_EQ(*chosen, c.result) << c.name;
    }
}

TEST(ReceiptLegacyAddresses, DataAddressesDecodeAndOnlyHttpsGoesOut) {
    struct Case {
        const char* uri;
        std::optional<QByteArray> bytes;
    };
    // The scheme and the base64 marker are matched regardless of case, and without the marker the
    // payload is percent-decoded, so "a%20b" becomes "a b". Characters outside the base64
    // alphabet, a missing comma and another scheme each give no value instead of partial bytes.
    const Case cases[] = {
        {"data:image/png;base64,iVBORw0K", QByteArray::fromBase64("iVBORw0K")},
        {"DATA:text/plain;BASE64,aGk=", QByteArray("hi")},
        {"data:,a%20b", QByteArray("a b")},
        {"data:image/png;base64,***", std::nullopt},
        {"data:image/png;base64", std::nullopt},
        {"https://example.org/r.png", std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(decodeDataUri(QString::fromLatin1(c.uri)), c.bytes) << c.uri;
    }
    // Plain http is refused before any request; so is anything else that is not https.
    for (const char* address :
         {"http://example.org/r.png", "ftp://example.org/r.png", "file:///etc/passwd"}) {
        EXPECT_THROW(test::runTask(fetchWebImage(QUrl(QString::fromLatin1(address)))), std::exception)
            << address;
    }
}

TEST_F(ReceiptSectionTest, LegacyImagesShowInlinePicturesAndFailOtherwise) {
    const QByteArray png = receiptPicture(60, 90, "PNG");
    struct Case {
        const char* name;
        QString url;
        bool shown;
        int fetches;
    };
    // The fetch count tells the two inline failures apart. A payload that cannot be decoded is
    // passed on to the fetcher, giving one fetch, while one that decodes to bytes that are no
    // picture ends there, with none.
    const Case cases[] = {
        {"inline picture", QStringLiteral("data:image/png;base64,") + QString::fromLatin1(png.toBase64()),
         true, 0},
        // A broken payload goes the network road, which fails.
        {"broken inline payload", QStringLiteral("data:image/png;base64,%%%"), false, 1},
        {"web address that fails", QStringLiteral("https://old.example/r.png"), false, 1},
        {"inline bytes that are no picture", QStringLiteral("data:image/png;base64,aGVsbG8="), false, 0},
    };
    for (const Case& c : cases) {
        rig_.fetched.clear();
        auto* image =
            new LegacyReceiptImage(c.url, kAttachmentImageHeight, rig_.services().views.fetchWeb, &window_);
        layout_->addWidget(image);
        window_.show();
        ASSERT_TRUE(test::waitUntil([&] { return image->isSettled(); })) << c.name;
        EXPECT_EQ(image->isUnavailable(), !c.shown) << c.name;
        EXPECT_EQ(image->canvas()->hasPicture(), c.shown) << c.name;
        EXPECT_EQ(rig_.fetched.size(), c.fetches) << c.name;
        if (!c.shown) {
            // A legacy image that fails offers no retry button, whichever way it failed.
            EXPECT_EQ(image->findChild<ui::AppButton*>("receipt-retry"), nullptr) << c.name;
        }
        delete image;
    }
}

TEST(ReceiptPictureCanvas, ThePreviousPictureStaysUntilTheNextIsDecoded) {
    PictureCanvas canvas(PictureCanvas::Fit::contain, kPictureFadeMs);
    canvas.resize(300, 240);
    canvas.setBytes(receiptPicture(90, 120), QStringLiteral("thumb"));
    // Checked without waiting: a picture this small has to be decoded before setBytes returns.
    ASSERT_TRUE(canvas.hasPicture());
    EXPECT_EQ(canvas.picture().size(), QSize(90, 120));

    // A large picture decodes in a worker; the thumbnail shows meanwhile, never an empty frame.
    const QByteArray full = testimages::encoded(testimages::grainyPhoto(1200, 900), "PNG");
    // Guards the test itself. The noise in the picture keeps the PNG from compressing well; were
    // it to shrink below 65536 bytes, it might no longer count as large and the check below would
    // miss the decoding in a worker.
    ASSERT_GT(full.size(), 64 * 1024);
    canvas.setBytes(full, QStringLiteral("full"));
    // Read straight after setBytes, before the test waits for anything, so it still has to be the
    // 90 by 120 thumbnail.
    EXPECT_EQ(canvas.picture().size(), QSize(90, 120));
    ASSERT_TRUE(test::waitUntil([&] { return canvas.picture().size() == QSize(1200, 900); }));

    // Bytes that are no picture leave the shown one alone.
    bool decoded = true;
    canvas.setDecodedListener([&decoded](bool ok) { decoded = ok; });
    canvas.setBytes(QByteArray("not a picture"), QStringLiteral("full"));
    EXPECT_FALSE(decoded);
    EXPECT_EQ(canvas.picture().size(), QSize(1200, 900));
}
