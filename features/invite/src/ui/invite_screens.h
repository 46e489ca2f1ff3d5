#pragma once

#include <QCoroTask>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <optional>

#include "api/src/dto/invites_records.h"
#include "features/invite/public/invite.h"
#include "l10n/src/generated/strings.h"
#include "platform/providers/subscription.h"
#include "ui/src/input/input_formatters.h"

class QVBoxLayout;

namespace tobrix::api {
class SessionSource;
}
namespace tobrix::ui {
class AppButton;
class AppTextField;
class SubmitButton;
}  // namespace tobrix::ui

namespace tobrix::invite {

class InvitePreviews;

// What the invitation screen needs; the application binds it to its services and routes.
struct InviteScreenDeps {
    // The preview's outcome now, fetching it again, and its changes (see InvitePreviews).
    std::function<PreviewOutcome(const QString& token)> preview;
    std::function<void(const QString& token)> fetchAgain;
    std::function<platform::Subscription(QObject* context, std::function<void(const QString&)> onChange)>
        previewChanges;
    api::SessionSource* session = nullptr;
    std::function<QCoro::Task<api::AcceptedInvite>(QString token)> accept;
    // Opens the join sheet on the given view; none when joining by code is not offered.
    std::function<void(QWidget* context)> enterCode;
    // Parks the token while the visitor signs in (PendingInvite).
    std::function<QCoro::Task<>(QString token)> parkToken;
    std::function<void()> openLogin;
    std::function<void()> openRegister;
    std::function<void()> openRoot;
    // Replaces the location with where an invitation leads.
    std::function<void(const InviteDestination& destination)> openDestination;
    // The web link of an invitation, for copying.
    std::function<QString(const QString& token)> inviteLink;
};

// The preview functions of `deps` over `previews`, which outlives the screen.
void usePreviews(InviteScreenDeps& deps, InvitePreviews& previews);

// An invitation opened from its link: the preview as a card, accepting it, or the way through
// sign-in for a visitor.
class InviteScreen : public QWidget {
    Q_OBJECT

  public:
    InviteScreen(QString token, InviteScreenDeps deps, QWidget* parent = nullptr);

    const InviteCard& card() const { return card_; }
    bool accepting() const { return accepting_; }
    // The card's button for an action, or null.
    ui::AppButton* button(InviteCard::Action action) const;

  private:
    void refresh();
    void rebuild();
    void run(InviteCard::Action action);
    void accept();
    void asGuest(bool registering);

    QString token_;
    InviteScreenDeps deps_;
    std::optional<l10n::Strings> strings_;
    InviteCard card_;
    bool built_ = false;
    bool accepting_ = false;
    QWidget* slot_;
    QVBoxLayout* slotLayout_;
    QPointer<QWidget> cardWidget_;
    std::vector<std::pair<InviteCard::Action, ui::AppButton*>> buttons_;
    platform::Subscription previewChanges_;
    platform::Subscription sessionChanges_;
};

// A typed code in capitals: the edited text is upper-cased, the selection kept.
ui::TextInputFormatter upperCaseFormatter();

// What the join sheet needs.
struct JoinSheetDeps {
    std::function<QCoro::Task<api::AcceptedInvite>(QString code)> accept;
    // Pushes where the invitation leads (going back returns to where the user was).
    std::function<void(const InviteDestination& destination)> pushDestination;
};

// The body of the join sheet: the code field and the join button.
class JoinBody : public QWidget {
    Q_OBJECT

  public:
    JoinBody(std::function<QCoro::Task<api::AcceptedInvite>(QString)> accept, QWidget* parent = nullptr);

    ui::AppTextField* codeField() const { return code_; }
    ui::SubmitButton* joinButton() const { return join_; }
    const std::optional<QString>& error() const { return error_; }
    bool busy() const { return busy_; }

  Q_SIGNALS:
    void joined(const tobrix::api::AcceptedInvite& accepted);

  private:
    void apply();
    void join();

    std::function<QCoro::Task<api::AcceptedInvite>(QString)> accept_;
    std::optional<l10n::Strings> strings_;
    ui::AppTextField* code_;
    ui::SubmitButton* join_;
    std::optional<QString> error_;  // message key
    bool busy_ = false;
};

// Opens the join sheet on `context`; after a join it shows "joined" and pushes the destination.
// Completes when the sheet has closed.
QCoro::Task<> showJoinSheet(QWidget* context, JoinSheetDeps deps);

}  // namespace tobrix::invite
