/*
 * Reads a queued group expense back from the JSON body of its request into the values a form is
 * prefilled with. queuedGroupExpense fetches its fields through textAt, _cents and queuedShares,
 * which turn missing or wrongly typed values into empty text, 0 or no share instead of failing.
 * isGroupEntry tells whether an outbox item names a group at all.
 */
#include "features/expense/public/queued_expense.h"

#include <cmath>
#include <limits>

#include "data/src/outbox/outbox.h"

namespace tobrix::expense {

namespace {

// The result points into the object itself, so it is valid just as long as that JSON lives
// unchanged. Null stands for both a missing key and a value that is not an object.
const core::Json* member(const core::Json& object, const char* key) {
    if (!object.is_object()) {
        return nullptr;
    }
    const auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

std::optional<QString> textAt(const core::Json& object, const char* key) {
    const core::Json* value = member(object, key);
    if (value == nullptr || !value->is_string()) {
        return std::nullopt;
    }
    return core::toQString(value->get_ref<const std::string&>());
}

}  // namespace

qint64 _cents(const core::Json& value) {
    // is_number_integer is also true for unsigned numbers, so those are kept out here and get
    // their range check below.
    if (value.is_number_integer() && !value.is_number_unsigned()) {
        return value.get<qint64>();
    }
    if (value.is_number_unsigned()) {
        const auto whole = value.get<std::uint64_t>();
        // A value above the signed maximum would turn negative in the cast, so it counts as 0.
        return whole <= static_cast<std::uint64_t>(std::numeric_limits<qint64>::max()) ? static_cast<qint64>(whole)
                                                                                         : 0;
    }
    if (value.is_number_float()) {
        // Cuts towards zero: 12.9 gives 12 and -12.9 gives -12.
        const double whole = std::trunc(value.get<double>());
        // 2^63 is exactly representable; anything at or past it does not fit.
        constexpr double kLimit = 9223372036854775808.0;
        // Casting a double that does not fit is undefined behaviour, so NaN, infinities and values
        // out of range end here. The lower bound itself is let through, because -2^63 fits a
        // qint64.
        if (!std::isfinite(whole) || whole >= kLimit || whole < -kLimit) {
            return 0;
        }
        return static_cast<qint64>(whole);
    }
    return 0;
}

// The presence of the text decides, not its content: an empty groupId still counts as a group
// entry.
bool isGroupEntry(const data::OutboxItem& item) {
    return textAt(item.request.body(), "groupId").has_value();
}

RefMap<qint64> queuedShares(const core::Json& splits) {
    RefMap<qint64> shares;
    if (!splits.is_array()) {
        return shares;
    }
    for (const core::Json& element : splits) {
        if (!element.is_object()) {
            continue;
        }
        QString ref;
        // The user id wins when an element has both. An element with neither cannot be matched to
        // a person and is skipped.
        if (const auto userId = textAt(element, "userId")) {
            ref = *userId;
        } else if (const auto email = textAt(element, "inviteEmail")) {
            // The prefix keeps invited people apart from user ids, and lower case makes spellings
            // that differ just in case lead to the same ref.
            ref = QStringLiteral("e:") + email->toLower();
        } else {
            continue;
        }
        const core::Json* amount = member(element, "amountCents");
        // A missing amount counts as 0, but the person still gets an entry.
        shares = withEntry(shares, ref, amount ? _cents(*amount) : 0);
    }
    return shares;
}

QueuedGroupExpense queuedGroupExpense(const QString& id, const core::Json& body,
                                      const std::function<QString(const QString&)>& categoryLabel,
                                      const std::function<QString(const QString&)>& localDay) {
    QString category = textAt(body, "category").value_or(QString());
    if (category.isEmpty()) {
        category = QStringLiteral("general");
    }
    QString description = textAt(body, "description").value_or(QString());
    // Undoes what expenseLabels does for a blank description. If "general" is labelled "General",
    // a stored "General" becomes empty again, so the label does not appear as text the user typed.
    // This works while the label is in the language the body was written in.
    if (description == categoryLabel(category)) {
        description.clear();
    }
    const core::Json* amount = member(body, "amountCents");
    const core::Json* splits = member(body, "splits");

    QueuedGroupExpense queued;
    queued.id = id;
    queued.groupId = textAt(body, "groupId").value_or(QString());
    queued.currency = textAt(body, "currency").value_or(QString());
    queued.prefill.amountCents = amount ? _cents(*amount) : 0;
    queued.prefill.description = description;
    queued.prefill.category = category;
    // localDay is given an empty string when the body has no occurredAt, so it must be able to
    // take one.
    queued.prefill.day = localDay(textAt(body, "occurredAt").value_or(QString()));
    queued.prefill.currency = queued.currency;
    queued.prefill.note = textAt(body, "note").value_or(QString());
    queued.prefill.paidById = textAt(body, "paidById").value_or(QString());
    queued.prefill.shares = splits ? queuedShares(*splits) : RefMap<qint64>();
    return queued;
}

}  // namespace tobrix::expense
