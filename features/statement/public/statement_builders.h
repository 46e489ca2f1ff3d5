#pragma once

// The three offline statement documents, built from the detail the device already holds. Every
// text is the translator's plain text (no isolation marks); money and dates follow its locale.

#include <QDateTime>
#include <QString>

#include "features/people/public/friend_view.h"
#include "features/statement/public/statement_doc.h"

namespace tobrix::l10n {
class Translator;
}
namespace tobrix::people {
class GroupView;
}
namespace tobrix::wallet {
class WalletView;
}

namespace tobrix::statement {

using people::StatementFilter;

// "+" above zero, U+2212 below, nothing at zero, then the magnitude as money of the currency.
QString signedMoney(qint64 cents, const QString& currency, const QString& localeTag);
// positive above zero, negative below, plain at zero.
StatementTone toneOf(qint64 cents);

StatementDoc buildFriendStatement(StatementFilter filter, const QDateTime& now,
                                  const l10n::Translator& translator, const people::FriendView& view);
StatementDoc buildGroupStatement(const QDateTime& now, const l10n::Translator& translator,
                                 const people::GroupView& view);
// `period` is the text the wallet job made of the chosen range.
StatementDoc buildWalletStatement(const QDateTime& now, const QString& period,
                                  const l10n::Translator& translator, const wallet::WalletView& view);

}  // namespace tobrix::statement
