#pragma once

#include <QCoroTask>
#include <QPointer>
#include <QString>
#include <any>
#include <functional>
#include <optional>

#include "ui/src/overlays/modal_layer.h"
#include "ui/src/overlays/sheet_physics.h"

class QScrollArea;
class QVBoxLayout;

class QWheelEvent;

namespace tobrix::ui {

class FormSubmitController;
class TapTarget;
class UserText;

// Builds a sheet's content (or footer) as a child of `parent`, so it finds the sheet's scopes while
// it is made.
using SheetBuilder = std::function<QWidget*(QWidget* parent)>;

struct SheetOptions {
    QString title;
    SheetBuilder footer;  // pinned below the scrolling content (the submit button)
    SheetSize size = SheetSize::content;
    // Asked when the user tries to close: true asks before the input is thrown away.
    std::function<bool()> isDirty;
    std::function<void()> onDiscarded;
    QString semanticLabel;  // default: the title
};

// A modal form, picker or menu: a bottom sheet in windows narrower than 600 px (dragged down to
// close), a centred dialog card in wider ones. Escape, a tap on the dimmed area, a drag and the
// close button all ask to close; with unsaved input the user is asked first. Content finds the
// sheet (to close it with a result) through AdaptiveSheetScope and presses its submit button with
// Enter through the FormSubmitScope it carries.
class AdaptiveSheet : public ModalLayer {
    Q_OBJECT

  public:
    AdaptiveSheet(QWidget* context, const SheetBuilder& builder, SheetOptions options);
    void place() override;

    bool isDialog() const { return dialog_; }
    QWidget* surface() const { return surface_; }
    QWidget* content() const { return content_; }
    QWidget* footer() const { return footer_; }
    TapTarget* closeButton() const { return close_; }
    FormSubmitController* submitController() const { return submit_; }
    const SheetRests& rests() const { return rests_; }
    // The drag position: a content sheet's downward offset, a detents sheet's height.
    double position() const { return pos_.value(); }
    bool isConfirming() const { return confirming_; }

    // The close request: asks first when the content is dirty. True when the sheet closed.
    QCoro::Task<bool> requestClose();
    // Closes at once with `value` (no question), unless another popup lies above this one.
    void closeNow(std::optional<std::any> value);

    // Puts the focus in the first text field, unless something inside already has it.
    void focusFirstField();

    // Drag steps, as the pointer gives them (also used by tests).
    void dragBy(qreal delta);
    void dragEnd(qreal velocity);

  protected:
    void backRequested() override;
    QRect surfaceRect() const override;
    void transitionChanged() override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void applyMode();
    void retranslate();
    int naturalHeight(int width) const;
    void animatePosTo(qreal target);
    void snapBack();
    // A touchpad drag that pulls the content down past its top moves the sheet instead.
    bool handOverscroll(const QWheelEvent& wheel);

    SheetOptions options_;
    bool dialog_ = false;
    QWidget* surface_ = nullptr;
    QWidget* grabber_ = nullptr;
    QWidget* header_ = nullptr;
    UserText* title_ = nullptr;
    TapTarget* close_ = nullptr;
    QScrollArea* scroll_ = nullptr;
    QWidget* body_ = nullptr;
    QVBoxLayout* bodyLayout_ = nullptr;
    QWidget* content_ = nullptr;
    QWidget* footer_ = nullptr;
    FormSubmitController* submit_ = nullptr;
    AnimatedValue pos_;
    SheetRests rests_;
    bool settled_ = false;
    bool confirming_ = false;
    bool dragging_ = false;
    qreal lastY_ = 0;
    qint64 lastT_ = 0;
    qreal velocity_ = 0;
    bool handingOn_ = false;
};

// The sheet around `place`, for content that closes it with a result.
struct AdaptiveSheetScope {
    static AdaptiveSheet* maybeOf(const QObject* place);
    // Closes the sheet around `place` at once with `value`, without asking; nothing outside a sheet.
    static void closeWith(const QObject* place, std::optional<std::any> value = std::nullopt);
};

// Opens a sheet and returns it; its result() completes when it closes.
AdaptiveSheet* openAdaptiveSheet(QWidget* context, const SheetBuilder& builder, SheetOptions options = {});

namespace detail {
template <typename T>
std::optional<T> overlayValue(const std::optional<std::any>& value) {
    if (!value || !value->has_value()) {
        return std::nullopt;
    }
    if (const T* v = std::any_cast<T>(&*value)) {
        return *v;
    }
    return std::nullopt;
}
}  // namespace detail

// Opens a sheet and waits for it: the value given to closeWith, or none when it was closed any
// other way.
template <typename T>
QCoro::Task<std::optional<T>> showAdaptiveSheet(QWidget* context, SheetBuilder builder,
                                                SheetOptions options = {}) {
    const OverlayResult result = openAdaptiveSheet(context, builder, std::move(options))->result();
    const std::optional<std::any> value = co_await result;
    co_return detail::overlayValue<T>(value);
}

}  // namespace tobrix::ui
