/*
 * Derives what the wallet detail page displays and permits from a wallet view, the language's
 * strings and the online state: labels, menus, footer layout, progress bar and error texts. The
 * functions are independent of each other and keep no changing state, so callers ask again
 * whenever an input changes. Menu builders share one convention: the last text of an entry is the
 * reason it cannot be used now, and it is empty when nothing stands in the way.
 */
#include "features/wallet/src/state/wallet_detail_state.h"

#include <algorithm>

#include "api/src/errors.h"
#include "core/src/format/amount_input.h"
#include "core/src/time/dates.h"
#include "features/people/public/people_writes.h"
#include "l10n/src/catalog/translator.h"
#include "l10n/src/engine/bidi.h"

namespace tobrix::wallet {

QString walletRangeLabel(const l10n::Translator& translator, const WalletRangeChoice& choice,
                         const QString& languageCode) {
    // Both days are needed for the "first – last" form; a custom choice lacking either one falls
    // through to the translated name of the range.
    if (choice.range == WalletRange::custom && choice.from && choice.to) {
        return core::formatDate(*choice.from, languageCode) + QStringLiteral(" \u2013 ") +
               core::formatDate(*choice.to, languageCode);
    }
    return translator.t(walletRangeLabelKey(choice.range));
}

QList<WalletRangeOption> walletRangeOptions(const l10n::Translator& translator) {
    // Only the icon names are kept between calls; labels are translated each time, so they follow
    // the translator passed in. The list order is the order of the options, and a range added to
    // the enum appears only once it is added here too.
    static const QList<std::pair<WalletRange, QString>> icons{
        {WalletRange::all, QStringLiteral("all_inclusive")},
        {WalletRange::days30, QStringLiteral("outlined/date_range")},
        {WalletRange::days90, QStringLiteral("date_range")},
        {WalletRange::today, QStringLiteral("outlined/today")},
        {WalletRange::week, QStringLiteral("outlined/view_week")},
        {WalletRange::month, QStringLiteral("outlined/calendar_month")},
        {WalletRange::lastMonth, QStringLiteral("history")},
        {WalletRange::year, QStringLiteral("outlined/calendar_today")},
        {WalletRange::lastYear, QStringLiteral("history_toggle_off")},
        {WalletRange::custom, QStringLiteral("outlined/edit_calendar")}};
    QList<WalletRangeOption> options;
    for (const auto& [range, icon] : icons) {
        options.append({range, translator.t(walletRangeLabelKey(range)), icon});
    }
    return options;
}

QString walletDetailPageKey(const WalletView& view) {
    const WalletRangeChoice& choice = view.choice();
    // Absent days become empty parts so that the others keep their position: wallet "w1" with
    // range "all" and scope "all" gives "w1|all|||all". A change in any of the five parts gives a
    // different key, while new transactions alone do not.
    return QStringList{view.id(), toString(choice.range), choice.from.value_or(QString()),
                       choice.to.value_or(QString()), view.detail().viewScope()}
        .join(QLatin1Char('|'));
}

QString walletDetailSubtitle(const WalletView& view, const l10n::Strings& strings) {
    QString text = view.isSavings() ? strings.walletKindSavings() : strings.walletKindPersonal();
    if (view.archived()) {
        text += QStringLiteral(" · ") + strings.walletArchivedLabel();
    }
    return text;
}

WalletDetailCommands walletDetailCommands(const WalletView* view) {
    // Without a view both commands keep their default values; the check has to precede the
    // dereferences below.
    if (!view) {
        return {};
    }
    // The export looks at the filtered transactions, so a wallet with entries can still have
    // nothing to export in the chosen range.
    return {.exportPdf = !view->filtered().isEmpty(),
            .newWalletEntry = !view->archived() && view->meActive()};
}

QRectF walletProgressFill(const QRectF& track, qint64 percent, bool rightToLeft) {
    // Percentages outside 0 to 100 are limited so the fill never leaves the track: 130 fills it
    // completely and a negative value gives zero width.
    const qint64 clamped = std::clamp<qint64>(percent, 0, 100);
    const qreal width = track.width() * static_cast<qreal>(clamped) / 100.0;
    // Right-to-left fills grow from the right edge. For a track starting at 10 and 200 wide, 25
    // percent is 50 wide and starts at 10, or at 160 when mirrored.
    const qreal left = rightToLeft ? track.right() - width : track.left();
    return QRectF(left, track.top(), width, track.height());
}

WalletFooterLayout walletFooterLayout(const WalletView& view, int maxWidth, int buttonWidth) {
    // Tested before the kind, so an archived savings wallet has no footer either.
    if (view.archived()) {
        return WalletFooterLayout::none;
    }
    if (view.isSavings()) {
        return WalletFooterLayout::savings;
    }
    // The pair needs both the minimum footer width and space for two buttons of the given width
    // plus the gap; an exact fit counts as room.
    const bool room =
        maxWidth >= kWalletFooterPairWidth && 2 * buttonWidth + kWalletFooterPairGap <= maxWidth;
    return room ? WalletFooterLayout::personalPair : WalletFooterLayout::personalCompact;
}

// Renaming is offered for every wallet, the target only for savings. Exactly one of restore and
// archive appears, depending on the archived state, and each entry carries the offline reason.
QList<WalletDetailMenuEntry> walletDetailMenu(const WalletView& view, bool online,
                                              const l10n::Strings& strings) {
    using Kind = WalletDetailMenuEntry::Kind;
    const QString offline = online ? QString() : strings.commonNeedsInternet();
    QList<WalletDetailMenuEntry> entries;
    entries.append({Kind::rename, strings.walletEditWallet(), QStringLiteral("drive_file_rename_outline"),
                    QString(), offline});
    if (view.isSavings()) {
        entries.append({Kind::editTarget, strings.walletEditTarget(), QStringLiteral("outlined/flag"),
                        QString(), offline});
    }
    if (view.archived()) {
        entries.append(
            {Kind::restore, strings.walletRestore(), QStringLiteral("unarchive"), QString(), offline});
    } else {
        entries.append({Kind::archive, strings.walletArchive(), QStringLiteral("archive"),
                        strings.walletArchiveHint(), offline});
    }
    return entries;
}

QList<WalletDetailMenuEntry> walletTxMenu(bool mine, bool online, const l10n::Strings& strings) {
    using Kind = WalletDetailMenuEntry::Kind;
    const QString offline = online ? QString() : strings.commonNeedsInternet();
    QList<WalletDetailMenuEntry> entries;
    // Opening and copying carry no offline reason, so they stay usable without a connection; the
    // entries limited to the user's own transactions do carry it.
    entries.append({Kind::open, strings.desktopOpen(), QStringLiteral("open_in_new"), QString(), QString()});
    if (mine) {
        entries.append({Kind::editTx, strings.walletEditTransaction(), QStringLiteral("outlined/edit"),
                        QString(), offline});
    }
    // Label and icon are left empty here, so whoever displays this entry has to supply them.
    entries.append({Kind::copyAmount, QString(), QString(), QString(), QString()});
    if (mine) {
        entries.append(
            {Kind::archiveTx, strings.walletArchive(), QStringLiteral("archive"), QString(), offline});
    }
    return entries;
}

QList<WalletDetailMenuEntry> walletMemberMenu(MemberAction action, bool online,
                                              const l10n::Strings& strings) {
    using Kind = WalletDetailMenuEntry::Kind;
    const QString offline = online ? QString() : strings.commonNeedsInternet();
    switch (action) {
        case MemberAction::leave:
            return {{Kind::leave, strings.walletLeaveWallet(), QStringLiteral("logout"), QString(), offline}};
        // The owner's reason replaces the offline one, because being online would not let the
        // owner leave.
        case MemberAction::ownerCantLeave:
            return {{Kind::leave, strings.walletLeaveWallet(), QStringLiteral("logout"), QString(),
                     strings.walletOwnerCantLeave()}};
        case MemberAction::archive:
            return {{Kind::archiveMember, strings.walletArchiveMember(),
                     QStringLiteral("outlined/person_off"), QString(), offline}};
        // No permitted action means an empty menu rather than a disabled entry.
        case MemberAction::none:
            break;
    }
    return {};
}

QList<WalletDetailMenuEntry> walletInviteMenu(bool online, const l10n::Strings& strings) {
    return {{WalletDetailMenuEntry::Kind::revokeInvite, strings.walletRevokeInvite(),
             QStringLiteral("link_off"), QString(), online ? QString() : strings.commonNeedsInternet()}};
}

QString walletMemberTitle(const l10n::Strings& strings, const api::WalletMember& member, const QString& me) {
    // The name set apart, so "(You)" in the language's words decides the line's direction.
    return member.userId() == me ? l10n::isolate(member.name()) + QStringLiteral(" (") + strings.commonYou() +
                                       QStringLiteral(")")
                                 : member.name();
}

bool walletCanRestoreMembers(const WalletView& view) {
    return view.meActive() && !view.archived();
}

QList<CurrencyFlow> walletFlowRows(const WalletView& view) {
    // A wallet without flows still yields one row of zeros in its own currency, so callers can
    // rely on at least one row.
    QList<CurrencyFlow> rows = view.flows();
    if (rows.isEmpty()) {
        rows.append({view.currency(), 0, 0});
    }
    return rows;
}

// Gives an empty text for an unknown id. The loop does not stop at a match, so the last of several
// entries with the same id decides the name.
QString WalletMemberSuggestions::nameOf(const QString& userId) const {
    QString name;
    for (const api::KnownPerson& person : known) {
        if (person.userId() == userId) {
            name = person.name();
        }
    }
    return name;
}

QString inviteName(const l10n::Strings& strings, const api::PendingWalletInvite& invite) {
    // Trimming first makes a name of blanks count as missing; the email is treated the same way
    // before the generic text is used.
    const QString name = invite.name().trimmed();
    if (!name.isEmpty()) {
        return name;
    }
    const QString email = invite.email().value_or(QString()).trimmed();
    return email.isEmpty() ? strings.walletPendingInvite() : email;
}

QString walletWriteFailureText(const l10n::Strings& strings, const std::exception_ptr& failure) {
    try {
        // Rethrowing is how the type behind the pointer is recovered, so failure must hold an
        // exception. Other API codes leave the handler without returning and, like the exceptions
        // swallowed by the catch-all, reach the general text below.
        std::rethrow_exception(failure);
    } catch (const api::ApiError& error) {
        if (error.code() == QLatin1String("ownerRemove")) {
            return strings.walletOwnerCantLeave();
        }
    } catch (...) {
    }
    return people::writeErrorText(strings.translator(), failure, strings.commonErrorTitle());
}

WalletTargetChange walletTargetChange(const QString& text, const QString& initialText) {
    // Compares the texts, not the amounts, so an untouched field is no change whatever it
    // contains. Retyping "12.00" as "12" does count as setting the target, although the value is
    // equal.
    if (text == initialText) {
        return {};
    }
    const std::optional<qint64> cents = core::parseAmountToCents(text);
    if (!cents) {
        // The amount reader refuses negative amounts; one still means no target.
        const QString normal = core::normalizeAmountInput(text).trimmed();
        // The rest after the minus must itself read as an amount: "-5" removes the target, while
        // "-x" is reported as unreadable.
        if (normal.startsWith(QLatin1Char('-')) && core::parseAmountToCents(normal.mid(1))) {
            return {WalletTargetChange::Kind::set, std::nullopt};
        }
        // A typo must not clear the target.
        return {WalletTargetChange::Kind::unreadable, std::nullopt};
    }
    // Zero also removes the target, so a target that is set is always a positive number of cents.
    if (*cents <= 0) {
        return {WalletTargetChange::Kind::set, std::nullopt};
    }
    return {WalletTargetChange::Kind::set, cents};
}

}  // namespace tobrix::wallet
