#pragma once

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "ui/src/widgets/buttons.h"

namespace tobrix::ui {

class UserText;

// Validation focus of one form: fields with a focus target register with a test that says whether
// they show an error; after the screen set its errors it asks to focus the first invalid field.
class AppFormController : public QObject {
    Q_OBJECT

  public:
    struct Registration {
        QPointer<QWidget> element;    // what is scrolled into view
        QPointer<QWidget> focusNode;  // what takes the keyboard focus
        std::function<bool()> isInvalid;
    };

    explicit AppFormController(QObject* parent = nullptr);

    void registerField(const std::shared_ptr<Registration>& registration);
    void unregisterField(const std::shared_ptr<Registration>& registration);
    const std::vector<std::shared_ptr<Registration>>& registrations() const { return registrations_; }

    // Runs focusFirstInvalidNow() once after pending layouts (the errors just set have been laid
    // out by then); returns at once.
    void focusFirstInvalid();
    // Scrolls the top-most invalid field into view (a fifth down the viewport, over 180 ms) and
    // focuses it; false when no field is invalid.
    bool focusFirstInvalidNow();

    static constexpr qreal kScrollAlignment = 0.2;
    static constexpr int kScrollMs = 180;

  private:
    std::vector<std::shared_ptr<Registration>> registrations_;
    bool scheduled_ = false;
};

// Carries a form's controller to the fields below its host.
class AppFormScope : public QObject {
    Q_OBJECT

  public:
    AppFormScope(AppFormController* controller, QObject* host);
    AppFormController* controller() const { return controller_; }
    static AppFormController* maybeOf(const QObject* place);

  private:
    QPointer<AppFormController> controller_;
};

// The sheet's submit action, handed over by its SubmitButton; Enter in a field presses it.
class FormSubmitController : public QObject {
    Q_OBJECT

  public:
    explicit FormSubmitController(QObject* parent = nullptr) : QObject(parent) {}
    std::function<void()> onSubmit;
    // False (nothing done) while there is no action: the button is disabled or busy.
    bool submit();
};

class FormSubmitScope : public QObject {
    Q_OBJECT

  public:
    FormSubmitScope(FormSubmitController* controller, QObject* host);
    FormSubmitController* controller() const { return controller_; }
    static FormSubmitController* maybeOf(const QObject* place);

  private:
    QPointer<FormSubmitController> controller_;
};

// The primary button at the foot of a form: large, full width, a spinner while busy and, while
// disabled and not busy, the reason below it. Inside a sheet it hands its action to the sheet's
// FormSubmitController, so Enter in a field presses it — never while it is disabled or busy.
class SubmitButton : public QWidget {
    Q_OBJECT

  public:
    struct Options {
        AppButtonVariant variant = AppButtonVariant::primary;
        bool loading = false;
        QString disabledReason;
    };

    SubmitButton(const QString& label, std::function<void()> onPressed, const Options& options,
                 QWidget* parent = nullptr);
    ~SubmitButton() override;

    void setLabel(const QString& label);
    void setOnPressed(std::function<void()> onPressed);
    // An action that runs as a task: the button is busy until the task ends and ignores presses and
    // Enter meanwhile, so the form is submitted once.
    void setAction(std::function<QCoro::Task<>()> action);
    void setLoading(bool loading);
    void setDisabledReason(const QString& reason);

    AppButton* button() const { return button_; }
    bool isBusy() const { return options_.loading || running_; }
    bool reasonShown() const;
    FormSubmitController* controller() const { return controller_; }

  protected:
    bool event(QEvent* event) override;

  private:
    void press();
    void apply();
    void resolveController();
    void registerAction();

    std::function<void()> onPressed_;
    std::function<QCoro::Task<>()> action_;
    Options options_;
    bool running_ = false;
    AppButton* button_;
    UserText* reason_;
    QPointer<FormSubmitController> controller_;
    bool registered_ = false;
};

}  // namespace tobrix::ui
