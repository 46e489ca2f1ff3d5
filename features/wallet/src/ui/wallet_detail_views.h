#pragma once

// The thin views of the wallet page: they paint one view state and forward the user's taps to the
// page's intents; tests find their parts by object name.

#include <QList>
#include <QString>
#include <QWidget>
#include <functional>
#include <vector>

#include "api/src/dto/wallets_records.h"
#include "core/src/util/clock.h"
#include "data/src/outbox/pending_rows.h"
#include "features/offline/public/offline.h"
#include "features/wallet/public/wallet_detail_screen.h"
#include "features/wallet/src/state/wallet_detail_state.h"
#include "l10n/src/generated/strings.h"
#include "ui/src/widgets/text_label.h"

class QVBoxLayout;

namespace tobrix::wallet {

// A hairline across a wallet hero (the list's and the page's).
class HeroRule final : public QWidget {
  public:
    explicit HeroRule(QWidget* parent) : QWidget(parent) { setFixedHeight(1); }

  protected:
    void paintEvent(QPaintEvent* event) override;
};

// Everything the page's parts show, taken by the page at each render.
struct WalletDetailPaint {
    const l10n::Strings& strings;
    const WalletView& view;
    QString languageCode;
    const core::Clock& clock;
    bool online = true;
    QString me;
    // The wallet's queued entries, and which of them can still be corrected.
    const QList<data::GhostEntry>& ghosts;
    const std::vector<offline::OutboxEditor>& editors;
    data::PagedList page = walletTxPaging();
    bool showArchivedTx = false;
    bool showArchivedMembers = false;
    // Whether the page can invite people at all.
    bool canInvite = false;
};

// The page's parts for one view state; made anew with every render.
class WalletDetailParts {
  public:
    WalletDetailParts(WalletDetailScreen& screen, const WalletDetailPaint& paint)
        : screen_(screen), paint_(paint) {}

    // The balances, the range's net, the target's progress and the trend.
    QWidget* hero(QWidget* parent) const;
    QWidget* rangeBar(QWidget* parent) const;
    QWidget* viewScope(QWidget* parent) const;
    QWidget* flows(QWidget* parent) const;
    // The range's heading, its rows, the wider range and the archived entries.
    QWidget* transactionBlock(QWidget* parent) const;
    QWidget* members(QWidget* parent) const;
    // None for the shape `none`.
    QWidget* footer(WalletFooterLayout layout, QWidget* parent) const;

  private:
    QWidget* transactions(QWidget* parent) const;
    QWidget* txRow(const api::WalletTx& tx, bool divider, QWidget* parent) const;
    QWidget* archivedCard(QWidget* parent) const;
    QWidget* memberRow(const api::WalletMember& member, bool divider, QWidget* parent) const;
    QWidget* inviteRow(const api::PendingWalletInvite& invite, bool divider, QWidget* parent) const;

    WalletDetailScreen& screen_;
    const WalletDetailPaint& paint_;
};

// The placeholder while the wallet loads.
QWidget* walletDetailSkeletons(QWidget* parent);

// The natural width of the wider of the footer's two large buttons in this language.
int walletFooterPairButtonWidth(const l10n::Strings& strings);

// Hosts the footer and rebuilds it when a change of width changes the footer's shape.
class WalletFooterHost final : public QWidget {
  public:
    WalletFooterHost(std::function<WalletFooterLayout(int width)> shapeOf,
                     std::function<void()> onShapeChange, QWidget* parent = nullptr);

  protected:
    void resizeEvent(QResizeEvent* event) override;

  private:
    std::function<WalletFooterLayout(int)> shapeOf_;
    std::function<void()> onShapeChange_;
    WalletFooterLayout shape_ = WalletFooterLayout::none;
};

namespace detail_views {

inline constexpr int kDetailGap = 16;
inline constexpr int kTxGap = 12;
inline constexpr int kTileGap = 10;
inline constexpr int kDetailPadding = 16;
inline constexpr int kCompactGap = 8;
inline constexpr int kLeadingSize = 40;
inline constexpr int kLeadingIcon = 22;
inline constexpr int kTxLeadingSize = 38;
inline constexpr int kTxLeadingIcon = 18;
inline constexpr qreal kTxLeadingRadius = 12;

// A column without margins.
QVBoxLayout* column(QWidget* widget, int spacing);
ui::TextLabel* text(const QString& text, const ui::TextStyle& style, QColor ui::TokenColors::*role,
                    QWidget* parent);

}  // namespace detail_views

}  // namespace tobrix::wallet
