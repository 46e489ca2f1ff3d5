#pragma once

// What the friend page and the group page build alike: tiles, rules, wrapped labels, the
// loading card, pending rows, the header's menu button and the add-expense / settle-up footer.

#include <QColor>
#include <QCoroTask>
#include <QList>
#include <QMargins>
#include <QString>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "data/src/outbox/pending_rows.h"
#include "data/src/query/query_key.h"
#include "platform/providers/subscription.h"
#include "ui/src/theme/tokens.h"
#include "ui/src/widgets/outbox_views.h"

class QVBoxLayout;

namespace tobrix::offline {
class GhostRows;
}
namespace tobrix::settle {
struct SettleServices;
}
namespace tobrix::l10n {
class Translator;
}
namespace tobrix::platform {
class ProviderContainer;
}
namespace tobrix::ui {
class CollapsingScaffold;
class FooterBar;
class HeaderIconButton;
class ScreenCommandRegistration;
class WindowClassWatcher;
class TextLabel;
struct MenuAction;
struct TextStyle;
}  // namespace tobrix::ui

namespace tobrix::people {

// A queued entry of the page, as its pending row shows it.
struct PendingPageEntry {
    ui::PendingEntryView view;
    bool payment = false;

    friend bool operator==(const PendingPageEntry&, const PendingPageEntry&) = default;
};

// The page's queued entries; each can be edited when an outbox editor opens it.
QList<PendingPageEntry> pendingPageEntries(platform::ProviderContainer* container,
                                           const l10n::Translator& translator,
                                           const QList<data::GhostEntry>& ghosts);

// The header of a friend's or a group's page.
struct PageHeader {
    QString kind;  // "friend" or "group", for the assistant
    QString id;
    QString title;
    QString subtitle;
    bool embedded = false;  // in the people tab's pane: no way back
    bool loaded = false;    // the assistant and `actions` only then
    bool online = true;
    std::function<QCoro::Task<>()> refresh;  // none: no refresh
    std::vector<QWidget*> actions;
    QWidget* titleLeading = nullptr;  // beside the title, as a group's avatar
};

// What a page follows besides its own query: its queued entries, the connection and the signed-in
// user. Each change calls `changed` after the value is taken.
struct PageWatches {
    QList<data::GhostEntry> ghosts;
    bool online = true;
    std::optional<QString> userId;
    QString userCurrencies;  // the signed-in user's currency list, as the profile holds it

    // Starts following; the queued entries only with a container (those filed under `ghostKey`).
    void follow(platform::ProviderContainer* container, const data::QueryKey& ghostKey,
                const settle::SettleServices& settle, QObject* page, std::function<void()> changed);

  private:
    std::shared_ptr<offline::GhostRows> ghostRows_;
    platform::Subscription ghostWatch_;
    platform::Subscription onlineWatch_;
    platform::Subscription sessionWatch_;
};

// The frame of a friend's or a group's page: the scaffold with its header, the footer bar below
// it, the width box of the content and the export command. Made again whenever the page's shape
// changes; the texts and flags of each state are set on the frame shown.
class PageFrame {
  public:
    // Lays `page` out as one column; `reshape` runs when the window changes between compact and wider.
    PageFrame(QWidget* page, std::function<void()> reshape);

    // True in a compact window, where the header keeps only the page's main actions.
    bool compact() const;

    // Takes the frame shown away (its widgets go when the loop comes round).
    void clear();
    // Adds the footer bar under the scaffold.
    void setFooter(ui::FooterBar* footer);
    // Makes the scaffold with `header` over `content`, at most `maxWidth` wide; the export command
    // runs `exportPdf`.
    void build(PageHeader header, QWidget* content, int maxWidth, std::function<void()> exportPdf,
               bool exportEnabled);
    // Shows a state's texts and flags.
    void show(const QString& title, const QString& subtitle, bool loading, bool online, bool exportEnabled);

    bool built() const { return scaffold_ != nullptr; }
    ui::CollapsingScaffold* scaffold() const { return scaffold_; }

  private:
    QWidget* page_;
    QVBoxLayout* layout_;
    ui::CollapsingScaffold* scaffold_ = nullptr;
    QWidget* footer_ = nullptr;
    QWidget* contentBox_ = nullptr;
    ui::ScreenCommandRegistration* exportCommand_ = nullptr;
    ui::WindowClassWatcher* windowClass_;
};

// A column layout on `widget`.
QVBoxLayout* pageColumn(QWidget* widget, int spacing = 0, QMargins margins = {});

// Takes every item out of `layout`; its widgets are hidden at once and deleted when the loop comes
// round.
void clearColumn(QVBoxLayout* layout);

enum class TileShape { round, rounded };

// A tile tinted with a token colour around an icon in that colour.
class TintTile final : public QWidget {
  public:
    TintTile(const QString& icon, QColor ui::TokenColors::*role, int size, int iconSize, TileShape shape,
             QWidget* parent);

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    QColor ui::TokenColors::*role_;
    TileShape shape_;
};

// A one-pixel-high hairline (from the start edge after `indent`).
class HairlineRule final : public QWidget {
  public:
    HairlineRule(QWidget* parent, int indent);

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    int indent_;
};

// A label that wraps over as many lines as it needs.
ui::TextLabel* wrappedLabel(const QString& text, const ui::TextStyle& style, QColor ui::TokenColors::*role,
                            QWidget* parent);

// The loading card: `rows` rows of a round block, a line and a trailing block `trailingWidth` wide.
QWidget* skeletonListCard(int rows, qreal trailingWidth, QWidget* parent);

// A queued entry not on the service yet; a tap opens the outbox sheet over `context`. With
// `divider` a hairline runs above it.
QWidget* pendingEntryRow(QWidget* context, platform::ProviderContainer* container,
                         const ui::PendingEntryView& view, bool payment, bool divider, TileShape shape,
                         QWidget* parent);

// The header's "more" button, opening the menu `actions` gives at the time of the press.
ui::HeaderIconButton* pageMenuButton(const QString& objectName, const QString& label,
                                     std::function<std::vector<ui::MenuAction>()> actions);

// The header's "PDF" pill, exporting the page's statement.
QWidget* pagePdfPill(const QString& objectName, const QString& label, std::function<void()> exportPdf);

// The footer bar with the add-expense button (none hides it) and the settle-up button, named
// after `key` ("<key>-footer-bar", "<key>-add-expense", "<key>-settle-up").
ui::FooterBar* pageFooterBar(const QString& key, const QString& addLabel, std::function<void()> addExpense,
                             const QString& settleLabel, std::function<void()> settleUp, int maxWidth,
                             QWidget* parent);

}  // namespace tobrix::people
