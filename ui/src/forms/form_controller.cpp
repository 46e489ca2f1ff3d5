/*
 * Brings a form to its first invalid field and ties its submit button to a shared submit action.
 * Fields add a registration to the form controller; a focus request filters these by their error
 * test, sorts them by height in the window, scrolls to the first and focuses it. The two scopes
 * hand a controller to whatever sits below their host. The button runs each change of action,
 * loading state or reason through apply(), which updates the visible button and then the submit
 * controller's onSubmit, so a click and submit() both end in press().
 */
#include "ui/src/forms/form_controller.h"

#include <QAbstractScrollArea>
#include <QAccessible>
#include <QCoreApplication>
#include <QEvent>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <limits>

#include "core/src/util/async.h"
#include "ui/src/bidi/user_text.h"
#include "ui/src/theme/animation.h"
#include "ui/src/theme/motion.h"
#include "ui/src/theme/scope.h"
#include "ui/src/theme/tokens.h"
#include "ui/src/typography/type_scale.h"

namespace tobrix::ui {

namespace {

// The "ease" curve of the web: cubic-bezier(0.25, 0.1, 0.25, 1).
QEasingCurve easeCurve() {
    QEasingCurve curve(QEasingCurve::BezierSpline);
    curve.addCubicBezierSegment(QPointF(0.25, 0.1), QPointF(0.25, 1.0), QPointF(1.0, 1.0));
    return curve;
}

// Moves one scroll area's vertical position over time; one per area, reused.
class ScrollMotion : public QObject {
  public:
    // The area owns the motion, and the object name set here is what of() searches for. Frame
    // values are fractional, so they are rounded to whole scroll bar steps.
    explicit ScrollMotion(QAbstractScrollArea* area) : QObject(area), area_(area), value_(area->viewport()) {
        setObjectName(name());
        value_.onFrame([this] {
            if (area_) {
                area_->verticalScrollBar()->setValue(static_cast<int>(std::lround(value_.value())));
            }
        });
    }

    // Found by name: the class has no meta-object of its own for a typed lookup.
    static ScrollMotion* of(QAbstractScrollArea* area) {
        // The cast is unchecked, so no other direct child of a scroll area may carry this name.
        auto* found = area->findChild<QObject*>(name(), Qt::FindDirectChildrenOnly);
        return found != nullptr ? static_cast<ScrollMotion*>(found) : new ScrollMotion(area);
    }
    static QString name() { return QStringLiteral("tobrixScrollMotion"); }

    void scrollTo(int target, int ms) {
        // Starts from where the bar stands now, so a scroll that interrupts another, or follows
        // one by hand, does not jump back to an older value.
        value_.jumpTo(area_->verticalScrollBar()->value());
        value_.animateTo(target, ms, easeCurve());
    }

  private:
    QPointer<QAbstractScrollArea> area_;
    AnimatedValue value_;
};

// Brings `element` into view in every scroll area around it, `alignment` of the way down the
// free space of each viewport.
void ensureVisible(QWidget* element, qreal alignment, int ms) {
    // Walks up through all ancestors, so nested scroll areas each move. An area counts only when
    // the element lies inside its viewport, which mapTo() below also requires.
    for (QWidget* w = element->parentWidget(); w != nullptr; w = w->parentWidget()) {
        auto* area = qobject_cast<QAbstractScrollArea*>(w);
        if (area == nullptr || !area->viewport()->isAncestorOf(element)) {
            continue;
        }
        QScrollBar* bar = area->verticalScrollBar();
        // The position in the viewport plus the scrolled distance gives the position in the
        // content, whatever the current scroll.
        const int top = element->mapTo(area->viewport(), QPoint(0, 0)).y() + bar->value();
        const int free = area->viewport()->height() - element->height();
        // With top 900, a viewport 600 high and an element 100 high, free is 500 and an alignment
        // of 0.2 gives 900 - 100 = 800, which leaves the element 100 below the viewport's top. An
        // element taller than the viewport makes free negative and the target falls slightly past
        // its top. The clamp covers fields near either end of the content.
        const int target =
            std::clamp(static_cast<int>(std::lround(top - alignment * free)), bar->minimum(), bar->maximum());
        if (target != bar->value()) {
            ScrollMotion::of(area)->scrollTo(target, TobrixMotion::duration(ms));
        }
    }
}

}  // namespace

AppFormController::AppFormController(QObject* parent) : QObject(parent) {}

void AppFormController::registerField(const std::shared_ptr<Registration>& registration) {
    registrations_.push_back(registration);
}

// Compares pointers, so the caller must pass the same shared registration it registered, not an
// equal copy. An unknown one is ignored.
void AppFormController::unregisterField(const std::shared_ptr<Registration>& registration) {
    registrations_.erase(std::remove(registrations_.begin(), registrations_.end(), registration),
                         registrations_.end());
}

void AppFormController::focusFirstInvalid() {
    // Requests made before the timer fires collapse into one run.
    if (scheduled_) {
        return;
    }
    scheduled_ = true;
    QTimer::singleShot(0, this, [this] {
        // Cleared before the run, so a request made while the field is being focused is scheduled
        // anew instead of dropped.
        scheduled_ = false;
        focusFirstInvalidNow();
    });
}

bool AppFormController::focusFirstInvalidNow() {
    // Errors set in this turn must be laid out before positions are measured.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    // Shares ownership of the registration, so it stays alive if scrolling or focusing causes the
    // field to unregister.
    struct Candidate {
        std::shared_ptr<Registration> registration;
        qreal top;
    };
    std::vector<Candidate> invalid;
    for (const auto& r : registrations_) {
        // The error test runs only once both widgets are known to exist; a registration without a
        // test counts as valid.
        if (r->element.isNull() || r->focusNode.isNull() || !r->isInvalid || !r->isInvalid()) {
            continue;
        }
        QWidget* e = r->element;
        // A field that is not laid out on screen sorts after every one that is.
        const qreal top =
            e->isVisible() ? e->mapTo(e->window(), QPoint(0, 0)).y() : std::numeric_limits<qreal>::infinity();
        invalid.push_back({r, top});
    }
    if (invalid.empty()) {
        return false;
    }
    // Stable, so fields at the same height, and those not on screen, keep their order of
    // registration. Tops of 240, infinity and 80 put the field at 80 first.
    std::stable_sort(invalid.begin(), invalid.end(),
                     [](const Candidate& a, const Candidate& b) { return a.top < b.top; });
    const auto& first = invalid.front().registration;
    ensureVisible(first->element, kScrollAlignment, kScrollMs);
    first->focusNode->setFocus(Qt::OtherFocusReason);
    return true;
}

AppFormScope::AppFormScope(AppFormController* controller, QObject* host)
    : QObject(host), controller_(controller) {}

// Null without a scope above, and also when the scope is there but its controller has been
// destroyed.
AppFormController* AppFormScope::maybeOf(const QObject* place) {
    auto* scope = findScope<AppFormScope>(place);
    return scope != nullptr ? scope->controller() : nullptr;
}

bool FormSubmitController::submit() {
    if (!onSubmit) {
        return false;
    }
    // A copy: the action may hand over a new one while it runs.
    const std::function<void()> action = onSubmit;
    action();
    return true;
}

FormSubmitScope::FormSubmitScope(FormSubmitController* controller, QObject* host)
    : QObject(host), controller_(controller) {}

FormSubmitController* FormSubmitScope::maybeOf(const QObject* place) {
    auto* scope = findScope<FormSubmitScope>(place);
    return scope != nullptr ? scope->controller() : nullptr;
}

SubmitButton::SubmitButton(const QString& label, std::function<void()> onPressed, const Options& options,
                           QWidget* parent)
    : QWidget(parent), onPressed_(std::move(onPressed)), options_(options) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    button_ = new AppButton(label, nullptr,
                            {.variant = options_.variant, .size = AppButtonSize::lg, .expand = true}, this);
    button_->setObjectName(QStringLiteral("submitButton"));
    column->addWidget(button_);
    reason_ = new UserText(QString(), TobrixTypeScale::of(parent).footnote.withSize(13), this);
    reason_->setColorRole(&TokenColors::textSecondary);
    reason_->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
    reason_->setMaxLines(0);
    reason_->setWordWrap(true);
    reason_->setObjectName(QStringLiteral("submitDisabledReason"));
    column->addWidget(reason_);
    // No controller is known yet, so apply() only sets up the widgets; resolveController() then
    // finds one and registers the action.
    apply();
    resolveController();
}

SubmitButton::~SubmitButton() {
    // Takes the action back, so submit() returns false once the button is gone.
    if (registered_ && controller_) {
        controller_->onSubmit = nullptr;
    }
}

void SubmitButton::setLabel(const QString& label) {
    button_->setLabel(label);
}

void SubmitButton::setOnPressed(std::function<void()> onPressed) {
    onPressed_ = std::move(onPressed);
    // At most one of the two kinds of action is set. An empty onPressed therefore disables the
    // button even if a task was set before.
    action_ = nullptr;
    apply();
}

void SubmitButton::setAction(std::function<QCoro::Task<>()> action) {
    action_ = std::move(action);
    // press() tries onPressed_ first, so a leftover one would keep the task from ever running.
    onPressed_ = nullptr;
    apply();
}

void SubmitButton::setLoading(bool loading) {
    // The caller's flag is separate from running_: setLoading(false) during a running task leaves
    // the button busy.
    options_.loading = loading;
    apply();
}

void SubmitButton::setDisabledReason(const QString& reason) {
    options_.disabledReason = reason;
    apply();
}

bool SubmitButton::reasonShown() const {
    // Asks for the hidden flag rather than isVisible(), so the answer also holds while the window
    // itself is not shown.
    return !reason_->isHidden();
}

void SubmitButton::press() {
    if (isBusy()) {
        return;
    }
    if (onPressed_) {
        // Copied because the handler may call setOnPressed() and so replace the function that is
        // running. No member is touched after the call.
        const std::function<void()> pressed = onPressed_;
        pressed();
        return;
    }
    if (!action_) {
        return;
    }
    // Set before action_() is called, so a press that arrives while the task is starting already
    // finds the button busy.
    running_ = true;
    apply();
    // The task is started here, outside any coroutine; the continuation only runs while the
    // button exists.
    QPointer<SubmitButton> self(this);
    // The lambda captures nothing on purpose: parameters are kept in the coroutine's frame, while
    // captures would vanish with this local closure when press() returns.
    auto finish = [](QPointer<SubmitButton> button, QCoro::Task<> task) -> QCoro::Task<> {
        std::exception_ptr error;
        try {
            co_await std::move(task);
        } catch (...) {
            error = std::current_exception();
        }
        if (button) {
            button->running_ = false;
            button->apply();
        }
        // The failure is passed on only after the button is idle again, so a failed submit can be
        // retried.
        if (error) {
            std::rethrow_exception(error);
        }
    };
    core::spawn(finish(self, action_()), QStringLiteral("SubmitButton"));
}

void SubmitButton::apply() {
    const bool hasAction = static_cast<bool>(onPressed_) || static_cast<bool>(action_);
    button_->setLoading(isBusy());
    // Goes through press() rather than straight to the handler, so the busy check applies to each
    // click. Null leaves the button without an action.
    button_->setOnPressed(hasAction ? std::function<void()>([this] { press(); }) : nullptr);
    const bool showReason = !hasAction && !isBusy() && !options_.disabledReason.isEmpty();
    // Read before the visibility changes: the alert is raised only when the reason goes from
    // hidden to shown, not on each apply() while it stays on screen.
    const bool wasShown = !reason_->isHidden();
    reason_->setUserText(options_.disabledReason);
    reason_->setVisible(showReason);
    if (showReason && !wasShown) {
        QAccessibleEvent shown(reason_, QAccessible::Alert);
        QAccessible::updateAccessibility(&shown);
    }
    registerAction();
}

void SubmitButton::registerAction() {
    if (!controller_) {
        registered_ = false;
        return;
    }
    // Unlike in apply(), busy counts as no action here, so submit() returns false while a task
    // runs.
    const bool hasAction = (static_cast<bool>(onPressed_) || static_cast<bool>(action_)) && !isBusy();
    // The controller can outlive the button, and submit() runs a copy of this function, so it
    // holds the button weakly.
    controller_->onSubmit = hasAction ? std::function<void()>([self = QPointer<SubmitButton>(this)] {
        if (self) {
            self->press();
        }
    })
                                      : nullptr;
    registered_ = true;
}

void SubmitButton::resolveController() {
    FormSubmitController* found = FormSubmitScope::maybeOf(this);
    // After a move to another sheet the old controller must lose the action first, or Enter there
    // would still press this button.
    if (found != controller_) {
        if (controller_ && registered_) {
            controller_->onSubmit = nullptr;
        }
        registered_ = false;
        controller_ = found;
    }
    registerAction();
}

bool SubmitButton::event(QEvent* event) {
    // A parent change is reported only to the widget that was moved itself. Looking again on show
    // also catches a scope that was added, or an ancestor that was moved, after construction.
    if (event->type() == QEvent::ParentChange || event->type() == QEvent::Show) {
        resolveController();
    }
    return QWidget::event(event);
}

}  // namespace tobrix::ui
