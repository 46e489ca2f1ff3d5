#pragma once

// Deleting one's own account: the request for a mailed code, the sheet that takes the code, and
// the card of a scheduled deletion with its cancel button. The profile screen hosts them.

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <QWidget>
#include <exception>
#include <functional>
#include <memory>
#include <optional>

#include "platform/providers/provider.h"
#include "platform/providers/watched.h"

namespace tobrix::api {
class AuthUser;
}
namespace tobrix::ui {
class AppButton;
class AppTextField;
class SubmitButton;
class TextLabel;
}  // namespace tobrix::ui

namespace tobrix::deletion {

// The step in which a failure happened.
enum class DeletionStep { request, confirm };
enum class DeletionProblem { offline, noEmail, mailFailed, invalidCode, expiredCode, other };

// Arabic-Indic digits as ASCII, every other character but 0-9 dropped, at most the first six.
QString cleanDeletionCode(const QString& text);
DeletionProblem deletionProblem(const std::exception_ptr& error, DeletionStep step);
// The message key of a problem.
QString deletionMessageKey(DeletionProblem problem);

// The service calls of the deletion and the online flag.
struct DeletionServices {
    // Asks the service to mail a code, in the application's language.
    std::function<QCoro::Task<>()> requestDeletion;
    // Confirms with the code, refreshes the user, then signs out.
    std::function<QCoro::Task<>(QString code)> confirmDeletion;
    // Cancels a scheduled deletion, then refreshes the user.
    std::function<QCoro::Task<>()> cancelDeletion;
    std::shared_ptr<const platform::Watched<bool>> online;  // none: online
    // The application's language tag, for the date of a scheduled deletion.
    std::function<QString()> localeTag;

    // Over the container's API, session and localisation.
    static DeletionServices from(platform::ProviderContainer& container);
};

// The code sheet's form: the field's text, busy and the error key under the field.
class DeletionCodeForm : public QObject {
    Q_OBJECT

  public:
    explicit DeletionCodeForm(QObject* parent = nullptr) : QObject(parent) {}

    const QString& text() const { return text_; }
    bool busy() const { return busy_; }
    const std::optional<QString>& error() const { return error_; }
    // Six digits once cleaned.
    bool ready() const;
    void setText(const QString& text);
    // Sends the cleaned code; true when the account is deleted. A failure sets the error.
    QCoro::Task<bool> confirm(std::function<QCoro::Task<>(QString code)> confirmDeletion);

  Q_SIGNALS:
    void changed();

  private:
    QString text_;
    bool busy_ = false;
    std::optional<QString> error_;
};

// The hint and the danger button "settings.deleteAccount" (online only). The button asks, requests
// the code, and opens the code sheet.
class DeleteAccountBox : public QWidget {
    Q_OBJECT

  public:
    DeleteAccountBox(QString email, DeletionServices services, QWidget* parent = nullptr);
    // The delete button as it stands now (it is rebuilt when the connection comes and goes).
    ui::AppButton* deleteButton() const;
    // The whole flow of the button; completes when it has ended.
    QCoro::Task<> start();

  private:
    QString email_;
    DeletionServices services_;
    QString deleteLabel_;
    ui::TextLabel* hint_;
    QWidget* wrapper_;
};

// Opens the code sheet; completes when it closes.
QCoro::Task<> showDeletionCodeSheet(QWidget* context, DeletionServices services);

// The body of the code sheet: the six-digit field with its error.
class DeletionCodeBody : public QWidget {
    Q_OBJECT

  public:
    DeletionCodeBody(DeletionCodeForm* form, QWidget* parent = nullptr);
    ui::AppTextField* field() const { return field_; }

  private:
    void apply();

    DeletionCodeForm* form_;
    ui::AppTextField* field_;
};

// A scheduled deletion: the date and the cancel button (online only).
class DeletionPendingCard : public QWidget {
    Q_OBJECT

  public:
    DeletionPendingCard(QString date, DeletionServices services, QWidget* parent = nullptr);
    ui::AppButton* cancelButton() const;
    bool busy() const { return busy_; }
    QCoro::Task<> cancel();

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    void rebuild();

    QString date_;
    DeletionServices services_;
    QString cancelLabel_;
    ui::TextLabel* text_;
    QWidget* wrapper_;
    bool busy_ = false;
};

// The part of the profile's danger zone for this user: the pending card with the scheduled date
// in the application's language when the deletion is scheduled, else the delete box.
QWidget* accountDeletionPart(const api::AuthUser& user, DeletionServices services, QWidget* parent);

}  // namespace tobrix::deletion
