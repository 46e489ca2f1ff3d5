/*
 * Turns a friend, group or wallet view into a StatementDoc, a document of finished strings and
 * tones with no drawing in it. Each builder fills its tables and lines from the view, then takes
 * the shared parts from baseDoc and adds its own headings. Signed amounts pass through signedMoney
 * and toneOf, so sign and tone follow the same number. The friend builder adds up its own
 * balances, while the group and wallet builders print figures the view already holds. Optional
 * parts left unset here take no space in the layout.
 */
#include "features/statement/public/statement_builders.h"

#include <QHash>
#include <algorithm>
#include <limits>

#include "core/src/format/argument_error.h"
#include "core/src/format/money_format.h"
#include "core/src/text/expense_titles.h"
#include "core/src/time/dates.h"
#include "features/people/public/group_view.h"
#include "features/wallet/public/wallet_model.h"
#include "l10n/src/catalog/translator.h"

namespace tobrix::statement {

namespace {

// The core formatter's minus: one sign in the document and the app.
constexpr QChar kMinusSign(u'-');
constexpr QChar kEmDash(0x2014);

// The magnitude of an amount, also for the one whose negation does not fit.
qint64 magnitudeOf(qint64 cents) {
    // Negating the smallest qint64 would overflow, so the largest one stands in, one cent short:
    // -9223372036854775808 gives 9223372036854775807.
    if (cents == std::numeric_limits<qint64>::min()) {
        return std::numeric_limits<qint64>::max();
    }
    return cents < 0 ? -cents : cents;
}

// formatMoney, or the plain number and the code for a code that is not one.
QString moneyText(qint64 cents, const QString& currency, const QString& localeTag) {
    try {
        return core::formatMoney(cents, localeTag, currency);
    } catch (const core::ArgumentError&) {
        return core::formatAmount(cents, currency, localeTag) + QLatin1Char(' ') + currency;
    }
}

QString dateText(const QString& occurredAt, const QString& localeTag) {
    return core::formatDate(core::DateValue(occurredAt), localeTag);
}

// The lambda captures plain by reference, so the returned titles must not be used after that
// translator is gone. The builders keep them as locals for this reason.
core::ExpenseTitles titlesFor(const l10n::Translator& plain) {
    return core::ExpenseTitles(
        [&plain](const QString& category) { return plain.tPlain(QStringLiteral("categories.") + category); },
        plain.tPlain(QStringLiteral("txdetail.expense")));
}

// The parts every statement shares.
StatementDoc baseDoc(const QDateTime& now, const l10n::Translator& plain) {
    StatementDoc doc;
    doc.rtl = plain.rtl();
    doc.title = plain.tPlain(QStringLiteral("export.title"));
    doc.footer = plain.tPlain(QStringLiteral("export.footer"));
    doc.generatedOn =
        plain.tPlain(QStringLiteral("export.generatedOn"),
                     {{QStringLiteral("date"), core::formatDate(core::DateValue(now), plain.code())}});
    // A default for tables without rows; a builder that wants other words overwrites it after
    // calling baseDoc.
    doc.emptyText = plain.tPlain(QStringLiteral("export.empty"));
    return doc;
}

StatementColumn column(const l10n::Translator& plain, const char* key, int flex, bool endAligned = false) {
    return StatementColumn{plain.tPlain(QString::fromLatin1(key)), flex, endAligned};
}

StatementCell amountCell(qint64 cents, const QString& currency, const QString& localeTag) {
    return StatementCell{signedMoney(cents, currency, localeTag), toneOf(cents)};
}

// Sums per currency in first-seen order.
struct CurrencySums {
    // QHash iterates in no dependable order, so the list remembers when each currency first
    // appeared. Both hold the same set of currencies.
    QList<QString> order;
    QHash<QString, qint64> sums;

    void add(const QString& currency, qint64 cents) {
        // The test has to come before the addition: operator[] inserts a zero for an unknown
        // currency, after which contains would be true and the currency would never reach the
        // list.
        if (!sums.contains(currency)) {
            order.append(currency);
        }
        sums[currency] += cents;
    }
};

}  // namespace

QString toString(StatementTone tone) {
    // There is no default branch, so a compiler can warn when a new tone is not handled. The plain
    // case leaves the switch and shares the final return.
    switch (tone) {
        case StatementTone::positive:
            return QStringLiteral("positive");
        case StatementTone::negative:
            return QStringLiteral("negative");
        case StatementTone::muted:
            return QStringLiteral("muted");
        case StatementTone::plain:
            break;
    }
    return QStringLiteral("plain");
}

// Formats the magnitude first and then puts the sign in front, so the sign stands at the left in
// every locale: -1250 becomes the minus followed by the text for 1250. Zero gets no sign.
QString signedMoney(qint64 cents, const QString& currency, const QString& localeTag) {
    const QString magnitude = moneyText(magnitudeOf(cents), currency, localeTag);
    if (cents > 0) {
        return QLatin1Char('+') + magnitude;
    }
    if (cents < 0) {
        return kMinusSign + magnitude;
    }
    return magnitude;
}

StatementTone toneOf(qint64 cents) {
    if (cents > 0) {
        return StatementTone::positive;
    }
    return cents < 0 ? StatementTone::negative : StatementTone::plain;
}

// Makes one pass over the activity that writes the rows and adds up each currency, then turns the
// sums that are not zero into total lines. The document is assembled last because its total note
// depends on whether lines are left.
StatementDoc buildFriendStatement(StatementFilter filter, const QDateTime& now,
                                  const l10n::Translator& translator, const people::FriendView& view) {
    const l10n::Translator& plain = translator.plain();
    const QString locale = plain.code();
    const QString name = view.detail().friendInfo().name();
    const core::ExpenseTitles titles = titlesFor(plain);
    const QSet<QString>& open = view.stats().openIds;

    StatementTable table;
    table.columns = {column(plain, "export.colDate", 3), column(plain, "export.colDescription", 6),
                     column(plain, "export.colAmount", 4, true)};
    CurrencySums sums;
    for (const api::FriendActivity& item : view.activity()) {
        // Skipped entries are left out of the sums as well as the rows, so the totals always match
        // the rows shown above them.
        if (filter == StatementFilter::since && !open.contains(item.id())) {
            continue;
        }
        qint64 delta = 0;
        QString description;
        if (const auto* expense = item.asExpense()) {
            delta = expense->youOwe();
            description = titles.title(expense->description(), expense->category());
        } else {
            const auto* payment = item.asSettlement();
            // A payment from you counts up and one to you counts down: 500 cents you paid adds 500
            // to the sum, 500 you received takes 500 away.
            delta = payment->fromYou() ? payment->amountCents() : -payment->amountCents();
            description = plain.tPlain(QStringLiteral("settle.settledNote"));
        }
        sums.add(item.currency(), delta);
        table.rows.append(StatementRow{
            {StatementCell{dateText(item.occurredAt(), locale), StatementTone::plain},
             StatementCell{description, StatementTone::plain}, amountCell(delta, item.currency(), locale)}});
    }

    QList<QString> balances;
    for (const QString& currency : sums.order) {
        // A currency whose entries cancel out, such as +500 and -500, gets no total line although
        // its rows stay in the table.
        if (sums.sums.value(currency) != 0) {
            balances.append(currency);
        }
    }
    // The largest amount comes first whatever its sign, so -900 stands before 300. The raw cents
    // are compared across currencies without conversion, and the stable sort keeps equal amounts
    // in first-seen order.
    std::stable_sort(balances.begin(), balances.end(), [&sums](const QString& a, const QString& b) {
        return magnitudeOf(sums.sums.value(a)) > magnitudeOf(sums.sums.value(b));
    });
    QList<StatementLine> lines;
    for (const QString& currency : balances) {
        const qint64 sum = sums.sums.value(currency);
        // One sentence per language, as the server's statement says it: a name glued to "Owes you"
        // read "Fay Owes you" and put the words in the wrong order in other languages.
        const QString label = plain.tPlain(
            sum > 0 ? QStringLiteral("friends.nameOwesYou") : QStringLiteral("friends.youOweName"),
            {{QStringLiteral("name"), name}});
        lines.append(
            StatementLine{people::startCase(label), signedMoney(sum, currency, locale), toneOf(sum)});
    }

    StatementDoc doc = baseDoc(now, plain);
    doc.subtitle = plain.tPlain(QStringLiteral("export.subtitle"), {{QStringLiteral("name"), name}});
    doc.periodLabel = plain.tPlain(QStringLiteral("export.period"));
    const bool since = filter == StatementFilter::since;
    doc.periodValue =
        plain.tPlain(since ? QStringLiteral("export.filterSince") : QStringLiteral("export.filterAll"));
    doc.periodHint =
        plain.tPlain(since ? QStringLiteral("export.openOnlyHint") : QStringLiteral("export.allHint"));
    doc.tables = {table};
    doc.totalLabel = plain.tPlain(QStringLiteral("export.total"));
    // No lines means there was nothing to count or every currency cancelled out. The note is then
    // what keeps the total block in the layout, which drops it only when both totals and note are
    // missing.
    if (lines.isEmpty()) {
        doc.totalNote = plain.tPlain(QStringLiteral("export.settledAll"));
    }
    doc.totals = std::move(lines);
    return doc;
}

// Builds two titled tables, the balance of each member and the activity, with the group's figures
// as stats above them. Period and totals stay unset, so the layout reserves no period block and
// ends with the footer alone.
StatementDoc buildGroupStatement(const QDateTime& now, const l10n::Translator& translator,
                                 const people::GroupView& view) {
    const l10n::Translator& plain = translator.plain();
    const QString locale = plain.code();
    const api::GroupDetail& detail = view.detail();
    const core::ExpenseTitles titles = titlesFor(plain);

    const QString type = detail.group().type();
    // Only the three listed types are turned into a catalog key. Any other value, an empty one
    // included, uses the key for other, so data can't ask for a text under an unexpected key.
    const QString typeKey = type == QLatin1String("trip") || type == QLatin1String("flatshare") ||
                                    type == QLatin1String("restaurant")
                                ? QStringLiteral("groups.type.") + type
                                : QStringLiteral("groups.type.other");

    StatementTable balances;
    balances.title = plain.tPlain(QStringLiteral("groups.balances"));
    balances.columns = {column(plain, "export.colMember", 6), column(plain, "export.colAmount", 4, true)};
    for (const api::GroupMember& member : detail.members()) {
        const QString name = member.isYou() ? plain.tPlain(QStringLiteral("common.you")) : member.name();
        // A member without balances still gets a row, with a muted dash for the amount; the loop
        // below would add none and the person would vanish from the table.
        if (member.balances().isEmpty()) {
            balances.rows.append(StatementRow{{StatementCell{name, StatementTone::plain},
                                               StatementCell{QString(kEmDash), StatementTone::muted}}});
            continue;
        }
        bool first = true;
        for (const api::CurrencyBalance& balance : member.balances()) {
            // The name is printed once per member: balances in two currencies make two rows, the
            // second with an empty name cell.
            balances.rows.append(StatementRow{{StatementCell{first ? name : QString(), StatementTone::plain},
                                               amountCell(balance.net(), balance.currency(), locale)}});
            first = false;
        }
    }

    StatementTable activity;
    activity.title = plain.tPlain(QStringLiteral("groups.expenses"));
    activity.columns = {column(plain, "export.colDate", 3), column(plain, "export.colEntry", 5),
                        column(plain, "export.colWho", 4), column(plain, "export.colAmount", 3, true)};
    for (const api::GroupActivity& entry : detail.activity()) {
        const bool settlement = entry.kind() == QLatin1String("settlement");
        const QString what = settlement ? plain.tPlain(QStringLiteral("settle.settledNote"))
                                        : titles.title(entry.title(), entry.category());
        // The optional recipient is tested before it is dereferenced. A settlement without one
        // falls back to the payer's name, as an expense does.
        const QString who = settlement && entry.toName()
                                ? plain.tPlain(QStringLiteral("groups.paymentLine"),
                                               {{QStringLiteral("from"), entry.payerName()},
                                                {QStringLiteral("to"), *entry.toName()}})
                                : entry.payerName();
        // Amounts here get no plus sign and no gain or loss tone, because they are what was paid
        // and not a change in your balance. Settlements are muted to set them apart from expenses.
        activity.rows.append(
            StatementRow{{StatementCell{dateText(entry.occurredAt(), locale), StatementTone::plain},
                          StatementCell{what, StatementTone::plain}, StatementCell{who, StatementTone::plain},
                          StatementCell{moneyText(entry.amountCents(), entry.currency(), locale),
                                        settlement ? StatementTone::muted : StatementTone::plain}}});
    }

    // Gives one line per currency, in the order received and without adding currencies together.
    // An empty list gives a stat with a label and no values.
    auto moneyLines = [&locale](const QList<api::CurrencyAmount>& amounts) {
        QList<QString> lines;
        for (const api::CurrencyAmount& amount : amounts) {
            lines.append(moneyText(amount.cents(), amount.currency(), locale));
        }
        return lines;
    };

    StatementDoc doc = baseDoc(now, plain);
    doc.subtitle = plain.tPlain(QStringLiteral("export.groupSubtitle"),
                                {{QStringLiteral("name"), detail.group().name()}});
    // Setting meta also makes the head block taller in the layout, which checks only whether it
    // has a value.
    doc.meta = plain.tPlain(typeKey) + QStringLiteral(" \u00B7 ") +
               plain.tPlain(QStringLiteral("groups.memberCount"),
                            {{QStringLiteral("count"), static_cast<qint64>(detail.members().size())}});
    doc.stats = {
        StatementStat{plain.tPlain(QStringLiteral("groups.totalSpent")),
                      moneyLines(detail.totalSpentByCurrency())},
        StatementStat{plain.tPlain(QStringLiteral("groups.expenses")),
                      {QString::number(detail.expenseCount())}},
        StatementStat{plain.tPlain(QStringLiteral("groups.yourShare")),
                      moneyLines(detail.yourShareByCurrency())},
    };
    // The layout places tables in list order, so balances come before activity. A table without
    // rows is kept and shows the empty text under its title.
    doc.tables = {balances, activity};
    return doc;
}

// Takes three separate sets of figures from the view: overall balances for the summary, filtered
// entries for the rows and the period's net for the totals. The period text is printed as passed
// in and is not compared with the entries, so the caller must pass the one that belongs to the
// view.
StatementDoc buildWalletStatement(const QDateTime& now, const QString& period,
                                  const l10n::Translator& translator, const wallet::WalletView& view) {
    const l10n::Translator& plain = translator.plain();
    const QString locale = plain.code();

    QList<StatementLine> summary;
    for (const api::CurrencyAmount& amount : view.overall()) {
        // Each currency has its own line under the same label, so only the amount tells them
        // apart.
        summary.append(StatementLine{plain.tPlain(QStringLiteral("wallet.currentBalance")),
                                     signedMoney(amount.cents(), amount.currency(), locale),
                                     toneOf(amount.cents())});
    }

    StatementTable table;
    table.columns = {column(plain, "export.colDate", 3), column(plain, "export.colDescription", 6),
                     column(plain, "export.colAmount", 4, true)};
    for (const api::WalletTx& tx : view.filtered()) {
        table.rows.append(
            StatementRow{{StatementCell{dateText(tx.occurredAt(), locale), StatementTone::plain},
                          StatementCell{wallet::walletTxTitle(plain, tx), StatementTone::plain},
                          amountCell(wallet::signedCents(tx), tx.currency(), locale)}});
    }

    QList<StatementLine> totals;
    for (const api::CurrencyAmount& net : view.periodNet()) {
        totals.append(StatementLine{plain.tPlain(net.cents() > 0 ? QStringLiteral("wallet.income")
                                                                 : QStringLiteral("wallet.expense")),
                                    signedMoney(net.cents(), net.currency(), locale), toneOf(net.cents())});
    }

    StatementDoc doc = baseDoc(now, plain);
    doc.subtitle =
        plain.tPlain(QStringLiteral("export.walletSubtitle"), {{QStringLiteral("name"), view.name()}});
    doc.periodLabel = plain.tPlain(QStringLiteral("export.period"));
    doc.periodValue = period;
    doc.summary = std::move(summary);
    doc.tables = {table};
    doc.totalLabel = plain.tPlain(QStringLiteral("export.walletTotal"));
    doc.totals = std::move(totals);
    // Must come after baseDoc, which has already filled in the general text for empty tables.
    doc.emptyText = plain.tPlain(QStringLiteral("wallet.noneInRange"));
    return doc;
}

}  // namespace tobrix::statement
