#pragma once

// The two request bodies of expenses (a creation queued through the outbox, an update sent
// straight to the service) and the two direct expense writes.

#include <QCoroTask>
#include <QList>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

#include "data/src/query/cache_event.h"
#include "features/expense/public/expense_model.h"
#include "platform/providers/provider.h"

namespace tobrix::api {
class ExpenseCreate;
class ExpenseUpdate;
class SplitInput;
class TobrixApi;
}  // namespace tobrix::api

namespace tobrix::core {
class Clock;
class ZoneRules;
}  // namespace tobrix::core

namespace tobrix::expense {

// Category key to its translated label ("categories." + key in the user's language).
using CategoryLabel = std::function<QString(const QString& categoryKey)>;

struct ExpenseLabels {
    QString category;
    QString description;

    friend bool operator==(const ExpenseLabels&, const ExpenseLabels&) = default;
};

// The category ("general" for an empty key) and the trimmed description, or the category's
// label when the description is blank.
ExpenseLabels expenseLabels(const QString& categoryKey, const CategoryLabel& label,
                            const QString& description);

// The shares as the service takes them, in the same order.
QList<api::SplitInput> _splitInputs(const QList<ParticipantShare>& shares);

// The creation body of a new group expense, dated on the day at the clock's time of day.
api::ExpenseCreate groupExpenseBody(qint64 amountCents, const QString& categoryKey,
                                    const CategoryLabel& label, const QString& currency, const QString& day,
                                    const QString& description, const QString& groupId,
                                    const QString& clientId, const QString& note, const core::Clock& clock,
                                    const QString& payerId, const QList<ParticipantShare>& splits,
                                    const core::ZoneRules* zone = nullptr);

// The update of a stored expense. The address is always sent (null clears it) and so is the
// note (an emptied note is null and clears too); the money fields only with a reprice.
api::ExpenseUpdate expenseUpdateBody(const QString& address, const QString& categoryKey,
                                     const CategoryLabel& label, const QString& day,
                                     const QString& description, const QString& note,
                                     const core::Clock& clock, const Reprice& reprice,
                                     const core::ZoneRules* zone = nullptr);

// Hands a cache event to the query cache; completes when the watched queries were refetched.
using CacheEventSink = std::function<QCoro::Task<>(data::CacheEvent)>;

// The direct (online) expense writes. Failures of the service pass through unchanged; the cache
// hears of a change only after the service accepted it.
// What an edit sheet opened with, in the form an update carries it.
struct OpenedValues {
    QString description;
    QString category;
    std::optional<QString> note;
    std::optional<QString> address;
    QString day;
};

// The opened values of an expense as expenseUpdateBody would send them unchanged.
OpenedValues openedValues(const EditingExpense& editing, const CategoryLabel& label, const QString& day);

// What an edit sends: the fields the user changed from what the sheet opened with, and for every
// other field what the service holds now (the note and the address are left out, so the service
// keeps them). A sheet opened before another window's change never puts that change back.
api::ExpenseUpdate changedOnly(const api::ExpenseUpdate& typed, const QString& typedDay,
                               const OpenedValues& opened, const api::ExpenseDetail& current);

class ExpenseWrites {
  public:
    ExpenseWrites(api::TobrixApi& api, CacheEventSink sink) : api_(api), sink_(std::move(sink)) {}

    // The expense as the service holds it now.
    QCoro::Task<api::ExpenseDetail> current(QString expenseId);
    QCoro::Task<> update(QString expenseId, api::ExpenseUpdate update);
    // Adds a person by name to the group; gives the group's fresh member list.
    QCoro::Task<QList<Participant>> addPerson(QString groupId, QString name);

  private:
    api::TobrixApi& api_;
    CacheEventSink sink_;
};

// Over the container's API facade, with the query client as the cache-event sink.
extern const platform::Provider<ExpenseWrites> expenseWritesProvider;

}  // namespace tobrix::expense
