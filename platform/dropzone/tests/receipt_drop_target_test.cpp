/*
 * Drives the drop target with hand-made drag events, since a real drag needs the window system.
 * The helpers write files, wrap their paths as drag data and send enter, leave or drop straight to
 * the widget. The fixture shows a target around a button and records each drop, so tests can
 * compare the hovering state, the overlay and the files handed over. The last test renders the
 * widget and checks a pixel of its border.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QDragEnterEvent>
#include <QFile>
#include <QMimeData>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>

#include "platform/dropzone/receipt_drop_target.h"
#include "testing/run_task.h"
#include "ui/src/theme/tokens.h"
#include "ui/testing/screenshot.h"

using namespace tobrix;
using platform::DroppedFile;
using platform::ReceiptDropTarget;

namespace {

// The file is closed, and its bytes written out, when the local QFile goes out of scope on return.
QString writeFile(const QTemporaryDir& dir, const QString& name, const QByteArray& bytes) {
    const QString path = dir.filePath(name);
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    return path;
}

// The caller owns the result. Drag events do not take their data over, so the tests hold it in a
// unique_ptr that outlives the events.
QMimeData* filesData(const QStringList& paths) {
    auto* data = new QMimeData;
    QList<QUrl> urls;
    for (const QString& path : paths) {
        urls.append(QUrl::fromLocalFile(path));
    }
    data->setUrls(urls);
    return data;
}

// What the platform sends while a drag passes over a widget.
bool dragEnter(QWidget* target, const QMimeData* data) {
    QDragEnterEvent event(target->rect().center(), Qt::CopyAction | Qt::MoveAction, data, Qt::LeftButton,
                          Qt::NoModifier);
    QApplication::sendEvent(target, &event);
    // The target's answer: accepted when it takes the drag, ignored when it does not.
    return event.isAccepted();
}

void dragLeave(QWidget* target) {
    QDragLeaveEvent event;
    QApplication::sendEvent(target, &event);
}

void drop(QWidget* target, const QMimeData* data) {
    QDropEvent event(QPointF(target->rect().center()), Qt::CopyAction | Qt::MoveAction, data, Qt::LeftButton,
                     Qt::NoModifier);
    QApplication::sendEvent(target, &event);
}

class ReceiptDropTargetTest : public ::testing::Test {
  protected:
    void SetUp() override {
        auto* content = new QWidget;
        auto* layout = new QVBoxLayout(content);
        button_ = new QPushButton(QStringLiteral("Choose"), content);
        layout->addWidget(button_);
        target_ = std::make_unique<ReceiptDropTarget>(
            [this](QList<DroppedFile> files) { drops_.append(files); }, content, QStringLiteral("Drop here"));
        target_->resize(400, 300);
        // The overlay counts as visible only when its parent is shown too, so the visibility
        // checks depend on this.
        target_->show();
    }

    // Found by object name because the overlay's class is private to the target; null when there
    // is none.
    QWidget* overlay() const { return target_->findChild<QWidget*>(QStringLiteral("receiptDropOverlay")); }

    // GoogleTest makes a new fixture for each test, so the folder starts empty and is removed with
    // its files afterwards.
    QTemporaryDir dir_;
    QPushButton* button_ = nullptr;
    std::unique_ptr<ReceiptDropTarget> target_;
    // One inner list per call of the callback, so a drop of three files counts as one entry.
    QList<QList<DroppedFile>> drops_;
};

TEST_F(ReceiptDropTargetTest, AHoveringDragShowsTheHintUntilItLeaves) {
    const std::unique_ptr<QMimeData> files(filesData({writeFile(dir_, "a.png", "png")}));
    EXPECT_FALSE(target_->isHovering());
    EXPECT_TRUE(dragEnter(target_.get(), files.get()));
    EXPECT_TRUE(target_->isHovering());
    ASSERT_NE(overlay(), nullptr);
    EXPECT_TRUE(overlay()->isVisible());
    // The geometry is in the parent's coordinates, so equality means the overlay covers the target
    // from its top left corner.
    EXPECT_EQ(overlay()->geometry(), target_->rect());
    dragLeave(target_.get());
    EXPECT_FALSE(target_->isHovering());
    EXPECT_FALSE(overlay()->isVisible());
    EXPECT_TRUE(drops_.isEmpty());
}

TEST_F(ReceiptDropTargetTest, ADropHandsOverEveryFileInOrder) {
    // Eight bytes of PNG signature and four of "rest" make the 12 given as the length.
    const QByteArray png("\x89PNG\r\n\x1a\nrest", 12);
    const std::unique_ptr<QMimeData> files(
        filesData({writeFile(dir_, "notes.txt", "text"), writeFile(dir_, "scan.PNG", png),
                   writeFile(dir_, "photo.jpg", "jpg")}));
    dragEnter(target_.get(), files.get());
    drop(target_.get(), files.get());
    EXPECT_FALSE(target_->isHovering());
    EXPECT_FALSE(overlay()->isVisible());
    ASSERT_EQ(drops_.size(), 1);
    QStringList names;
    for (const DroppedFile& file : drops_.first()) {
        names.append(file.name);
    }
    EXPECT_EQ(names, (QStringList{"notes.txt", "scan.PNG", "photo.jpg"}));
    // "notes.txt" is passed over, and "scan.PNG" comes before "photo.jpg" in the drop, so it is
    // the first image despite its capital ending.
    const auto image = platform::firstDroppedImage(drops_.first());
    ASSERT_TRUE(image.has_value());
    EXPECT_EQ(image->name, "scan.PNG");
    EXPECT_EQ(test::runTask(image->read()), png);
}

TEST_F(ReceiptDropTargetTest, DragsWithoutFilesAreNotTaken) {
    QMimeData text;
    text.setText("some words");
    EXPECT_FALSE(dragEnter(target_.get(), &text));
    EXPECT_FALSE(target_->isHovering());
    QMimeData remote;
    // The path looks like an image, but the URL is not a local file, so the drag is refused.
    remote.setUrls({QUrl("https://example.com/a.png")});
    EXPECT_FALSE(dragEnter(target_.get(), &remote));
    EXPECT_FALSE(target_->isHovering());
}

TEST_F(ReceiptDropTargetTest, TheChildStaysUsableUnderTheHint) {
    const std::unique_ptr<QMimeData> files(filesData({writeFile(dir_, "a.png", "png")}));
    dragEnter(target_.get(), files.get());
    ASSERT_TRUE(overlay()->isVisible());
    int clicks = 0;
    QObject::connect(button_, &QPushButton::clicked, [&] { ++clicks; });
    const QPoint centre = button_->mapTo(target_.get(), button_->rect().center());
    // childAt skips widgets that are transparent for mouse events, so it finds the button although
    // the overlay lies above it. The click below is sent to the button directly and would not
    // prove this.
    EXPECT_EQ(target_->childAt(centre), button_);
    QTest::mouseClick(button_, Qt::LeftButton);
    EXPECT_EQ(clicks, 1);
}

// A screen-like child with the hint over it, as the user sees it during a drag.
QWidget* hoveringTarget(const QString& hint, const QMimeData* files) {
    auto* content = new QWidget;
    auto* layout = new QVBoxLayout(content);
    layout->addWidget(new QPushButton(QStringLiteral("Choose file"), content));
    layout->addStretch();
    auto* target = new ReceiptDropTarget([](QList<DroppedFile>) {}, content, hint);
    // The drag enters before the widget has its final size; the overlay follows later resizes
    // through resizeEvent. The caller takes over the returned widget, which has no parent.
    dragEnter(target, files);
    return target;
}

TEST_F(ReceiptDropTargetTest, Screenshots) {
    const std::unique_ptr<QMimeData> files(filesData({writeFile(dir_, "a.png", "png")}));
    for (const QString& language : {QStringLiteral("en"), QStringLiteral("ar")}) {
        const QString hint = language == "ar" ? QStringLiteral("أفلت صورة الإيصال هنا")
                                              : QStringLiteral("Drop a receipt image here");
        const QString sheet = ui::shots::renderMatrix(
            "platform", "receipt-drop-target-" + language, [&] { return hoveringTarget(hint, files.get()); },
            ui::shots::standardSizes(), {ui::shots::ShotTheme::light, ui::shots::ShotTheme::dark},
            {language});
        EXPECT_TRUE(QFile::exists(sheet));
    }

    // The accent border is painted at the edge and the fill is faint.
    ui::shots::ShotOptions options;
    const QImage picture = ui::shots::renderImage(hoveringTarget("Drop", files.get()), options);
    const QColor accent = ui::TobrixTokens::light().accent;
    // The border is 2 wide and starts at the edge, so row 1 lies inside it; the middle column
    // stays clear of the rounded corners.
    const QColor edge = picture.pixelColor(picture.width() / 2, 1);
    // Adds up the differences of the three channels, at most 765; staying below 40 leaves room for
    // blending with the background.
    EXPECT_LT(std::abs(edge.red() - accent.red()) + std::abs(edge.green() - accent.green()) +
                  std::abs(edge.blue() - accent.blue()),
              40);
}

}  // namespace
