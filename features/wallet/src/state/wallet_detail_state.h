#pragma once

// The wallet detail screen's rules that do not need widgets: labels, the page key, the footer's
// shape, the menus, the write-failure text and the savings target input.

#include <QList>
#include <QRectF>
#include <QString>
#include <exception>
#include <optional>
#include <vector>

#include "api/src/dto/wallets_records.h"
#include "data/src/query/paged_list.h"
#include "features/wallet/public/wallet_model.h"
#include "features/wallet/public/wallet_range.h"
#include "l10n/src/generated/strings.h"

namespace tobrix::wallet {

// A custom range with both days reads as its two dates; everything else as the preset's name.
QString walletRangeLabel(const l10n::Translator& translator, const WalletRangeChoice& choice,
                         const QString& languageCode);

// Changes when the rows of the range change: wallet, preset, days and view scope.
QString walletDetailPageKey(const WalletView& view);

// The range picker's choices, in the picker's order: each preset with its name and icon.
struct WalletRangeOption {
    WalletRange range;
    QString label;
    QString icon;
};
QList<WalletRangeOption> walletRangeOptions(const l10n::Translator& translator);

// The kind, and the archived mark after it.
QString walletDetailSubtitle(const WalletView& view, const l10n::Strings& strings);

// The page's desktop commands: the statement needs entries in the range; a new entry needs a
// wallet that is still in use and a user who is one of its active members.
struct WalletDetailCommands {
    bool exportPdf = false;
    bool newWalletEntry = false;
    bool operator==(const WalletDetailCommands&) const = default;
};
WalletDetailCommands walletDetailCommands(const WalletView* view);

// The filled part of the target bar, which grows from the start side of the reading direction.
QRectF walletProgressFill(const QRectF& track, qint64 percent, bool rightToLeft);

enum class WalletFooterLayout { none, savings, personalPair, personalCompact };
inline constexpr int kWalletFooterPairWidth = 300;
inline constexpr int kWalletFooterPairGap = 10;
// Two buttons from 300 wide, and only while each gets the width its label needs (`buttonWidth`),
// so a long label never ends in an ellipsis.
WalletFooterLayout walletFooterLayout(const WalletView& view, int maxWidth, int buttonWidth = 0);

// The transaction rows shown so far, page by page.
inline data::PagedList walletTxPaging() {
    return data::PagedList(data::PagedList::kWalletTransactionsPageSize);
}

struct WalletDetailMenuEntry {
    enum class Kind {
        rename,
        editTarget,
        archive,
        restore,
        open,
        editTx,
        copyAmount,
        archiveTx,
        leave,
        archiveMember,
        revokeInvite
    };
    Kind kind;
    QString label;
    QString icon;
    QString hint;
    QString disabledReason;
};

// The header menu: the same for every member; every entry needs a connection.
QList<WalletDetailMenuEntry> walletDetailMenu(const WalletView& view, bool online,
                                              const l10n::Strings& strings);
// A transaction's menu: open and copy for every row, edit and archive for the user's own.
QList<WalletDetailMenuEntry> walletTxMenu(bool mine, bool online, const l10n::Strings& strings);

// A member row's menu for what the row offers: empty for none; the owner's own "leave" is always
// disabled, the others need a connection.
QList<WalletDetailMenuEntry> walletMemberMenu(MemberAction action, bool online, const l10n::Strings& strings);
// A pending invitation's menu: revoking it, which needs a connection.
QList<WalletDetailMenuEntry> walletInviteMenu(bool online, const l10n::Strings& strings);

// A member row's title: the user's own row says so.
QString walletMemberTitle(const l10n::Strings& strings, const api::WalletMember& member, const QString& me);
// Archived members come back only through an active member of a wallet still in use.
bool walletCanRestoreMembers(const WalletView& view);

// The income and expense tiles, one pair per currency; a range without entries shows the wallet's
// currency at zero rather than nothing.
QList<CurrencyFlow> walletFlowRows(const WalletView& view);

// The people the invite sheet suggests: the known people who are not active members, kept up to
// date while the sheet watches.
struct WalletMemberSuggestions {
    QList<api::KnownPerson> known;
    QList<api::WalletMember> members;
    QList<api::KnownPerson> now() const { return walletMemberSuggestions(known, members); }
    // The name of the chosen person; empty when they are no longer known.
    QString nameOf(const QString& userId) const;
};

// What an invitation is called: its name, else its e-mail, else a generic label; trimmed.
QString inviteName(const l10n::Strings& strings, const api::PendingWalletInvite& invite);

// The error toast of a refused or failed write.
QString walletWriteFailureText(const l10n::Strings& strings, const std::exception_ptr& failure);

// What a typed savings target asks for.
struct WalletTargetChange {
    enum class Kind { unchanged, unreadable, set };
    Kind kind = Kind::unchanged;
    std::optional<qint64> cents;  // with set: none clears the target
};
WalletTargetChange walletTargetChange(const QString& text, const QString& initialText);

}  // namespace tobrix::wallet
