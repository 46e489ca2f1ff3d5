#pragma once

#include <QCoroTask>
#include <QString>
#include <QStringList>
#include <exception>
#include <functional>
#include <optional>
#include <vector>

#include "api/src/dto/invites_records.h"
#include "data/src/query/cache_event.h"
#include "platform/providers/provider.h"

namespace tobrix::api {
class InviteCreate;
class TobrixApi;
}  // namespace tobrix::api
namespace tobrix::l10n {
class Translator;
}

namespace tobrix::invite {

// The one way direct writes hand their cache events to the query client; completes when the
// watched queries have been fetched again.
using CacheEventSink = std::function<QCoro::Task<>(data::CacheEvent event)>;

// QueryClient::apply on the container's query client, read at each call.
extern const platform::Provider<CacheEventSink> cacheEventSinkProvider;

// Accepts a link token or a typed code, then refreshes what the invitation changed (groups,
// wallets, friends, the dashboard and the joined group's or wallet's detail) before it returns.
// A refused accept changes nothing and refreshes nothing.
QCoro::Task<api::AcceptedInvite> acceptInvite(api::TobrixApi& api, CacheEventSink sink, QString token);

// Where an accepted invitation leads: the group, else the wallet, else the friends list.
struct InviteDestination {
    enum class Kind { group, wallet, friends };
    Kind kind = Kind::friends;
    QString id;
    bool operator==(const InviteDestination&) const = default;
};
InviteDestination joinDestination(const api::AcceptedInvite& accepted);

// Message keys of failures: the preview ("invite.offline" without an answer, else
// "errors.generic"), an accept from the invitation screen ("common.needsInternet" or
// "invite.invalid") and a typed code ("common.needsInternet", "invite.expired" for an expired
// invitation, else "invite.invalid").
QString previewErrorKey(const std::exception_ptr& error);
QString acceptErrorKey(const std::exception_ptr& error);
QString joinErrorKey(const std::exception_ptr& error);

// How the signed-in user stands to an invitation. Nothing in a preview tells one's own invitation
// or a membership apart, so it is always `none` for now.
enum class InviteRelation { none, own, member };
InviteRelation inviteRelation(const api::InvitePreview& preview);

// The invitation screen's card, as message keys and values.
struct InviteCard {
    enum class Kind { loading, problem, unusable, invitation };
    enum class Action { retry, enterAnotherCode, goToApp, login, registerAccount, copyLink, open, accept };
    struct Button {
        Action action;
        QString label;  // message key
        bool primary = true;
        bool operator==(const Button&) const = default;
    };

    Kind kind = Kind::loading;
    QString message;                // problem and unusable cards
    std::optional<QString> detail;  // unusable card
    QString prompt;                 // invitation card: the prompt's key ...
    QString promptName;             // ... and its {name}
    std::optional<QString> highlight;
    std::optional<QString> note;
    std::vector<Button> buttons;
    bool operator==(const InviteCard&) const = default;
};

// What the preview request gave: still loading, its answer, or its failure.
struct PreviewOutcome {
    std::optional<api::InvitePreview> preview;
    std::exception_ptr failure;
    bool loading() const { return !preview && !failure; }
};

// The card for the preview's state. `relation` counts only while signed in.
InviteCard inviteCardFor(const PreviewOutcome& outcome, bool signedIn, InviteRelation relation,
                         bool enterCodeAvailable);

// What a new invitation is for: each caller sets exactly one of the three.
struct InviteTarget {
    std::optional<QString> groupId;
    std::optional<QString> walletId;
    std::optional<QString> placeholderUserId;
    bool isGroup() const { return groupId.has_value(); }
    bool isWallet() const { return walletId.has_value(); }
    bool operator==(const InviteTarget&) const = default;
};

// The request of the invite sheet: the target's fields, the e-mail when one is sent, the locale,
// and for a wallet the view scope and the invitee's name (trimmed, only when given).
api::InviteCreate inviteCreateFor(const InviteTarget& target, const std::optional<QString>& email,
                                  const QString& locale, const QString& scope, const QString& inviteeName);

// The text shared for an invitation: the hint, the link, then the code, without direction marks.
QString invitePayload(const l10n::Translator& translator, const QString& code, const QString& url);

// Codes are typed in capitals and at most 12 characters long.
inline constexpr int kMaxCodeLength = 12;

}  // namespace tobrix::invite
