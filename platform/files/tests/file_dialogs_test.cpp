/*
 * Checks the file pickers with a scripted answer in place of a dialog, then drives real
 * QFileDialog windows. ScriptedAsk hands a picker the path to use and records the filters it was
 * given. The dialog tests start a task, wait for the window to show up among the application's
 * top-level widgets, act on it and wait for the answer to land in a Choice. The lookup takes the
 * first visible file dialog, so only one may be open at a time.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QTemporaryDir>

#include "platform/files/file_pickers.h"
#include "testing/run_task.h"

using namespace tobrix;
using platform::FileTypeFilter;

namespace {

// Creates the file or overwrites an older one. The QFile closes when the function returns, so the
// bytes are on disk before the path is used.
QString writeFile(const QTemporaryDir& dir, const QString& name, const QByteArray& bytes) {
    const QString path = dir.filePath(name);
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    return path;
}

// Answers the open-file question from a script and notes the filters it was shown.
struct ScriptedAsk {
    // Read when the question is asked, not when function() is called, so a test can change it
    // between picks; no value plays a cancelled dialog.
    std::optional<QString> answer;
    QList<FileTypeFilter> filters;

    platform::AskOpenFile function() {
        // The function captures this, so the ScriptedAsk must outlive the picker that holds it;
        // the tests declare it first.
        return [this](FileTypeFilter filter) -> QCoro::Task<std::optional<QString>> {
            filters.append(filter);
            co_return std::optional<QString>(answer);  // a copy: g++ 12 moves a captured value out
        };
    }
};

TEST(FileFiltersTest, EachPickerShowsItsTypes) {
    EXPECT_EQ(platform::nameFilterOf(platform::receiptImageFilter()),
              "images (*.jpg *.jpeg *.png *.webp *.gif *.bmp)");
    EXPECT_EQ(platform::nameFilterOf(platform::receiptPdfFilter()), "PDF (*.pdf)");
    EXPECT_EQ(platform::nameFilterOf(platform::letterheadFilter()),
              "letterhead (*.svg *.png *.jpg *.jpeg *.webp *.heic *.heif *.gif *.bmp *.pdf)");
}

TEST(ReceiptPickerTest, TheChosenFileIsReadWholeWithItsName) {
    QTemporaryDir dir;
    ScriptedAsk ask;
    platform::DeviceReceiptPicker picker(ask.function());
    EXPECT_EQ(picker.sources(), QList<platform::ReceiptSource>{platform::ReceiptSource::file});

    ask.answer = writeFile(dir, "Scan 1.PNG", "png bytes");
    // Only the file source is offered, yet camera and library also end in the same file question
    // and give the same result.
    for (const auto source :
         {platform::ReceiptSource::camera, platform::ReceiptSource::library, platform::ReceiptSource::file}) {
        EXPECT_EQ(test::runTask(picker.pick(source)), (platform::PickedImage{"png bytes", "Scan 1.PNG"}));
    }
    ask.answer = writeFile(dir, "bill.pdf", "%PDF-1.7");
    EXPECT_EQ(test::runTask(picker.pickPdf()), (platform::PickedPdf{"%PDF-1.7", "bill.pdf"}));
    // Three image picks and one PDF pick so far, in that order. This has to come before the
    // cancelled picks, which add filters of their own.
    EXPECT_EQ(ask.filters,
              (QList<FileTypeFilter>{platform::receiptImageFilter(), platform::receiptImageFilter(),
                                     platform::receiptImageFilter(), platform::receiptPdfFilter()}));

    // Cancelling gives no value, while a chosen file that cannot be read throws.
    ask.answer = std::nullopt;
    EXPECT_EQ(test::runTask(picker.pick(platform::ReceiptSource::file)), std::nullopt);
    EXPECT_EQ(test::runTask(picker.pickPdf()), std::nullopt);

    ask.answer = dir.filePath("gone.png");
    EXPECT_THROW(test::runTask(picker.pick(platform::ReceiptSource::file)), platform::FileUnreadable);
    QFile big(dir.filePath("huge.pdf"));
    ASSERT_TRUE(big.open(QIODevice::WriteOnly));
    // resize sets the length without writing content, which makes a file one byte over the limit
    // cheap to create.
    ASSERT_TRUE(big.resize(platform::kMaxPickedFileBytes + 1));
    big.close();
    ask.answer = big.fileName();
    EXPECT_THROW(test::runTask(picker.pickPdf()), platform::FileUnreadable);
}

TEST(LetterheadPickerTest, TheChosenFileIsDescribedAndReadOnlyWhenAsked) {
    QTemporaryDir dir;
    ScriptedAsk ask;
    platform::DeviceLetterheadPicker picker(ask.function());
    EXPECT_EQ(picker.sources(), QList<platform::LetterheadOrigin>{platform::LetterheadOrigin::file});

    struct Case {
        QString name;
        QByteArray bytes;
        std::optional<QString> mimeType;
    };
    const std::vector<Case> cases = {
        {"head.pdf", "%PDF-1.7\n", "application/pdf"},
        {"head.png", QByteArray("\x89PNG\r\n\x1a\n", 8), "image/png"},
        {"IMG_2.HEIC",
         QByteArray("\0\0\0\x18"
                    "ftypheic",
                    12),
         "image/hei"},  // the letterhead step looks for "hei"
        {"letterhead", QByteArray("\x01\x02\x03\x04\x05", 5), std::nullopt},
    };
    for (const Case& c : cases) {
        ask.answer = writeFile(dir, c.name, c.bytes);
        const auto file = test::runTask(picker.pick(platform::LetterheadOrigin::file));
        ASSERT_TRUE(file.has_value()) << c.name.toStdString();
        EXPECT_EQ(file->name, c.name);
        // The expected type is a prefix, so "image/hei" accepts both image/heic and image/heif. A
        // missing type becomes "none" on both sides, so a type found for the unknown bytes fails
        // the test.
        EXPECT_TRUE(file->mimeType.value_or("none").startsWith(c.mimeType.value_or("none")))
            << c.name.toStdString() << ": " << file->mimeType.value_or("none").toStdString();
        EXPECT_EQ(file->length, c.bytes.size());
        // Not read at the pick: the reader sees the file as it is when asked.
        writeFile(dir, c.name, c.bytes + "more");
        // For head.png the pick reports 8 bytes and the rewritten file has 12; read must return
        // all 12.
        EXPECT_EQ(test::runTask(file->read()), c.bytes + "more");
    }
    EXPECT_EQ(ask.filters.first(), platform::letterheadFilter());
    ask.answer = std::nullopt;
    EXPECT_FALSE(test::runTask(picker.pick(platform::LetterheadOrigin::file)).has_value());
}

// The file dialog shown as a window, if any.
QFileDialog* shownDialog() {
    // topLevelWidgets also lists hidden windows, so without the visibility check a dialog that was
    // closed but not yet deleted would be found.
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (auto* dialog = qobject_cast<QFileDialog*>(widget); dialog && dialog->isVisible()) {
            return dialog;
        }
    }
    return nullptr;
}

// The file dialog once it has appeared.
QFileDialog* openDialog() {
    // The result of the wait is not needed: if no dialog appears, the second lookup returns null
    // and the caller's assertion stops the test.
    test::waitUntil([] { return shownDialog() != nullptr; });
    return shownDialog();
}

// A test that opens several dialogs in turn needs this between them, or the next lookup could find
// the old window.
bool dialogGone() {
    return test::waitUntil([] { return shownDialog() == nullptr; });
}

using Choice = std::optional<std::optional<QString>>;

// Keeps the answer of a dialog task once it is there.
QCoro::Task<> collect(Choice* outcome, QCoro::Task<std::optional<QString>> asking) {
    *outcome = co_await std::move(asking);
}

TEST(SystemFileDialogTest, TheOpenDialogShowsTheFilterAndReturnsTheChoice) {
    QTemporaryDir dir;
    const QString chosen = writeFile(dir, "receipt.png", "png");
    for (const bool accept : {true, false}) {
        // The outer optional is empty until the dialog has answered; the inner one is empty when
        // it was cancelled. collect writes here through a pointer, so the variable must outlive
        // the task.
        Choice outcome;
        auto waiting = collect(&outcome, platform::askOpenFileWithDialog(platform::receiptImageFilter()));
        QFileDialog* dialog = openDialog();
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(dialog->nameFilters(), QStringList{"images (*.jpg *.jpeg *.png *.webp *.gif *.bmp)"});
        EXPECT_EQ(dialog->fileMode(), QFileDialog::ExistingFile);
        EXPECT_EQ(dialog->acceptMode(), QFileDialog::AcceptOpen);
        if (accept) {
            dialog->setDirectory(dir.path());
            dialog->selectFile(chosen);
            // accept is protected in QFileDialog but public in QDialog; the call through the base
            // class still reaches the file dialog's own override.
            static_cast<QDialog*>(dialog)->accept();
        } else {
            dialog->reject();
        }
        ASSERT_TRUE(test::waitUntil([&] { return outcome.has_value(); }));
        EXPECT_EQ(*outcome, accept ? std::optional<QString>(chosen) : std::nullopt);
        EXPECT_TRUE(dialogGone());
    }
}

TEST(SystemFileDialogTest, TheSaveDialogProposesTheNameInItsFolder) {
    QTemporaryDir dir;
    Choice outcome;
    auto waiting = collect(&outcome, platform::askSaveFileWithDialog(dir.filePath("receipt 7.pdf")));
    QFileDialog* dialog = openDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->acceptMode(), QFileDialog::AcceptSave);
    // Canonical paths resolve links, so a temporary folder reached through a link still compares
    // equal.
    EXPECT_EQ(QDir(dialog->directory()).canonicalPath(), QDir(dir.path()).canonicalPath());
    EXPECT_EQ(dialog->nameFilters(), QStringList{"PDF (*.pdf)"});
    // Accepted untouched, so the name in the outcome can only be the proposed one.
    static_cast<QDialog*>(dialog)->accept();
    ASSERT_TRUE(test::waitUntil([&] { return outcome.has_value(); }));
    ASSERT_TRUE(outcome->has_value());
    EXPECT_EQ(QFileInfo(**outcome).fileName(), "receipt 7.pdf");
}

// A proposed folder that does not exist (no documents folder yet) opens the nearest one above it,
// never the process's working folder.
TEST(SystemFileDialogTest, TheSaveDialogOpensTheNearestExistingFolder) {
    QTemporaryDir dir;
    Choice outcome;
    auto waiting =
        collect(&outcome, platform::askSaveFileWithDialog(dir.filePath("Documents/Tobrix/Statement.pdf")));
    QFileDialog* dialog = openDialog();
    ASSERT_NE(dialog, nullptr);
    // Neither Documents nor Documents/Tobrix exists, so the nearest folder is the temporary one
    // itself.
    EXPECT_EQ(QDir(dialog->directory()).canonicalPath(), QDir(dir.path()).canonicalPath());
    EXPECT_NE(QDir(dialog->directory()).canonicalPath(), QDir::current().canonicalPath());
    dialog->reject();
    ASSERT_TRUE(test::waitUntil([&] { return outcome.has_value(); }));
    EXPECT_EQ(*outcome, std::nullopt);
}

TEST(SystemFileDialogTest, ADialogDeletedWithItsWindowCountsAsCancelled) {
    Choice outcome;
    auto waiting = collect(&outcome, platform::askOpenFileWithDialog(platform::receiptPdfFilter()));
    QFileDialog* dialog = openDialog();
    ASSERT_NE(dialog, nullptr);
    delete dialog;
    // There is no wait here: the answer must already be set when the delete returns.
    ASSERT_TRUE(outcome.has_value());
    EXPECT_EQ(*outcome, std::nullopt);
}

}  // namespace
