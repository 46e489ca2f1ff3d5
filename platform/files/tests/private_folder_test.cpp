/*
 * Checks a folder that keeps files for its user alone, and the opening and saving of receipts
 * built on it. The fixture gives each test a fresh temporary root, and the folder under test lies
 * two levels below it. The receipt tests replace the desktop's opener and the save dialog with
 * lambdas, which record what they were given and return the outcome that the test has set.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryDir>

#include "platform/files/private_folder.h"
#include "platform/files/receipt_files.h"
#include "testing/run_task.h"

using namespace tobrix;
using platform::PrivateFolder;

namespace {

// The mask keeps the nine permission bits and drops the file type, so 0100600 gives 0600. A failed
// stat leaves the zeroed struct, and the result is 0.
int modeOf(const QString& path) {
    struct stat info {};
    EXPECT_EQ(::stat(QFile::encodeName(path).constData(), &info), 0) << path.toStdString();
    return int(info.st_mode & 0777);
}

// A file that cannot be opened reads as empty, so compare the result with non-empty content only.
QByteArray contentOf(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

TEST(SafeFileNameTest, NamesStayInsideTheirFolder) {
    // Each reserved character becomes one underscore, which leaves no separator to climb with.
    // Only the empty name, "." and ".." are replaced whole, since they cannot name a file; "..."
    // can.
    const std::vector<std::pair<QString, QString>> cases = {
        {"receipt: 3/4.pdf", "receipt_ 3_4.pdf"},
        {"a\\b/c:d*e?f\"g<h>i|j.png", "a_b_c_d_e_f_g_h_i_j.png"},
        {"", "file"},
        {".", "file"},
        {"..", "file"},
        {"../../etc/passwd", ".._.._etc_passwd"},
        {"...", "..."},
        {".hidden", ".hidden"},
        {"quittung März.jpg", "quittung März.jpg"},
    };
    for (const auto& [name, safe] : cases) {
        EXPECT_EQ(platform::safeFileName(name), safe) << name.toStdString();
    }
}

class PrivateFolderTest : public ::testing::Test {
  protected:
    // Must stay declared before path_, whose initializer uses it.
    QTemporaryDir root_;
    QString path_ = root_.filePath("cache/private");
};

TEST_F(PrivateFolderTest, FilesAreTheUsersAloneAndReplaceOlderOnes) {
    // A folder left with loose permissions is tightened.
    ASSERT_TRUE(QDir().mkpath(path_));
    // Each hex digit is one of Qt's owner, user, group and other sets, so this is mode 0777.
    ASSERT_TRUE(QFile::setPermissions(path_, QFileDevice::Permissions(0x7777)));
    PrivateFolder folder(path_);
    EXPECT_EQ(modeOf(path_), 0700);

    const QString first = folder.write("receipt: 3/4.pdf", "first version");
    EXPECT_EQ(first, QDir(path_).filePath("receipt_ 3_4.pdf"));
    EXPECT_EQ(modeOf(first), 0600);
    // The new content is shorter than the old, so a tail left from the first version would show.
    const QString second = folder.write("receipt: 3/4.pdf", "second");
    EXPECT_EQ(second, first);
    EXPECT_EQ(contentOf(second), "second");
    EXPECT_EQ(modeOf(second), 0600);
    // Hidden files are listed too, so a temporary file left by the replacement would be seen.
    EXPECT_EQ(QDir(path_).entryList(QDir::Files | QDir::Hidden), QStringList{"receipt_ 3_4.pdf"});
}

TEST_F(PrivateFolderTest, EmptiedOnRequestAndWhenGoneWithoutFollowingLinks) {
    QTemporaryDir outside;
    const QString kept = outside.filePath("kept.txt");
    QFile keptFile(kept);
    ASSERT_TRUE(keptFile.open(QIODevice::WriteOnly));
    keptFile.write("mine");
    keptFile.close();
    {
        PrivateFolder folder(path_);
        folder.write("voice-1.m4a", "take");
        ASSERT_TRUE(QDir(path_).mkpath("nested/deeper"));
        // The link leads to a folder with a file in it: emptying must remove the link itself and
        // not descend through it.
        ASSERT_TRUE(QFile::link(outside.path(), QDir(path_).filePath("link")));
        folder.empty();
        // The System filter makes broken links count as content, and Hidden does so for dot files.
        EXPECT_TRUE(
            QDir(path_).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot));
        EXPECT_EQ(modeOf(path_), 0700);
        EXPECT_TRUE(QFile::exists(kept));

        // Written just before the scope ends, so that only the destructor can remove it.
        folder.write(".hidden", "left at exit");
    }
    EXPECT_TRUE(QDir(path_).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot));
}

TEST_F(PrivateFolderTest, AnUnwritableFolderFailsTheWrite) {
    const QString blocker = root_.filePath("blocked");
    QFile file(blocker);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));  // a file where the folder should be
    file.close();
    // The constructor does not throw here; the failure surfaces at the first write.
    PrivateFolder folder(blocker + "/private");
    EXPECT_THROW(folder.write("a.pdf", "x"), platform::PrivateFileError);
}

TEST_F(PrivateFolderTest, ReceiptFilesOpenFromThePrivateFolder) {
    auto folder = std::make_shared<PrivateFolder>(path_);
    QList<QUrl> opened;
    // Captured by reference, so changing it later changes what the opener reports.
    bool opens = true;
    platform::DeviceReceiptFiles files(folder, [&](const QUrl& url) {
        opened.append(url);
        return opens;
    });
    test::runTask(files.open("%PDF", "application/pdf", "receipt: 3/4.pdf"));
    const QString written = QDir(path_).filePath("receipt_ 3_4.pdf");
    EXPECT_EQ(opened, QList<QUrl>{QUrl::fromLocalFile(written)});
    EXPECT_EQ(contentOf(written), "%PDF");
    EXPECT_EQ(modeOf(written), 0600);

    test::runTask(files.open("\x89PNG", "image/png", ".."));
    EXPECT_EQ(opened.last(), QUrl::fromLocalFile(QDir(path_).filePath("file")));

    opens = false;
    EXPECT_THROW(test::runTask(files.open("x", "image/png", "a.png")), platform::ReceiptFileError);
}

TEST_F(PrivateFolderTest, SavingWritesWhereTheUserChose) {
    QStandardPaths::setTestModeEnabled(true);
    auto folder = std::make_shared<PrivateFolder>(path_);
    QStringList proposed;
    // Holding no value, it plays the cancelled dialog: save then returns false and does not throw.
    std::optional<QString> choice;
    platform::DeviceReceiptFiles files(
        folder, [](const QUrl&) { return true; },
        [&](QString proposedPath) -> QCoro::Task<std::optional<QString>> {
            proposed.append(proposedPath);
            co_return std::optional<QString>(choice);  // a copy: g++ 12 moves a captured value out
        });
    const QString downloads = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);

    EXPECT_FALSE(test::runTask(files.save("bytes", "image/jpeg", "scan 1/2.jpg")));
    EXPECT_EQ(proposed, QStringList{QDir(downloads).filePath("scan 1_2.jpg")});

    // A statement or any other PDF starts among the documents.
    proposed.clear();
    EXPECT_FALSE(test::runTask(files.save("%PDF", "application/pdf", "Statement.pdf")));
    EXPECT_EQ(proposed, QStringList{QDir(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation))
                                        .filePath("Statement.pdf")});

    choice = root_.filePath("chosen.jpg");
    EXPECT_TRUE(test::runTask(files.save("bytes", "image/jpeg", "scan.jpg")));
    EXPECT_EQ(contentOf(*choice), "bytes");

    // The missing folders are not created. The failure throws, which keeps it apart from a
    // cancelled save.
    choice = root_.filePath("no/such/folder/x.jpg");
    EXPECT_THROW(test::runTask(files.save("bytes", "image/jpeg", "x.jpg")), platform::ReceiptFileError);
    // Test mode applies to the whole process, so it is switched back for the tests that follow.
    QStandardPaths::setTestModeEnabled(false);
}

}  // namespace
