/*
 * Decodes a friend's detail from JSON, connects it to the query cache and derives the figures a
 * friend's page needs. friendQuery joins the cache key with the fetch, the decoder and the
 * encoder; friendDetailProvider subscribes through it, and refreshFriend must use the same key to
 * reach the same cached entry. A FriendView turns the activity into core entries once, in its
 * constructor, and its balance accessors read the statistics kept from then. The amounts for
 * suggestions come straight from the stored detail instead.
 */
#include "features/people/public/friend_view.h"

#include <cmath>

#include "api/src/tobrix_api.h"
#include "core/src/text/upper_case.h"
#include "data/src/providers.h"
#include "data/src/query/query_key.h"
#include "features/people/src/state/rows.h"
#include "platform/providers/provider.h"

namespace tobrix::people {

namespace {

QString textOr(const core::Json& value, const QString& fallback = QString()) {
    return value.is_string() ? core::toQString(value.get_ref<const std::string&>()) : fallback;
}

// An id as text: a string as it is, a whole number in decimal, anything else (null included)
// empty; a number with a fraction keeps the text JSON gives it.
QString idText(const core::Json& value) {
    if (value.is_string()) {
        return core::toQString(value.get_ref<const std::string&>());
    }
    if (value.is_number()) {
        return core::toQString(value.dump());
    }
    return {};
}

// A JSON boolean is required: the number 1 or the text "true" reads as false. The type check comes
// first because get<bool>() throws on another type.
bool isTrue(const core::Json& value) {
    return value.is_boolean() && value.get<bool>();
}

// The whole part of a number that fits 64 bits.
std::optional<qint64> wholeNumber(const core::Json& value) {
    // Unsigned goes first because is_number_integer() is true for unsigned values too; a number
    // above the qint64 maximum would otherwise reach the plain conversion below and come out
    // negative.
    if (value.is_number_unsigned()) {
        const auto whole = value.get<std::uint64_t>();
        if (whole > static_cast<std::uint64_t>(std::numeric_limits<qint64>::max())) {
            return std::nullopt;
        }
        return static_cast<qint64>(whole);
    }
    if (value.is_number_integer()) {
        return value.get<qint64>();
    }
    if (value.is_number_float()) {
        const double whole = std::trunc(value.get<double>());
        // Written as a negated range so that NaN, which fails every comparison, is refused as
        // well. The upper bound is exclusive: 2^63 itself does not fit, while -2^63 does.
        // Truncation goes towards zero, so 12.9 gives 12 and -12.9 gives -12.
        if (!(whole >= -0x1p63 && whole < 0x1p63)) {
            return std::nullopt;
        }
        return static_cast<qint64>(whole);
    }
    return std::nullopt;
}

// No object at all gives nullopt, which differs from an object without usable codes, an empty map.
// Bad parts are dropped one by one: {"EUR": [500, "x", 7.9], "USD": 3} becomes EUR with 500 and 7,
// and USD is left out. A code whose list holds no usable number stays, with an empty list.
std::optional<api::OrderedMap<QList<qint64>>> learnedAmounts(const core::Json& value) {
    if (!value.is_object()) {
        return std::nullopt;
    }
    QList<api::OrderedMap<QList<qint64>>::Entry> entries;
    for (const auto& [code, list] : value.items()) {
        if (!list.is_array()) {
            continue;
        }
        QList<qint64> cents;
        for (const core::Json& element : list) {
            if (const auto whole = wholeNumber(element)) {
                cents.append(*whole);
            }
        }
        entries.append({core::toQString(code), cents});
    }
    return api::OrderedMap<QList<qint64>>(std::move(entries));
}

api::FriendNet netOf(const core::Json& value) {
    try {
        return api::FriendNet::fromJson(value);
    } catch (const std::exception&) {
        // The screens never read the service's net; a bad one costs nothing but itself.
        return api::FriendNet::empty();
    }
}

}  // namespace

data::QueryDef<api::FriendDetail> friendQuery(api::TobrixApi& api, const QString& friendId) {
    // The fetch holds a bare pointer to the API facade and its own copy of the id, so the facade
    // must outlive this definition and its copies.
    return data::QueryDef<api::FriendDetail>{
        data::QueryKeys::friend_(friendId),
        [api = &api, friendId] { return api->friendDetail(friendId); },
        decodeFriendDetail,
        [](const api::FriendDetail& detail) { return detail.toJson(); },
    };
}

// Two things are refused with a FormatError that carries the received JSON: a value that is not an
// object and a "friend" that is not one. The friend's own fields fall back to empty text or false,
// and a bad net is replaced by netOf.
api::FriendDetail decodeFriendDetail(const core::Json& value) {
    if (!value.is_object()) {
        throw data::FormatError(QStringLiteral("Not a friend detail"), core::toQString(value.dump()));
    }
    const core::Json& info = detail::member(value, "friend");
    if (!info.is_object()) {
        throw data::FormatError(QStringLiteral("No friend"), core::toQString(value.dump()));
    }
    // A picture that is not a string becomes nullopt, whereas a bad name or e-mail becomes empty
    // text.
    const core::Json& image = detail::member(info, "image");
    api::FriendInfo friendInfo({.id = idText(detail::member(info, "id")),
                                .name = textOr(detail::member(info, "name")),
                                .email = textOr(detail::member(info, "email")),
                                .image = image.is_string() ? std::optional<QString>(textOr(image)) : std::nullopt,
                                .isPlaceholder = isTrue(detail::member(info, "isPlaceholder")),
                                .archived = isTrue(detail::member(info, "archived"))});
    return api::FriendDetail({.friendInfo = std::move(friendInfo),
                              .net = netOf(detail::member(value, "net")),
                              .activity = detail::readRows<api::FriendActivity>(detail::member(value, "activity")),
                              .globalAmounts = learnedAmounts(detail::member(value, "globalAmounts"))});
}

platform::Subscription friendDetailProvider(platform::ProviderContainer& container, const QString& friendId,
                                            QObject* context,
                                            std::function<void(const data::QueryState<api::FriendDetail>&)> onState) {
    const std::shared_ptr<api::TobrixApi> api = container.read(data::apiProvider);
    return container.read(data::queryClientProvider)
        ->queryValue(friendQuery(*api, friendId), context, std::move(onState));
}

QCoro::Task<> refreshFriend(platform::ProviderContainer& container, const QString& friendId) {
    return container.read(data::queryClientProvider)->refresh(data::QueryKeys::friend_(friendId));
}

core::FriendEntryPtr friendEntryOf(const api::FriendActivity& item) {
    if (const auto* expense = item.asExpense()) {
        return std::make_shared<core::FriendExpenseEntry>(expense->id(), expense->currency(), expense->amountCents(),
                                                          expense->occurredAt(), expense->paidByYou(),
                                                          expense->youOwe());
    }
    // Reached when the item is no expense, and dereferenced unchecked: an activity item has to be
    // either an expense or a settlement.
    const api::FriendSettlementActivity& payment = *item.asSettlement();
    return std::make_shared<core::FriendSettlementEntry>(payment.id(), payment.currency(), payment.amountCents(),
                                                         payment.occurredAt(), payment.fromYou());
}

QString localDayOf(const std::optional<core::DateValue>& value, const core::Clock& clock,
                   const core::ZoneRules& zone) {
    // A missing date and one that yields no instant are treated alike: both give today in the zone
    // passed in.
    const std::optional<qint64> ms = value ? core::instantOf(*value, zone) : std::nullopt;
    if (!ms) {
        return core::todayISO(clock, zone);
    }
    const core::CivilDateTime day = zone.wallFields(*ms);
    // The sign is written apart so that the digits alone are padded to four: year 7 gives "0007"
    // and year -44 gives "-0044". Month and day are padded to two, so March is "03".
    const QString year = day.year >= 0 ? QStringLiteral("%1").arg(day.year, 4, 10, QLatin1Char('0'))
                                       : QLatin1Char('-') + QStringLiteral("%1").arg(-day.year, 4, 10, QLatin1Char('0'));
    return year + QLatin1Char('-') + QStringLiteral("%1").arg(day.month, 2, 10, QLatin1Char('0')) + QLatin1Char('-') +
           QStringLiteral("%1").arg(day.day, 2, 10, QLatin1Char('0'));
}

QString localDayOf(const std::optional<core::DateValue>& value) {
    return localDayOf(value, core::SystemClock::instance());
}

QString startCase(const QString& text) {
    if (text.isEmpty()) {
        return text;
    }
    // A first character outside the basic plane takes two UTF-16 units. Both must go to the
    // upper-casing together, since half a surrogate pair is no character; a lone surrogate counts
    // as one unit.
    const qsizetype first = text.size() > 1 && text[0].isHighSurrogate() && text[1].isLowSurrogate() ? 2 : 1;
    return core::jsToUpperCase(text.left(first)) + text.mid(first);
}

// The parameter has been moved from by the time the body runs, so the loop has to read detail_.
// The entries keep the order of the activity.
FriendView::FriendView(api::FriendDetail detail, QString fallbackCurrency)
    : detail_(std::move(detail)), fallbackCurrency_(std::move(fallbackCurrency)) {
    QList<core::FriendEntryPtr> entries;
    entries.reserve(detail_.activity().size());
    for (const api::FriendActivity& item : detail_.activity()) {
        entries.append(friendEntryOf(item));
    }
    stats_ = core::friendCycleStats(entries);
}

// Callers can't tell a detail without learned amounts from one with an empty map; both arrive as
// an empty map.
api::OrderedMap<QList<qint64>> FriendView::globalAmounts() const {
    return detail_.globalAmounts().value_or(api::OrderedMap<QList<qint64>>());
}

QList<core::AmountSample> FriendView::amountScope() const {
    QList<core::AmountSample> samples;
    for (const api::FriendActivity& item : detail_.activity()) {
        const auto* expense = item.asExpense();
        if (expense == nullptr) {
            continue;
        }
        core::AmountSample sample;
        sample.amountCents = expense->amountCents();
        sample.currency = expense->currency();
        // An unreadable date counts as 0, the start of 1970, so the sample is kept but looks very
        // old.
        sample.atMs = core::parseJsDate(expense->occurredAt()).value_or(0);
        // An expense that doesn't say who entered it counts as not the user's own.
        sample.mine = expense->enteredByMe().value_or(false);
        sample.direction = expense->paidByYou() ? core::AmountDirection::give : core::AmountDirection::get;
        samples.append(sample);
    }
    return samples;
}

std::optional<core::FriendBalance> FriendView::primaryBalance() const {
    if (stats_.balances.isEmpty()) {
        return std::nullopt;
    }
    return stats_.balances.first();
}

// Tries three sources in order: the first balance, the first activity item, then the fallback
// currency. A friend with no balance whose first item is in USD therefore stays in USD even when
// the fallback is EUR. The emptiness check must stand before first(), which needs a non-empty
// list.
QString FriendView::primaryCurrency() const {
    if (const auto primary = primaryBalance()) {
        return primary->currency;
    }
    if (isEmpty()) {
        return fallbackCurrency_;
    }
    return detail_.activity().first().currency();
}

QList<core::FriendBalance> FriendView::otherBalances() const {
    // mid(1) of an empty or one-element list is an empty list, so no check is needed.
    return stats_.balances.mid(1);
}

QList<core::FriendCurrencyStat> FriendView::openCurrencies() const {
    QList<core::FriendCurrencyStat> open;
    for (const core::FriendCurrencyStat& stat : stats_.currencies) {
        if (stat.net != 0) {
            open.append(stat);
        }
    }
    return open;
}

FriendStatRow FriendView::statRow() const {
    FriendStatRow row;
    // The sign picks the column and is then dropped: +1500 EUR goes to gave as 1500, -700 USD goes
    // to got as 700. A zero balance appears in neither.
    for (const core::FriendBalance& balance : stats_.balances) {
        if (balance.net > 0) {
            row.gave.append(AmountPair{balance.net, balance.currency});
        } else if (balance.net < 0) {
            row.got.append(AmountPair{-balance.net, balance.currency});
        }
    }
    row.openCount = stats_.openCount;
    row.currency = primaryCurrency();
    return row;
}

bool FriendView::hasSettledHistory() const {
    // True when some entries are open and others are not: 2 open of 5 gives true, while 0 of 5 and
    // 5 of 5 give false.
    return !stats_.openIds.isEmpty() && stats_.openIds.size() < detail_.activity().size();
}

}  // namespace tobrix::people
