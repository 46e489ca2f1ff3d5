/*
 * Exercises the letterhead store on a real temporary folder, looking at the files directly as well
 * as through the store. The text lives in one file, and a write goes through a neighbour with the
 * suffix .tmp that takes its place at the end. A reader therefore sees the old text or the new
 * one, and a leftover neighbour is ignored when reading and cleared away by the next write or
 * removal.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "core/src/util/async.h"
#include "features/statement/public/letterhead_store.h"
#include "testing/run_task.h"

using namespace tobrix;
using namespace tobrix::statement;
using test::runTask;

namespace {

class LetterheadStoreTest : public ::testing::Test {
  protected:
    QString folder() const { return dir_.path() + "/documents"; }
    QString file(const QString& suffix = QString()) const {
        return folder() + "/pdf-letterhead.txt" + suffix;
    }
    // The assertion ends only this helper, not the calling test. The file is flushed and closed
    // when f goes out of scope, before the store looks at it.
    void put(const QString& path, const QByteArray& bytes) {
        QDir().mkpath(folder());
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    // The marker keeps a missing file apart from an empty one.
    static QByteArray contentOf(const QString& path) {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("(missing)");
    }

    QTemporaryDir dir_;
    // Declared after dir_, since the callback reads its path. The folder itself is not created
    // here, so the store has to do that on its first write.
    DirectoryLetterheadStore store_{[this]() -> QCoro::Task<QString> { return core::ready(folder()); }};
};

TEST_F(LetterheadStoreTest, ReadsWhatIsOnDisk) {
    struct Case {
        const char* name;
        std::optional<QByteArray> file;  // none: no file
        std::optional<QByteArray> temp;  // a leftover of a write that did not finish
        std::optional<QString> read;
    };
    const Case cases[] = {
        {"fresh", std::nullopt, std::nullopt, std::nullopt},
        {"written", QByteArray("data:image/png;base64,QQ=="), std::nullopt,
         QStringLiteral("data:image/png;base64,QQ==")},
        {"empty", QByteArray(), std::nullopt, std::nullopt},
        {"stray tmp only", std::nullopt, QByteArray("half"), std::nullopt},
        {"file and stray tmp", QByteArray("old"), QByteArray("half"), QStringLiteral("old")},
        {"utf-8", QString::fromUtf8("Briefkopf ä").toUtf8(), std::nullopt, QString::fromUtf8("Briefkopf ä")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one folder, so both files of the previous case must go first.
        QFile::remove(file());
        QFile::remove(file(".tmp"));
        if (c.file) {
            put(file(), *c.file);
        }
        if (c.temp) {
            put(file(".tmp"), *c.temp);
        }
        // An empty file counts as no letterhead, the same as a missing one.
        EXPECT_EQ(runTask(store_.read()), c.read);
    }
}

TEST_F(LetterheadStoreTest, WriteReplacesTheFileThroughTheTempFileAndDeleteRemovesBoth) {
    // The folder does not exist yet on a fresh installation.
    runTask(store_.write("first"));
    EXPECT_EQ(contentOf(file()), "first");
    EXPECT_FALSE(QFile::exists(file(".tmp")));

    // A stray temp file of an earlier, interrupted write is replaced; no line break is added.
    put(file(".tmp"), "half written and longer than the next text");
    // The leftover is longer than the new text, so a write that failed to truncate it would leave
    // a visible tail.
    runTask(store_.write("second"));
    EXPECT_EQ(contentOf(file()), "second");
    EXPECT_FALSE(QFile::exists(file(".tmp")));
    EXPECT_EQ(runTask(store_.read()), QStringLiteral("second"));

    put(file(".tmp"), "stray");
    runTask(store_.remove());
    EXPECT_FALSE(QFile::exists(file()));
    EXPECT_FALSE(QFile::exists(file(".tmp")));
    EXPECT_EQ(runTask(store_.read()), std::nullopt);
    // Deleting nothing succeeds.
    EXPECT_NO_THROW(runTask(store_.remove()));
}

TEST_F(LetterheadStoreTest, AFailedWriteKeepsTheOldText) {
    runTask(store_.write("kept"));
    // A directory where the temp file should go makes the write fail.
    ASSERT_TRUE(QDir().mkpath(file(".tmp")));
    // The failure must surface as the store's own exception type, and the old file must not have
    // been touched before the temp file was complete.
    EXPECT_THROW(runTask(store_.write("lost")), LetterheadStoreError);
    EXPECT_EQ(runTask(store_.read()), QStringLiteral("kept"));
}

TEST_F(LetterheadStoreTest, AnUnreadableFileReadsAsNone) {
    // A folder in the file's place cannot be read as text.
    ASSERT_TRUE(QDir().mkpath(file()));
    EXPECT_EQ(runTask(store_.read()), std::nullopt);
}

}  // namespace
