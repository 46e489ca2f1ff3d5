/*
 * Turns realtime messages about other people's new expenses and comments into local notices with
 * localised text. onMessage() filters the messages and spawns raise(), which has the text built
 * from the query client's data, asks again whether notices are allowed, prepares the notifier and
 * shows the text with the entry's route as payload. When the entry or the comment cannot be
 * determined, the builders return no text and the notice is dropped. Several raises can be under
 * way at once; they share the id counter and the permission flag, which are both changed without a
 * wait between test and update.
 */
#include "features/push/public/desktop_notifier.h"

#include <QRegularExpression>

#include "api/src/tobrix_api.h"
#include "core/src/format/money_format.h"
#include "data/src/query/query_client.h"
#include "data/src/query/query_key.h"
#include "features/push/public/local_notifier.h"
#include "features/push/public/push.h"
#include "l10n/src/catalog/translator.h"
#include "l10n/src/engine/bidi.h"

namespace tobrix::push {

namespace {

constexpr int kCommentBodyCodePoints = 140;

QString plainText(const l10n::Translator& translator, const char* key, const l10n::IcuArgs& args) {
    return translator.tPlain(QString::fromLatin1(key), args);
}

// The first `count` code points; a character outside the basic plane is never cut in half.
QString firstCodePoints(const QString& text, int count) {
    // Counts in UTF-16 units but steps by code points: for "a", a surrogate pair and "b" with a
    // count of 2, units goes 0, 1, 3 and the pair stays whole. A surrogate without its partner
    // counts as one point, and a text shorter than the count is returned in full.
    qsizetype units = 0;
    int points = 0;
    while (units < text.size() && points < count) {
        units += (text.at(units).isHighSurrogate() && units + 1 < text.size() &&
                  text.at(units + 1).isLowSurrogate())
                     ? 2
                     : 1;
        ++points;
    }
    return text.left(units);
}

QString formattedAmount(const l10n::Translator& translator, qint64 cents, const QString& currency) {
    return l10n::stripBidiControls(core::formatMoney(cents, translator.code(), currency));
}

// The cached detail and comment queries, fetched when stale; outside the coroutines that read them.
data::QueryDef<api::ExpenseDetail> noticeExpenseQuery(api::TobrixApi& api, const QString& id) {
    // A query consists of its key, the fetch and the conversions from and to JSON. The fetch holds
    // the id by value, so it does not depend on the caller's string, but the API by reference, so
    // the API must outlive the query. The two queries below follow the same pattern.
    return {data::QueryKeys::expenseDetail(id), [&api, id] { return api.expenseDetail(id); },
            [](const core::Json& json) { return api::ExpenseDetail::fromJson(core::Json(json)); },
            [](const api::ExpenseDetail& detail) { return detail.toJson(); }};
}

data::QueryDef<api::SettlementDetail> noticeSettlementQuery(api::TobrixApi& api, const QString& id) {
    return {data::QueryKeys::settlementDetail(id), [&api, id] { return api.settlementDetail(id); },
            [](const core::Json& json) { return api::SettlementDetail::fromJson(core::Json(json)); },
            [](const api::SettlementDetail& detail) { return detail.toJson(); }};
}

data::QueryDef<api::WalletTxDetail> noticeWalletTxQuery(api::TobrixApi& api, const QString& id) {
    return {data::QueryKeys::walletTxDetail(id), [&api, id] { return api.walletTxDetail(id); },
            [](const core::Json& json) { return api::WalletTxDetail::fromJson(core::Json(json)); },
            [](const api::WalletTxDetail& detail) { return detail.toJson(); }};
}

data::QueryDef<QList<api::TxComment>> noticeCommentsQuery(api::TobrixApi& api, api::CommentEntity entity,
                                                          const QString& id) {
    // The comments are stored as one JSON array under the entity's key, so both conversions go
    // item by item and keep the order, which commentText() relies on when it picks the last match.
    return {data::QueryKeys::comments(entity, id), [&api, entity, id] { return api.comments(entity, id); },
            [](const core::Json& json) {
                QList<api::TxComment> comments;
                for (const core::Json& item : json) {
                    comments.push_back(api::TxComment::fromJson(core::Json(item)));
                }
                return comments;
            },
            [](const QList<api::TxComment>& comments) {
                core::Json array = core::Json::array();
                for (const api::TxComment& comment : comments) {
                    array.push_back(comment.toJson());
                }
                return array;
            }};
}

QList<data::QueryKey> commentKeys(api::CommentEntity entity, const QString& id) {
    return {data::QueryKeys::comments(entity, id)};
}

// An absent or unknown kind gives none, and commentText() then raises nothing. expenseText()
// differs: there an absent kind counts as an expense.
std::optional<api::CommentEntity> commentEntityOf(const std::optional<QString>& kind) {
    if (kind == std::optional<QString>(QStringLiteral("expense")))
        return api::CommentEntity::expense;
    if (kind == std::optional<QString>(QStringLiteral("settlement")))
        return api::CommentEntity::settlement;
    if (kind == std::optional<QString>(QStringLiteral("wallet_tx")))
        return api::CommentEntity::walletTx;
    return std::nullopt;
}

// Puts the message into the form of push data, so that routeForPushData() can work out the route.
// Absent fields are inserted as empty optionals.
PushData routeDataOf(const api::RealtimeMessage& message) {
    PushData data;
    data.insert(QStringLiteral("entityKind"), message.entityKind);
    data.insert(QStringLiteral("entityId"), message.entityId);
    return data;
}

}  // namespace

QString cleanNoticeText(const QString& text) {
    static const QRegularExpression spaces(QStringLiteral("\\s+"),
                                           QRegularExpression::UseUnicodePropertiesOption);
    // The controls go first, so that blanks on both sides of one meet and shrink together: blank,
    // control, blank ends as one space. The Unicode option makes the pattern match blanks beyond
    // ASCII, such as the no-break space. A text of nothing but blanks and controls comes out
    // empty, which the text builders treat as a missing name.
    QString cleaned = l10n::stripBidiControls(text);
    cleaned.replace(spaces, QStringLiteral(" "));
    return cleaned.trimmed();
}

NoticeTexts newCommentText(const l10n::Translator& translator, const QString& body,
                           const std::optional<QString>& groupName, const std::optional<QString>& subject,
                           const QString& who) {
    const QString s = subject ? cleanNoticeText(*subject) : QString();
    const QString g = groupName ? cleanNoticeText(*groupName) : QString();
    QString on;
    // "Dinner" in the group "Trip" gives "Dinner · Trip". With only one of them that one stands
    // alone, and with neither the title names just the person.
    if (!s.isEmpty() && !g.isEmpty()) {
        on = s + QStringLiteral(" \u00B7 ") + g;
    } else {
        on = s.isEmpty() ? g : s;
    }
    NoticeTexts texts;
    texts.title = on.isEmpty() ? plainText(translator, "notify.commented", {{QStringLiteral("who"), who}})
                               : plainText(translator, "notify.commentOn",
                                           {{QStringLiteral("on"), on}, {QStringLiteral("who"), who}});
    // Cleaned before it is cut, so removed controls and collapsed blanks do not use up the 140
    // code points.
    texts.body = firstCodePoints(cleanNoticeText(body), kCommentBodyCodePoints);
    return texts;
}

NoticeTexts newEntryText(const l10n::Translator& translator, qint64 amountCents, const QString& currency,
                         const QString& description, const std::optional<QString>& groupName,
                         const QString& who) {
    const QString g = groupName ? cleanNoticeText(*groupName) : QString();
    NoticeTexts texts;
    // The group is tested after cleaning, so a name of blanks alone gets the title without a
    // group.
    texts.title = g.isEmpty() ? plainText(translator, "notify.expenseShared", {{QStringLiteral("who"), who}})
                              : plainText(translator, "notify.expenseInGroup",
                                          {{QStringLiteral("group"), g}, {QStringLiteral("who"), who}});
    texts.body = cleanNoticeText(description) + QStringLiteral(" \u00B7 ") +
                 formattedAmount(translator, amountCents, currency);
    return texts;
}

DesktopNotifier::DesktopNotifier(Inputs inputs) : inputs_(std::move(inputs)) {}

DesktopNotifier::~DesktopNotifier() = default;

void DesktopNotifier::onMessage(const api::RealtimeMessage& message, bool isOwn) {
    // The actor is required here because expenseText() and commentText() dereference it without a
    // test of their own.
    if (!inputs_.enabled || isOwn || !message.actorId) {
        return;
    }
    if (message.type != u"expense.created" && message.type != u"comment.created") {
        return;
    }
    // Without an allowed function no notice is raised, so raise() can call it untested. The check
    // comes before the spawn to spare the queries when notices are off. A failure in raise(), such
    // as a failed fetch, costs only this notice.
    if (inputs_.allowed && inputs_.allowed()) {
        core::spawn(core::ignoringFailure(raise(message), "desktop notice"),
                    QStringLiteral("desktop notice"));
    }
}

QCoro::Task<> DesktopNotifier::raise(api::RealtimeMessage message) {
    // Taken before the first wait; after a wait, raise() checks it before it uses the members
    // again. The message is a parameter by value for a similar reason: the caller's reference need
    // not last that long.
    const auto token = guard_.token();
    const std::optional<QString> route = routeForPushData(routeDataOf(message));
    std::optional<NoticeTexts> texts;
    if (message.type == u"expense.created") {
        auto building = expenseText(message);
        texts = co_await std::move(building);
    } else {
        auto building = commentText(message);
        texts = co_await std::move(building);
    }
    if (!token.isAlive() || !texts) {
        co_return;
    }
    // The user may have signed out or switched notices off meanwhile.
    if (!inputs_.allowed()) {
        co_return;
    }
    // Read anew for each notice, so after a change of language init() passes on the channel name
    // in the current one.
    const QString channel = inputs_.translator()->t(QStringLiteral("notify.channelName"));
    auto initialising = inputs_.notifier->init(channel);
    const bool ready = co_await std::move(initialising);
    if (!ready || !token.isAlive()) {
        co_return;
    }
    if (!permissionAsked_) {
        // Set before the wait, so a second message that arrives while the question is open does
        // not ask again.
        permissionAsked_ = true;
        auto asking = inputs_.notifier->requestPermission();
        co_await std::move(asking);
        if (!token.isAlive()) {
            co_return;
        }
    }
    // Taken only now, with no wait before show() is called, so raises that overlap get different
    // numbers and their notices do not replace each other. Messages dropped earlier use up no
    // number.
    const int id = nextId_++;
    auto showing = inputs_.notifier->show(texts->body, id, route, texts->title);
    co_await std::move(showing);
}

QCoro::Task<std::optional<NoticeTexts>> DesktopNotifier::expenseText(api::RealtimeMessage message) {
    const QString kind = message.entityKind.value_or(QStringLiteral("expense"));
    if (!message.entityId || kind != u"expense") {
        co_return std::nullopt;
    }
    auto reading = inputs_.queries->read(noticeExpenseQuery(*inputs_.api, *message.entityId));
    const api::ExpenseDetail detail = co_await std::move(reading);
    const std::shared_ptr<const l10n::Translator> translator = inputs_.translator();
    // The message gives the actor only as an id, so the name is looked up in the expense: first
    // the payer, then the people in the split. An actor who is neither appears as the localised
    // "someone".
    QString who = translator->tPlain(QStringLiteral("notify.someone"));
    if (detail.paidBy().id() == *message.actorId) {
        who = detail.paidBy().name();
    } else {
        for (const api::ExpenseSplitDetail& line : detail.splits()) {
            if (line.userId() == message.actorId) {
                who = line.name();
            }
        }
    }
    co_return newEntryText(*translator, detail.amountCents(), detail.currency(), detail.description(),
                           detail.groupName(), who);
}

QCoro::Task<std::optional<NoticeTexts>> DesktopNotifier::commentText(api::RealtimeMessage message) {
    const std::optional<api::CommentEntity> entity = commentEntityOf(message.entityKind);
    if (!entity || !message.entityId) {
        co_return std::nullopt;
    }
    const QString id = *message.entityId;
    // A cached list may date from before the new comment. Marking it stale first makes the read
    // below fetch it again.
    auto invalidating = inputs_.queries->invalidate(commentKeys(*entity, id));
    co_await std::move(invalidating);
    auto reading = inputs_.queries->read(noticeCommentsQuery(*inputs_.api, *entity, id));
    const QList<api::TxComment> comments = co_await std::move(reading);
    // The comment is chosen by its author, and the last match in the list wins: with comments by
    // A, B and A and a message from A, it is the third. The user's own comments are passed over.
    // If there is no match, for instance because the comment has been deleted meanwhile, no notice
    // is raised.
    std::optional<api::TxComment> comment;
    for (const api::TxComment& c : comments) {
        if (!c.mine() && c.authorId() == *message.actorId) {
            comment = c;
        }
    }
    if (!comment) {
        co_return std::nullopt;
    }
    std::optional<QString> groupName;
    std::optional<QString> subject;
    // What the title can name depends on the kind: an expense gives its description and group, a
    // settlement only its group, a wallet transaction only the wallet's name. These reads come
    // after the search, so a message without a matching comment costs no further query.
    if (*entity == api::CommentEntity::expense) {
        auto detailRead = inputs_.queries->read(noticeExpenseQuery(*inputs_.api, id));
        const api::ExpenseDetail detail = co_await std::move(detailRead);
        groupName = detail.groupName();
        subject = detail.description();
    } else if (*entity == api::CommentEntity::settlement) {
        auto detailRead = inputs_.queries->read(noticeSettlementQuery(*inputs_.api, id));
        const api::SettlementDetail detail = co_await std::move(detailRead);
        groupName = detail.groupName();
    } else {
        auto detailRead = inputs_.queries->read(noticeWalletTxQuery(*inputs_.api, id));
        const api::WalletTxDetail detail = co_await std::move(detailRead);
        subject = detail.walletName();
    }
    // Held in a local pointer, so the translator stays alive while newCommentText() uses it by
    // reference.
    const std::shared_ptr<const l10n::Translator> translator = inputs_.translator();
    co_return newCommentText(*translator, comment->body(), groupName, subject, comment->authorName());
}

}  // namespace tobrix::push
