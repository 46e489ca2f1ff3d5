#pragma once

// The device copy of the user's letterhead: one text file holding its data URI.

#include <QCoroTask>
#include <QString>
#include <functional>
#include <optional>
#include <stdexcept>

namespace tobrix::statement {

// A letterhead file that could not be written.
struct LetterheadStoreError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Keeps one text; knows nothing of its content.
class LetterheadFileStore {
  public:
    virtual ~LetterheadFileStore() = default;
    // The stored text; none when there is none, it is empty or it cannot be read.
    virtual QCoro::Task<std::optional<QString>> read() = 0;
    // Completes when the text is in place; throws LetterheadStoreError.
    virtual QCoro::Task<> write(QString text) = 0;
    // Completes when neither the file nor a half-written one is left; never fails.
    virtual QCoro::Task<> remove() = 0;
};

// "pdf-letterhead.txt" in a directory. A write goes to "pdf-letterhead.txt.tmp" first, reaches
// the disk, and then replaces the file in one rename, so a reader sees the old text or the new
// one, never a part. File work runs off the UI thread.
class DirectoryLetterheadStore final : public LetterheadFileStore {
  public:
    using Directory = std::function<QCoro::Task<QString>()>;

    explicit DirectoryLetterheadStore(Directory directory) : directory_(std::move(directory)) {}

    static constexpr const char* kFileName = "pdf-letterhead.txt";
    static constexpr const char* kTempSuffix = ".tmp";

    QCoro::Task<std::optional<QString>> read() override;
    QCoro::Task<> write(QString text) override;
    QCoro::Task<> remove() override;

  private:
    Directory directory_;
};

// The application's own data folder, where the letterhead of this device is kept.
QCoro::Task<QString> applicationDocumentsDirectory();

}  // namespace tobrix::statement
