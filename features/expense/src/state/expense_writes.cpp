/*
 * Turns form values into the request bodies that create or update an expense, and carries out the
 * online writes. The body builders share expenseLabels, trimmedOrNone, occurredAt and
 * _splitInputs, so blank text, dates and shares are treated alike in both. For an edit,
 * openedValues records the starting point in the same form, and changedOnly merges the typed
 * update with it and with the detail the service holds. ExpenseWrites calls the service first and
 * then sends a cache event to its sink; the provider at the end ties it to the shared API and
 * query client.
 */
#include "features/expense/src/state/expense_writes.h"

#include "api/src/dto/groups_records.h"
#include "api/src/dto/requests_records.h"
#include "api/src/errors.h"
#include "api/src/tobrix_api.h"
#include "core/src/format/js_number.h"
#include "core/src/time/dates.h"
#include "core/src/time/zone_rules.h"
#include "data/src/providers.h"
#include "data/src/query/query_client.h"

namespace tobrix::expense {

namespace {

// Blank text becomes no value at all, so a note of three spaces is treated like an empty one.
std::optional<QString> trimmedOrNone(const QString& text) {
    const QString trimmed = core::jsTrim(text);
    return trimmed.isEmpty() ? std::nullopt : std::optional<QString>(trimmed);
}

// The date comes from the day and the time of day from the clock. A null zone means the system's
// zone, which is why callers may leave the parameter out.
QString occurredAt(const QString& day, const core::Clock& clock, const core::ZoneRules* zone) {
    return api::isoMillis(core::dateWithCurrentTime(day, clock, zone ? *zone : core::ZoneRules::system()));
}

api::SplitInput splitInput(std::optional<QString> userId, qint64 cents) {
    return api::SplitInput({.userId = std::move(userId), .inviteEmail = std::nullopt, .amountCents = cents});
}

// Built outside the coroutines below: braced initialisers inside them are miscompiled by g++ 12.
api::AddGroupMemberInput byName(const QString& name) {
    return api::AddGroupMemberInput({.memberUserId = std::nullopt, .name = name, .email = std::nullopt});
}

data::CacheEvent changed(data::ChangedKind kind, const QString& id) {
    return data::EntityChanged{kind, id, std::nullopt, std::nullopt};
}

}  // namespace

ExpenseLabels expenseLabels(const QString& categoryKey, const CategoryLabel& label,
                            const QString& description) {
    const QString category = categoryKey.isEmpty() ? QStringLiteral("general") : categoryKey;
    const QString trimmed = core::jsTrim(description);
    // The label is asked for the resolved category and not for the raw key, so an empty key with a
    // blank description gives the label of "general".
    return ExpenseLabels{category, trimmed.isEmpty() ? label(category) : trimmed};
}

QList<api::SplitInput> _splitInputs(const QList<ParticipantShare>& shares) {
    QList<api::SplitInput> inputs;
    inputs.reserve(shares.size());
    for (const ParticipantShare& share : shares) {
        inputs.append(api::SplitInput({.userId = share.member.userId,
                                       .inviteEmail = share.member.inviteEmail,
                                       .amountCents = share.cents}));
    }
    return inputs;
}

api::ExpenseCreate groupExpenseBody(qint64 amountCents, const QString& categoryKey,
                                    const CategoryLabel& label, const QString& currency, const QString& day,
                                    const QString& description, const QString& groupId,
                                    const QString& clientId, const QString& note, const core::Clock& clock,
                                    const QString& payerId, const QList<ParticipantShare>& splits,
                                    const core::ZoneRules* zone) {
    const ExpenseLabels labels = expenseLabels(categoryKey, label, description);
    // The id is the caller's clientId, so the expense has its identity before the request is sent.
    // The splits carry amounts in cents, which is why the mode is fixed to "exact" here.
    return api::ExpenseCreate({.id = clientId,
                               .groupId = groupId,
                               .friendId = std::nullopt,
                               .description = labels.description,
                               .amountCents = amountCents,
                               .currency = currency,
                               .category = labels.category,
                               .paidById = payerId,
                               .splitMode = QStringLiteral("exact"),
                               .note = trimmedOrNone(note),
                               .occurredAt = occurredAt(day, clock, zone),
                               .splits = _splitInputs(splits)});
}

api::ExpenseUpdate expenseUpdateBody(const QString& address, const QString& categoryKey,
                                     const CategoryLabel& label, const QString& day,
                                     const QString& description, const QString& note,
                                     const core::Clock& clock, const Reprice& reprice,
                                     const core::ZoneRules* zone) {
    const ExpenseLabels labels = expenseLabels(categoryKey, label, description);
    // Patch::set marks a field as present even when it holds no value. That is how clearing a note
    // or an address differs from leaving it out.
    api::ExpenseUpdate::Fields fields{.description = labels.description,
                                      .category = labels.category,
                                      // An emptied note is sent as null, so the stored one is cleared.
                                      .note = api::Patch<QString>::set(trimmedOrNone(note)),
                                      .address = api::Patch<QString>::set(trimmedOrNone(address)),
                                      .occurredAt = occurredAt(day, clock, zone)};
    // When the reprice holds neither of these two types, the money fields stay unset and the
    // update says nothing about amount, currency, payer or splits.
    if (const auto* group = std::get_if<GroupReprice>(&reprice)) {
        fields.amountCents = group->amountCents;
        fields.currency = group->currency;
        fields.paidById = group->paidById;
        fields.splitMode = QStringLiteral("exact");
        fields.splits = _splitInputs(group->splits);
    } else if (const auto* direct = std::get_if<DirectReprice>(&reprice)) {
        fields.amountCents = direct->amountCents;
        fields.currency = direct->currency;
        fields.paidById = direct->paidById;
        fields.splitMode = QStringLiteral("exact");
        // The payer's share is 0 and the counterpart's is the whole amount. For 1250 cents the
        // splits are 0 and 1250, which add up to the amount.
        fields.splits = QList<api::SplitInput>{splitInput(direct->paidById, 0),
                                               splitInput(direct->counterpartId, direct->amountCents)};
    }
    return api::ExpenseUpdate(std::move(fields));
}

// Runs the stored values through the same steps as expenseUpdateBody, so that an untouched field
// compares equal in changedOnly. A stored note with a trailing space would otherwise differ from
// its trimmed counterpart and count as an edit. The label function has to give the same text both
// times, because it stands in for a blank description.
OpenedValues openedValues(const EditingExpense& editing, const CategoryLabel& label, const QString& day) {
    const ExpenseLabels labels = expenseLabels(editing.category, label, editing.description);
    return OpenedValues{.description = labels.description,
                        .category = labels.category,
                        .note = trimmedOrNone(editing.note.value_or(QString())),
                        .address = trimmedOrNone(editing.address.value_or(QString())),
                        .day = day};
}

api::ExpenseUpdate changedOnly(const api::ExpenseUpdate& typed, const QString& typedDay,
                               const OpenedValues& opened, const api::ExpenseDetail& current) {
    // Keeps a patch that is present and differs from the opened value. If the note opened as
    // "taxi" and is now blank, the present null survives and clears it; if it is still "taxi", the
    // patch becomes absent.
    const auto patchOf = [](const api::Patch<QString>& given, const std::optional<QString>& was) {
        return given.present && given.value != was ? given : api::Patch<QString>::absent();
    };
    // These fields always carry a value, so an untouched one takes what the service holds: opened
    // as "Lunch", left alone, but stored as "Dinner" by now, it is sent as "Dinner". The days are
    // compared instead of the timestamps, because expenseUpdateBody stamps the clock's time of day
    // and an unchanged day would still give a new timestamp.
    api::ExpenseUpdate::Fields fields{
        .description =
            typed.description() != opened.description ? typed.description() : current.description(),
        .category = typed.category() != opened.category ? typed.category() : current.category(),
        .note = patchOf(typed.note(), opened.note),
        .address = patchOf(typed.address(), opened.address),
        .occurredAt = typedDay != opened.day ? typed.occurredAt() : current.occurredAt()};
    // The money fields are copied without a comparison. They are unset when the typed update was
    // built without a reprice.
    fields.amountCents = typed.amountCents();
    fields.currency = typed.currency();
    fields.paidById = typed.paidById();
    fields.splitMode = typed.splitMode();
    fields.splits = typed.splits();
    return api::ExpenseUpdate(std::move(fields));
}

QCoro::Task<api::ExpenseDetail> ExpenseWrites::current(QString expenseId) {
    QCoro::Task<api::ExpenseDetail> reading = api_.expenseDetail(expenseId);
    co_return co_await std::move(reading);
}

// The parameters are taken by value because the coroutine's frame must own them across each
// suspension; references to a caller's temporaries could dangle.
QCoro::Task<> ExpenseWrites::update(QString expenseId, api::ExpenseUpdate update) {
    co_await api_.updateExpense(expenseId, update);
    const data::CacheEvent event = changed(data::ChangedKind::expense, expenseId);
    // Awaited and not just started, so a caller that awaits the update continues after the cache
    // has dealt with the event.
    co_await sink_(event);
}

QCoro::Task<QList<Participant>> ExpenseWrites::addPerson(QString groupId, QString name) {
    const api::AddGroupMemberInput input = byName(name);
    co_await api_.addGroupMember(groupId, input);
    // Read after the add has been accepted, so the list returned below comes from the service and
    // not from a local guess at the new member.
    const api::GroupDetail detail = co_await api_.groupDetail(groupId);
    const data::CacheEvent event = changed(data::ChangedKind::group, groupId);
    co_await sink_(event);
    co_return participantsOf(detail.members());
}

namespace {

std::shared_ptr<ExpenseWrites> makeExpenseWrites(platform::ProviderContainer& container) {
    std::shared_ptr<api::TobrixApi> api = container.read(data::apiProvider);
    std::shared_ptr<data::QueryClient> cache = container.read(data::queryClientProvider);
    // The writes keep both services alive: the container outlives every reader.
    CacheEventSink sink = [cache](data::CacheEvent event) { return cache->apply(event); };
    // ExpenseWrites stores a plain reference to the API, so the deleter captures the shared
    // pointer and keeps the API alive until the writes are deleted. The query client is held the
    // same way by the sink's capture. Replacing this with make_shared would drop the hold on the
    // API.
    return std::shared_ptr<ExpenseWrites>(new ExpenseWrites(*api, std::move(sink)),
                                          [api](ExpenseWrites* writes) { delete writes; });
}

}  // namespace

const platform::Provider<ExpenseWrites> expenseWritesProvider(QStringLiteral("expenseWritesProvider"),
                                                              makeExpenseWrites);

}  // namespace tobrix::expense
