#pragma once

// The letterhead screen: an A4 mockup of the statement page with the letterhead behind it, the
// body area and two guides for the top and bottom margins, moved by dragging or with the arrow
// keys; below it choose, change and remove, and the two margin steppers. A letterhead can also be
// pasted or dropped onto the screen.

#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

#include "features/statement/public/pdf_settings.h"
#include "features/statement/src/ui/letterhead_panel.h"
#include "platform/files/picked_file.h"

class QBoxLayout;

namespace tobrix::ui {
class AppButton;
class TextLabel;
class ScreenCommandRegistration;
}  // namespace tobrix::ui

namespace tobrix::statement {

// The mockup's scale: its height in pixels stands for the 297 mm of an A4 page.
struct GuideGeometry {
    double height = 0;

    static constexpr double kPageMm = 297;
    static constexpr double kPageWidthMm = 210;
    static constexpr double kMaxHeight = 620;
    static constexpr double kMinGapPx = 44;
    static constexpr double kSideInsetMm = 14;

    // The mockup's height for the available width: as wide as it may be, at most 620 high.
    static GuideGeometry forWidth(double availableWidth);

    double pxPerMm() const { return height / kPageMm; }
    double width() const { return height / kPageMm * kPageWidthMm; }
    double mmToPx(double mm) const { return mm * pxPerMm(); }
    // The largest margin on one side with `other` mm on the other, keeping the guides 44 px apart.
    int maxTop(int other) const;
    int topFromDrag(int bottom, double px) const;
    int bottomFromDrag(int top, double px) const;
};

class MarginGuide;

// The page, its letterhead, the body area and the two guides.
class LetterheadMockup : public QWidget {
    Q_OBJECT

  public:
    using Pair = std::function<void(int top, int bottom)>;

    LetterheadMockup(Pair onDraft, Pair onDragEnd, Pair onCommit, QWidget* parent = nullptr);
    void setValues(GuideGeometry geometry, const std::optional<LetterheadImage>& background, int padTop,
                   int padBottom, bool enabled);
    const GuideGeometry& geometry() const { return geometry_; }
    MarginGuide* topGuide() const { return top_; }
    MarginGuide* bottomGuide() const { return bottom_; }
    // The body area as assistive technology finds it.
    QWidget* bodyArea() const { return body_; }
    // The page inside the widget (the guides' bands reach above and below it).
    QRectF pageRect() const;
    QRectF bodyRect() const;

    QSize sizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    void begin();
    void dragTop(double dy);
    void dragBottom(double dy);
    void end();
    void place();

    Pair onDraft_;
    Pair onDragEnd_;
    Pair onCommit_;
    GuideGeometry geometry_;
    std::optional<LetterheadImage> background_;
    QImage picture_;
    int padTop_ = kDefaultPdfPad;
    int padBottom_ = kDefaultPdfPad;
    bool enabled_ = true;
    int startTop_ = 0;
    int startBottom_ = 0;
    double offset_ = 0;
    int top_mm_ = 0;
    int bottom_mm_ = 0;
    bool dragging_ = false;
    QWidget* body_;
    MarginGuide* top_;
    MarginGuide* bottom_;
};

// One guide: a 44 px band with the line and a pill holding the value.
class MarginGuide : public QWidget, public SteppedControl {
    Q_OBJECT

  public:
    MarginGuide(int direction, QWidget* parent = nullptr);
    void setValues(const QString& label, int value, int max, bool enabled);
    int value() const { return value_; }

    std::function<void()> onBegin;
    std::function<void(double dy)> onDragBy;
    std::function<void()> onEnd;
    std::function<void(int value)> onStep;

    static constexpr int kBand = 44;

    QString steppedLabel() const override { return label_; }
    int steppedValue() const override { return value_; }
    int steppedMax() const override { return max_; }
    bool canIncrease() const override { return enabled_ && value_ < max_; }
    bool canDecrease() const override { return enabled_ && value_ > kMinPdfPad; }
    void increase() override;
    void decrease() override;
    QString millimetres(int value) const override;

  protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

  private:
    int direction_;
    QString label_;
    int value_ = kDefaultPdfPad;
    int max_ = kMaxPdfPad;
    bool enabled_ = true;
    bool pressed_ = false;
    bool dragging_ = false;
    double lastY_ = 0;
};

struct LetterheadScreenInputs {
    LetterheadPanelInputs panel;  // the services, the settings, the online flag and the timers
    // The clipboard's image, none when it holds none.
    std::function<QCoro::Task<std::optional<platform::PickedImage>>()> clipboardImage;

    static LetterheadScreenInputs from(platform::ProviderContainer& container);
};

class LetterheadScreen : public QWidget {
    Q_OBJECT

  public:
    explicit LetterheadScreen(LetterheadScreenInputs inputs, QWidget* parent = nullptr);
    ~LetterheadScreen() override;

    bool isBusy() const { return busy_; }
    LetterheadMockup* mockup() const { return mockup_; }
    void choose();
    void remove();
    void paste();
    void drop(QList<platform::DroppedFile> files);
    std::pair<int, int> shownMargins() const;

    static constexpr int kMaxWidth = 560;

  protected:
    void resizeEvent(QResizeEvent* event) override;

  private:
    void apply();
    void applyFile(platform::PickedLetterheadFile file);
    void save(int top, int bottom);
    SavedToastRhythm& rhythm();
    void setBusy(bool busy);
    ui::AppButton* makeChoose(bool hasBackground);

    LetterheadScreenInputs inputs_;
    bool busy_ = false;
    std::optional<int> draftTop_;
    std::optional<int> draftBottom_;
    std::unique_ptr<SavedToastRhythm> rhythm_;
    QWidget* column_ = nullptr;
    ui::TextLabel* dragHint_;
    LetterheadMockup* mockup_;
    ui::TextLabel* offline_;
    QBoxLayout* buttons_ = nullptr;
    ui::AppButton* choose_;
    bool chooseHasBackground_ = false;
    ui::AppButton* remove_;
    ui::TextLabel* formatHint_;
    MarginStepper* top_;
    MarginStepper* bottom_;
    ui::ScreenCommandRegistration* pasteCommand_ = nullptr;
    std::vector<platform::Subscription> subscriptions_;
};

}  // namespace tobrix::statement
