/*
 * Keeps the editable state of a wallet transaction form and converts it to and from what is
 * remembered, queued or sent. The form relays edits of its two text controllers and its own
 * setters through one changed() signal. The last direction and currency of a wallet are stored as
 * one preference string, which later supplies a new form's defaults. The free functions below the
 * form build request bodies from plain values, and reopenQueuedWalletTx goes the other way,
 * reading a queued JSON body leniently so that missing or mistyped fields get fallbacks.
 */
#include "features/wallet/public/wallet_tx_form.h"

#include <atomic>
#include <cmath>
#include <cstdint>
#include <limits>

#include "api/src/errors.h"
#include "core/src/format/amount_input.h"
#include "core/src/format/js_number.h"
#include "core/src/time/dates.h"
#include "core/src/time/zone_rules.h"
#include "features/expense/public/text_controller.h"
#include "features/people/public/friend_view.h"
#include "platform/preferences/preferences_store.h"

namespace tobrix::wallet {

namespace {

// Increments before returning, so the first key is 1. The counter is shared by the whole process
// and atomic, so two forms do not get the same key even when created on different threads.
quint64 nextQuickKey() {
    static std::atomic<quint64> next{0};
    return ++next;
}

// Text of nothing but whitespace becomes none, so a blank note is not stored as an empty string; "
// rent " gives "rent".
std::optional<QString> trimmedOrNone(const QString& text) {
    const QString trimmed = core::jsTrim(text);
    return trimmed.isEmpty() ? std::nullopt : std::optional<QString>(trimmed);
}

// Joins the chosen day with the clock's current time of day. A null zone means the system's zone.
QString occurredAt(const QString& day, const core::Clock& clock, const core::ZoneRules* zone) {
    return api::isoMillis(core::dateWithCurrentTime(day, clock, zone ? *zone : core::ZoneRules::system()));
}

}  // namespace

// "general" is also the fallback of the body builders and of reopenQueuedWalletTx, so renaming it
// here means changing it there too.
const QStringList& walletTxCategories() {
    static const QStringList categories{
        QStringLiteral("general"),   QStringLiteral("salary"),    QStringLiteral("food"),
        QStringLiteral("groceries"), QStringLiteral("transport"), QStringLiteral("entertainment"),
        QStringLiteral("shopping"),  QStringLiteral("health"),    QStringLiteral("gift")};
    return categories;
}

// Both controllers are children of the form and get their first text before the signals are
// connected, so filling a new form does not emit changed().
WalletTxForm::WalletTxForm(Fields fields, QObject* parent)
    : QObject(parent),
      amount_(new expense::TextController(fields.amount, this)),
      note_(new expense::TextController(fields.note, this)),
      direction_(std::move(fields.direction)),
      currency_(std::move(fields.currency)),
      category_(std::move(fields.category)),
      day_(std::move(fields.day)),
      today_(std::move(fields.today)),
      quickKey_(nextQuickKey()) {
    const auto relay = [this] {
        if (!restoring_) {
            Q_EMIT changed();
        }
    };
    connect(amount_, &expense::TextController::changed, this, relay);
    connect(note_, &expense::TextController::changed, this, relay);
}

WalletTxForm::~WalletTxForm() = default;

// Counts the two texts only: another direction, currency, category or day does not make the form
// dirty, while a form that starts with an amount is dirty from the start.
bool WalletTxForm::dirty() const {
    return !core::jsTrim(amount_->text()).isEmpty() || !core::jsTrim(note_->text()).isEmpty();
}

// Empty or unreadable text gives 0, so a caller has to treat 0 as no amount.
qint64 WalletTxForm::amountCents() const {
    return core::parseAmountToCents(amount_->text()).value_or(0);
}

// Like the other setters, notifies even when the value stays the same, so a listener that calls it
// unconditionally from changed() would recurse.
void WalletTxForm::setDirection(const QString& direction) {
    direction_ = direction;
    Q_EMIT changed();
}

void WalletTxForm::setCurrency(const QString& currency) {
    currency_ = currency;
    Q_EMIT changed();
}

void WalletTxForm::setDay(const QString& day) {
    day_ = day;
    Q_EMIT changed();
}

void WalletTxForm::setCategory(const std::optional<QString>& category) {
    category_ = category;
    Q_EMIT changed();
}

void WalletTxForm::setSaving(bool saving) {
    saving_ = saving;
    Q_EMIT changed();
}

// Without the flag each setText could notify halfway, for example with the draft's amount beside
// the old category. The flag is cleared before the single signal at the end, so that text a
// listener edits in response is relayed again.
void WalletTxForm::restore(const WalletTxFormDraft& draft) {
    restoring_ = true;
    direction_ = draft.direction;
    amount_->setText(draft.amount);
    currency_ = draft.currency;
    category_ = draft.category;
    note_->setText(draft.note);
    day_ = draft.day;
    restoring_ = false;
    Q_EMIT changed();
}

// Reads the "direction|currency" form written by rememberWalletTx; "income|EUR" splits at index 6.
std::optional<LastWalletTx> lastWalletTx(const platform::PreferencesStore& prefs, const QString& walletId) {
    const std::optional<QString> stored = prefs.getString(kLastTxKeyPrefix + walletId);
    if (!stored) {
        return std::nullopt;
    }
    const qsizetype bar = stored->indexOf(QLatin1Char('|'));
    // Rejects a missing bar (-1), an empty direction (0) and an empty currency (bar in last
    // place).
    if (bar <= 0 || bar == stored->size() - 1) {
        return std::nullopt;
    }
    const QString direction = stored->left(bar);
    if (direction != QLatin1String("income") && direction != QLatin1String("expense")) {
        return std::nullopt;
    }
    return LastWalletTx{direction, stored->mid(bar + 1)};
}

// An explicit direction wins over the remembered one, yet the remembered currency still applies.
// With "expense|USD" stored, no direction given, a EUR wallet and user currencies EUR and GBP, the
// result is expense in EUR, because USD is no longer among the choices.
WalletTxDefaults walletTxDefaults(const platform::PreferencesStore& prefs, const QStringList& userCurrencies,
                                  const std::optional<QString>& direction, const QString& walletCurrency,
                                  const QString& walletId) {
    const std::optional<LastWalletTx> last = lastWalletTx(prefs, walletId);
    WalletTxDefaults defaults;
    defaults.direction = direction ? *direction : (last ? last->direction : QStringLiteral("income"));
    const bool known = last && (last->currency == walletCurrency || userCurrencies.contains(last->currency));
    defaults.currency = known ? last->currency : walletCurrency;
    return defaults;
}

// The strings are taken by value so that the coroutine owns them across the wait; prefs is only a
// reference and must stay alive while the write runs.
QCoro::Task<> rememberWalletTx(platform::PreferencesStore& prefs, QString walletId, QString currency,
                               QString direction) {
    auto write = prefs.setString(kLastTxKeyPrefix + walletId, direction + QLatin1Char('|') + currency);
    co_await std::move(write);
}

// The category counts only for savings; otherwise "general" is sent whatever was passed. The
// amount is taken as it is, so the caller checks it first.
api::WalletTxCreate walletTxBody(qint64 amountCents, const std::optional<QString>& category,
                                 const QString& currency, const QString& day, const QString& direction,
                                 const QString& clientId, const QString& note, const core::Clock& clock,
                                 bool savings, const QString& walletId, const core::ZoneRules* zone) {
    const QString chosen = savings && category ? *category : QStringLiteral("general");
    return api::WalletTxCreate({.id = clientId,
                                .walletId = walletId,
                                .direction = direction,
                                .amountCents = amountCents,
                                .currency = currency,
                                .category = chosen,
                                .note = trimmedOrNone(note),
                                .occurredAt = occurredAt(day, clock, zone)});
}

// The direction comes from the edited transaction, so an edit cannot flip it. Unlike walletTxBody,
// a given category is kept for either kind of wallet.
api::WalletTxUpdate walletTxUpdateBody(qint64 amountCents, const std::optional<QString>& category,
                                       const QString& currency, const QString& day, const QString& note,
                                       const core::Clock& clock, const api::WalletTx& editing,
                                       const core::ZoneRules* zone) {
    return api::WalletTxUpdate({.direction = editing.direction(),
                                .amountCents = amountCents,
                                .currency = currency,
                                .category = category.value_or(QStringLiteral("general")),
                                // An emptied note is sent as null, so the stored one is cleared.
                                .note = api::Patch<QString>::set(trimmedOrNone(note)),
                                .occurredAt = occurredAt(day, clock, zone)});
}

namespace {

// The type is checked before reading, since get would throw on a number or null.
QString textOr(const core::Json& body, const char* key, const QString& fallback) {
    const auto it = body.find(key);
    return it != body.end() && it->is_string() ? QString::fromStdString(it->get<std::string>()) : fallback;
}

// The whole part of a number, toward zero; 0 for anything else or what does not fit.
qint64 wholeCents(const core::Json& body, const char* key) {
    const auto it = body.find(key);
    if (it == body.end()) {
        return 0;
    }
    // Unsigned numbers count as integers here too, so they are told apart inside; one above the
    // qint64 maximum gives 0 instead of wrapping to a negative amount.
    if (it->is_number_integer()) {
        if (it->is_number_unsigned()) {
            const auto value = it->get<std::uint64_t>();
            return value > static_cast<std::uint64_t>(std::numeric_limits<qint64>::max())
                       ? 0
                       : static_cast<qint64>(value);
        }
        return it->get<qint64>();
    }
    // 12.9 gives 12 and -12.9 gives -12. The limit lies just below 2^63, about 9.22e18, which
    // keeps the cast defined; 1e19, infinity and NaN give 0.
    if (it->is_number_float()) {
        const double value = std::trunc(it->get<double>());
        constexpr double limit = 9.2e18;
        return std::isfinite(value) && value > -limit && value < limit ? static_cast<qint64>(value) : 0;
    }
    return 0;
}

}  // namespace

QueuedWalletTxOpening reopenQueuedWalletTx(const QString& clientId, const core::Json& body,
                                           const std::optional<api::WalletSummary>& listRow,
                                           const std::optional<api::WalletInfo>& detailWallet,
                                           const core::Clock& clock, const core::ZoneRules* zone) {
    // A body that is not an object is read as an empty one, so each field takes its fallback. The
    // conditional yields a temporary, which the reference keeps alive until the function returns.
    const core::Json& object = body.is_object() ? body : core::Json::object();
    QueuedWalletTxOpening opening;
    opening.walletId = textOr(object, "walletId", QString());
    // The list row wins over the detail wallet, here and for the currency below. With neither, the
    // wallet counts as personal and takes the queued transaction's currency.
    const QString kind = listRow        ? listRow->kind()
                         : detailWallet ? detailWallet->kind()
                                        : QStringLiteral("personal");
    opening.savings = kind == QLatin1String("savings_group");
    const QString queuedCurrency = textOr(object, "currency", QString());
    opening.walletCurrency = listRow        ? listRow->currency()
                             : detailWallet ? detailWallet->currency()
                                            : queuedCurrency;

    QueuedWalletTx& tx = opening.tx;
    tx.id = clientId;
    // Anything but exactly "income", a missing value included, becomes an expense.
    tx.direction = textOr(object, "direction", QString()) == QLatin1String("income")
                       ? QStringLiteral("income")
                       : QStringLiteral("expense");
    tx.amountCents = wholeCents(object, "amountCents");
    tx.currency = queuedCurrency;
    const QString category = textOr(object, "category", QString());
    tx.category = category.isEmpty() ? QStringLiteral("general") : category;
    tx.note = textOr(object, "note", QString());
    const QString occurredAt = textOr(object, "occurredAt", QString());
    // Uses the same zone fallback as building the body does, because another zone could move a
    // time near midnight to the neighbouring day.
    tx.day = people::localDayOf(core::DateValue(occurredAt), clock, zone ? *zone : core::ZoneRules::system());
    return opening;
}

// The amount goes into one of two fields by kind: 5000 with savings set becomes the target and
// leaves the starting amount empty, and without it the reverse. Zero or a negative amount is
// dropped, leaving both empty.
api::WalletCreate walletCreateBody(std::optional<qint64> amountCents, const QString& currency,
                                   const QString& clientId, const QString& name, bool savings) {
    const std::optional<qint64> amount = amountCents && *amountCents > 0 ? amountCents : std::nullopt;
    return api::WalletCreate({.id = clientId,
                              .name = core::jsTrim(name),
                              .kind = savings ? QStringLiteral("savings_group") : QStringLiteral("personal"),
                              .currency = currency,
                              .targetAmountCents = savings ? amount : std::nullopt,
                              .startingAmountCents = savings ? std::nullopt : amount});
}

}  // namespace tobrix::wallet
