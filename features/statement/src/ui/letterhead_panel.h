#pragma once

// The compact statement settings the preview can open: the letterhead's thumbnail with choose,
// change and remove, and the two margin steppers. The stepper and the thumbnail also serve the
// letterhead screen.

#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

#include "features/statement/public/pdf_settings.h"
#include "features/statement/src/ui/letterhead_actions.h"
#include "platform/providers/subscription.h"
#include "platform/providers/watched.h"

namespace tobrix::core {
class TimerFactory;
}
namespace tobrix::ui {
class AppButton;
class TextLabel;
}  // namespace tobrix::ui

namespace tobrix::statement {

class SavedToastRhythm;

// A control that assistive technology sees as one value with increase and decrease actions.
class SteppedControl {
  public:
    virtual ~SteppedControl() = default;
    virtual QString steppedLabel() const = 0;
    virtual int steppedValue() const = 0;
    virtual int steppedMax() const = 0;
    virtual bool canIncrease() const = 0;
    virtual bool canDecrease() const = 0;
    virtual void increase() = 0;
    virtual void decrease() = 0;
    // "settings.pdfMm" of a value.
    virtual QString millimetres(int value) const = 0;
};

// Makes SteppedControl widgets one element for assistive technology (once per process).
void installSteppedAccessibility();

// A label, a minus button, the value in millimetres and a plus button; one element for assistive
// technology, whose value changes are announced.
class MarginStepper : public QWidget, public SteppedControl {
    Q_OBJECT

  public:
    MarginStepper(std::function<void(int)> onChanged, QWidget* parent = nullptr);
    void setValues(const QString& label, int value, int max, bool enabled);
    int value() const { return value_; }
    bool canDown() const { return enabled_ && value_ > kMinPdfPad; }
    bool canUp() const { return enabled_ && value_ < max_; }
    void stepDown();
    void stepUp();
    // The value the up button gives: two more, at most max.
    int upValue() const;

    QString steppedLabel() const override { return label_; }
    int steppedValue() const override { return value_; }
    int steppedMax() const override { return max_; }
    bool canIncrease() const override { return canUp(); }
    bool canDecrease() const override { return canDown(); }
    void increase() override { stepUp(); }
    void decrease() override { stepDown(); }
    QString millimetres(int value) const override;

    static constexpr int kButtonSize = 44;
    static constexpr int kValueWidth = 64;

  private:
    void apply();

    std::function<void(int)> onChanged_;
    QString label_;
    int value_ = kDefaultPdfPad;
    int max_ = kMaxPdfPad;
    bool enabled_ = true;
    ui::TextLabel* labelText_;
    QWidget* down_;
    ui::TextLabel* valueText_;
    QWidget* up_;
};

// A portrait 46 × 62 frame with the letterhead scaled to cover it, a document icon without one and
// a warning icon when the image cannot be decoded.
class LetterheadThumb : public QWidget {
    Q_OBJECT

  public:
    explicit LetterheadThumb(QWidget* parent = nullptr);
    void setImage(const std::optional<LetterheadImage>& image);
    bool hasPicture() const { return !picture_.isNull(); }
    bool isBroken() const { return broken_; }

    static constexpr int kWidth = 46;
    static constexpr int kHeight = 62;
    static constexpr qreal kRadius = 7;

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    std::optional<LetterheadImage> image_;
    QImage picture_;
    bool broken_ = false;
};

struct LetterheadPanelInputs {
    LetterheadServices services;
    std::shared_ptr<const platform::Watched<PdfSettings>> settings;
    std::shared_ptr<const platform::Watched<bool>> online;
    core::TimerFactory* timers = nullptr;  // the saved-toast rhythm's; the event loop's when null

    static LetterheadPanelInputs from(platform::ProviderContainer& container);
};

class LetterheadPanel : public QWidget {
    Q_OBJECT

  public:
    LetterheadPanel(LetterheadPanelInputs inputs, std::function<void()> onChanged, QWidget* parent = nullptr);
    ~LetterheadPanel() override;

    bool isBusy() const { return busy_; }
    void choose();
    void remove();

  private:
    void apply();
    void saveMargins(int top, int bottom);
    SavedToastRhythm& rhythm();

    LetterheadPanelInputs inputs_;
    std::function<void()> onChanged_;
    bool busy_ = false;
    std::unique_ptr<SavedToastRhythm> rhythm_;
    LetterheadThumb* thumb_;
    ui::TextLabel* title_;
    ui::TextLabel* hint_;
    ui::AppButton* choose_;
    ui::AppButton* remove_;
    ui::TextLabel* formatHint_;
    ui::TextLabel* offline_;
    MarginStepper* top_;
    MarginStepper* bottom_;
    std::vector<platform::Subscription> subscriptions_;
};

}  // namespace tobrix::statement
