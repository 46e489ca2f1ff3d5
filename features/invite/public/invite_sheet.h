#pragma once

#include <QCoroTask>
#include <QList>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <optional>

#include "api/src/dto/friends_records.h"
#include "api/src/dto/invites_records.h"
#include "features/invite/public/invite.h"
#include "l10n/src/generated/strings.h"
#include "platform/providers/provider.h"
#include "platform/providers/subscription.h"

class QVBoxLayout;

namespace tobrix::ui {
class AppButton;
class AppSpinner;
class AppTextField;
class Clickable;
class IconGlyph;
class SubmitButton;
class TapTarget;
class TextLabel;
class ToastController;
}  // namespace tobrix::ui

namespace tobrix::invite {

// What the invite sheet needs of the application.
struct InviteSheetDeps {
    std::function<QCoro::Task<api::CreatedInvite>(api::InviteCreate request)> create;
    CacheEventSink sink;
    std::function<bool()> online;
    std::function<platform::Subscription(QObject* context, std::function<void(bool)> onChange)> onlineChanges;
    std::function<QCoro::Task<>(QString text)> shareText;
    // Told after an invitation was shared or mailed (the notification prompt listens); optional.
    std::function<void()> sharedAction;
    std::function<QString()> languageCode;
};

// The sheet's services from the application's container: the API, the cache-event sink, the
// online monitor, the share service and the current language. The container outlives them.
InviteSheetDeps inviteSheetDeps(platform::ProviderContainer& container);

// The callers' additions, each optional.
struct InviteSheetCallbacks {
    // The people to suggest now, and their changes.
    std::function<QList<api::KnownPerson>()> suggestions;
    std::function<platform::Subscription(QObject* context, std::function<void()> onChange)> suggestionChanges;
    // A chosen suggestion; not awaited: the sheet closes right after.
    std::function<void(const QString& userId)> onAddSuggestion;
    // A member added by name and optional e-mail; the sheet closes when it succeeds.
    std::function<QCoro::Task<>(QString name, std::optional<QString> email)> onAddByName;
};

// The body of the invite sheet: creates the invitation and hands it on as a code, a shared link or
// an e-mail; for a wallet first asks for a name and what the new member may see; for a group also
// adds members by name.
class InviteBody : public QWidget {
    Q_OBJECT

  public:
    InviteBody(InviteTarget target, InviteSheetDeps deps, InviteSheetCallbacks callbacks,
               ui::ToastController* toasts, QWidget* parent = nullptr);

    const std::optional<api::CreatedInvite>& invitation() const { return invite_; }
    bool creating() const { return creating_; }
    bool failed() const { return failed_; }
    bool sending() const { return sending_; }
    bool adding() const { return adding_; }
    bool showsCode() const;
    const QString& scope() const { return scope_; }

    ui::AppTextField* inviteeNameField() const { return inviteeName_; }
    ui::Clickable* scopeButton(const QString& scope) const;
    ui::SubmitButton* generateButton() const { return generate_; }
    ui::AppTextField* memberNameField() const { return memberName_; }
    ui::AppTextField* memberEmailField() const { return memberEmail_; }
    ui::SubmitButton* addMemberButton() const { return addMember_; }
    ui::AppButton* orShareLinkButton() const { return orShareLink_; }
    ui::AppButton* retryButton() const { return retry_; }
    ui::TextLabel* offlineText() const { return offline_; }
    ui::Clickable* codeBox() const { return codeBox_; }
    QString shownCode() const;
    ui::AppButton* shareButton() const { return share_; }
    ui::AppTextField* emailField() const { return email_; }
    ui::TapTarget* sendButton() const { return send_; }
    QWidget* chips() const { return chips_; }

  private:
    void create();
    void copyCode();
    void share();
    void sendEmail();
    void addMember();
    QCoro::Task<api::CreatedInvite> request(std::optional<QString> email);
    void rebuildChips();
    void apply();
    void toast(const QString& text, int kind);
    QString errorText(const std::exception_ptr& error) const;

    InviteTarget target_;
    InviteSheetDeps deps_;
    InviteSheetCallbacks callbacks_;
    QPointer<ui::ToastController> toasts_;
    std::optional<l10n::Strings> strings_;

    std::optional<api::CreatedInvite> invite_;
    bool creating_ = false;
    bool failed_ = false;
    bool sending_ = false;
    bool adding_ = false;
    bool showCode_;
    QString scope_ = QStringLiteral("all");
    QList<api::KnownPerson> people_;

    QWidget* chips_;
    ui::TextLabel* chipsLabel_;
    QWidget* walletStep_;
    ui::TextLabel* stepHint_;
    ui::AppTextField* inviteeName_;
    ui::TextLabel* scopeLabel_;
    ui::TextLabel* scopeHint_;
    ui::Clickable* scopeAll_;
    ui::Clickable* scopeMine_;
    ui::SubmitButton* generate_;
    QWidget* addBlock_;
    ui::AppTextField* memberName_;
    ui::AppTextField* memberEmail_;
    ui::SubmitButton* addMember_;
    ui::AppButton* orShareLink_;
    QWidget* codeBlock_;
    ui::TextLabel* offline_;
    ui::AppButton* retry_;
    ui::Clickable* codeBox_;
    ui::TextLabel* codeText_;
    ui::TextLabel* codeHint_;
    ui::AppButton* share_;
    ui::AppTextField* email_;
    ui::TapTarget* send_;
    ui::IconGlyph* sendIcon_;
    ui::AppSpinner* sendSpinner_;
    platform::Subscription onlineSubscription_;
    platform::Subscription peopleSubscription_;
};

// Opens the invite sheet titled `title` on `context`; completes when it has closed. Toasts go to
// the opener's window, so they stay after the sheet has gone.
QCoro::Task<> showInviteSheet(QWidget* context, InviteTarget target, QString title, InviteSheetDeps deps,
                              InviteSheetCallbacks callbacks = {});

}  // namespace tobrix::invite
