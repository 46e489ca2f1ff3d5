/*
 * Accepts invitations and turns invitation data and failures into destinations, message keys, card
 * descriptions and request records. acceptInvite is the coroutine that reaches the service and
 * then the cache; the functions after it compute their results from their arguments and keep no
 * state between calls. Failures arrive as exception_ptr and are sorted with the auth helpers.
 * invitePayload translates its texts, while the other functions hand out message keys.
 */
#include "features/invite/public/invite.h"

#include "api/src/dto/requests_records.h"
#include "api/src/tobrix_api.h"
#include "data/src/providers.h"
#include "features/auth/public/auth_error.h"
#include "l10n/src/catalog/translator.h"

namespace tobrix::invite {

const platform::Provider<CacheEventSink> cacheEventSinkProvider(
    QStringLiteral("cacheEventSinkProvider"), [](platform::ProviderContainer& container) {
        // The container outlives every value it holds, this function included.
        platform::ProviderContainer* owner = &container;
        return std::make_shared<CacheEventSink>(
            [owner](data::CacheEvent event) { return owner->read(data::queryClientProvider)->apply(event); });
    });

namespace {

data::CacheEvent acceptedEvent(const api::AcceptedInvite& accepted) {
    return data::RealtimeChange{QStringLiteral("invite.accepted"), accepted.groupId(), accepted.walletId(),
                                std::nullopt};
}

}  // namespace

// `api` is held by reference across the suspension, so it must outlive the task; `sink` and
// `token` live in the coroutine frame. An exception from the request leaves before the sink is
// reached.
QCoro::Task<api::AcceptedInvite> acceptInvite(api::TobrixApi& api, CacheEventSink sink, QString token) {
    auto call = api.acceptInvite(token);
    api::AcceptedInvite accepted = co_await std::move(call);
    // Calling an empty std::function would throw, so without a sink the accept simply completes
    // with no refresh.
    if (sink) {
        auto refresh = sink(acceptedEvent(accepted));
        co_await std::move(refresh);
    }
    co_return accepted;
}

// The group is tested first, so an answer with group "g1" and wallet "w1" leads to {group, "g1"}.
// Only presence counts, not whether the id is empty.
InviteDestination joinDestination(const api::AcceptedInvite& accepted) {
    if (accepted.groupId()) {
        return {InviteDestination::Kind::group, *accepted.groupId()};
    }
    if (accepted.walletId()) {
        return {InviteDestination::Kind::wallet, *accepted.walletId()};
    }
    return {InviteDestination::Kind::friends, QString()};
}

QString previewErrorKey(const std::exception_ptr& error) {
    return auth::isOfflineFailure(error) ? QStringLiteral("invite.offline")
                                         : QStringLiteral("errors.generic");
}

QString acceptErrorKey(const std::exception_ptr& error) {
    return auth::isOfflineFailure(error) ? QStringLiteral("common.needsInternet")
                                         : QStringLiteral("invite.invalid");
}

QString joinErrorKey(const std::exception_ptr& error) {
    if (auth::isOfflineFailure(error)) {
        return QStringLiteral("common.needsInternet");
    }
    // The service names an expired invitation with the code of an expired reset link.
    if (auth::apiErrorCode(error) == QLatin1String("expiredReset")) {
        return QStringLiteral("invite.expired");
    }
    return QStringLiteral("invite.invalid");
}

// The preview is not read, so the `own` and `member` branches of inviteCardFor run only when a
// caller passes those values itself.
InviteRelation inviteRelation(const api::InvitePreview&) {
    return InviteRelation::none;
}

// Loading, failed and unusable previews each return early, so the code below them may dereference
// the preview and rely on its status being "valid".
InviteCard inviteCardFor(const PreviewOutcome& outcome, bool signedIn, InviteRelation relation,
                         bool enterCodeAvailable) {
    using Action = InviteCard::Action;
    InviteCard card;
    if (outcome.loading()) {
        card.kind = InviteCard::Kind::loading;
        card.message = QStringLiteral("common.loading");
        return card;
    }
    // Not loading and without a preview means the failure is set, so previewErrorKey never gets a
    // null pointer here.
    if (!outcome.preview) {
        card.kind = InviteCard::Kind::problem;
        card.message = previewErrorKey(outcome.failure);
        card.buttons = {{Action::retry, QStringLiteral("common.retry"), true}};
        return card;
    }
    const api::InvitePreview& preview = *outcome.preview;
    // Any status but "valid" blocks joining, so one unknown to this code falls to
    // "invite.invalid".
    if (preview.status() != QLatin1String("valid")) {
        card.kind = InviteCard::Kind::unusable;
        card.message = preview.status() == QLatin1String("expired") ? QStringLiteral("invite.expired")
                                                                    : QStringLiteral("invite.invalid");
        card.detail = QStringLiteral("invite.askForNew");
        const bool anotherCode = signedIn && enterCodeAvailable;
        if (anotherCode) {
            card.buttons.push_back(
                {Action::enterAnotherCode, QStringLiteral("invite.enterAnotherCode"), true});
        }
        // Exactly one button is primary: this one when it stands alone, otherwise the one for
        // another code.
        card.buttons.push_back({Action::goToApp, QStringLiteral("invite.goToApp"), !anotherCode});
        return card;
    }
    card.kind = InviteCard::Kind::invitation;
    if (preview.groupName()) {
        card.prompt = QStringLiteral("invite.joinPrompt");
        card.promptName = *preview.groupName();
    } else if (!preview.walletName()) {
        card.prompt = QStringLiteral("invite.friendPrompt");
        card.promptName = preview.inviterName().value_or(QString());
    } else {
        card.prompt = QStringLiteral("invite.walletPrompt");
        card.promptName = *preview.walletName();
    }
    // A friend invitation has neither name and so gets no highlight. A group name that is present
    // but empty also gives none, even beside a wallet name.
    const QString highlight =
        preview.groupName() ? *preview.groupName() : preview.walletName().value_or(QString());
    if (!highlight.isEmpty()) {
        card.highlight = highlight;
    }
    const InviteRelation standing = signedIn ? relation : InviteRelation::none;
    if (!signedIn) {
        card.note = QStringLiteral("invite.loginRequired");
        card.buttons = {{Action::login, QStringLiteral("auth.login"), true},
                        {Action::registerAccount, QStringLiteral("auth.register"), false}};
    } else if (standing == InviteRelation::own) {
        card.note = QStringLiteral("invite.ownInvite");
        card.buttons = {{Action::copyLink, QStringLiteral("common.copy"), true}};
    } else if (standing == InviteRelation::member) {
        card.note = QStringLiteral("invite.alreadyMember");
        // An invitation with both ids is labelled as a group, the same precedence as in
        // joinDestination.
        const bool wallet = preview.walletId() && !preview.groupId();
        card.buttons = {{Action::open,
                         wallet ? QStringLiteral("invite.openWallet") : QStringLiteral("invite.openGroup"),
                         true}};
    } else {
        card.buttons = {{Action::accept, QStringLiteral("invite.accept"), true}};
    }
    return card;
}

// Scope and name are dropped unless the target is a wallet, whatever the caller passes. A name of
// only spaces trims to nothing and is left out too.
api::InviteCreate inviteCreateFor(const InviteTarget& target, const std::optional<QString>& email,
                                  const QString& locale, const QString& scope, const QString& inviteeName) {
    const QString name = inviteeName.trimmed();
    return api::InviteCreate(api::InviteCreate::Fields{
        .groupId = target.groupId,
        .walletId = target.walletId,
        .placeholderUserId = target.placeholderUserId,
        .email = email,
        .locale = locale,
        .viewScope = target.isWallet() ? std::optional<QString>(scope) : std::nullopt,
        .inviteeName = target.isWallet() && !name.isEmpty() ? std::optional<QString>(name) : std::nullopt});
}

// Gives three lines: the hint, the bare link, and the code after its label, so code "AB12" ends
// the text as ": AB12".
QString invitePayload(const l10n::Translator& translator, const QString& code, const QString& url) {
    return translator.tPlain(QStringLiteral("invite.shareHint")) + QLatin1Char('\n') + url +
           QLatin1Char('\n') + translator.tPlain(QStringLiteral("invite.code")) + QStringLiteral(": ") + code;
}

}  // namespace tobrix::invite
