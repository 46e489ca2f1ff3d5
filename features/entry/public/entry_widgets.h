#pragma once

// The parts the entry detail screens share: the amount card at the top, its caption, the action
// bar at the bottom and the way a detail screen is left. The details card, its rows and the
// loading blocks are the design system's (ui::DetailsCard, ui::DetailRow, ui::EntrySkeleton).

#include <QColor>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>
#include <optional>

#include "ui/src/theme/tokens.h"
#include "ui/src/widgets/buttons.h"

namespace tobrix::platform {
template <typename T>
class Watched;
}

namespace tobrix::entry {

// The amount (36 pt, weight 800, no plus sign, scaled down to one line) in a card, with an
// optional badge above and the caption below, centred.
class EntryHero : public QWidget {
    Q_OBJECT

  public:
    // A colour role of the tokens, the text colour when none.
    EntryHero(qint64 cents, const QString& currency, QWidget* caption, QWidget* badge = nullptr,
              QColor ui::TokenColors::*amountRole = nullptr, QWidget* parent = nullptr);
};

// A line of user text under the hero's amount: 15 pt, weight 500, secondary, centred.
QWidget* heroCaption(const QString& text, QWidget* parent = nullptr);

struct EntryFooterOptions {
    QString primaryLabel;
    QString primaryIcon = QStringLiteral("edit");
    std::function<void()> primaryAction;  // none disables the button
    bool primaryHidden = false;           // no primary button at all
    std::optional<QString> secondaryLabel;
    QString secondaryIcon;
    std::function<void()> secondaryAction;
    bool destructive = false;
    bool busy = false;
};

// The action bar of a detail screen: the secondary button (when labelled) and the primary one
// sharing the width. A button works only when it has an action, the app is online and nothing is
// busy; the secondary spins while busy, the primary never. Below 340 wide both are small and show
// no icon. Offline the needs-internet note shows under them.
class EntryFooter : public QWidget {
    Q_OBJECT

  public:
    static constexpr int kCompactBelow = 340;

    EntryFooter(const platform::Watched<bool>* online, EntryFooterOptions options, QWidget* parent = nullptr);
    void setOptions(EntryFooterOptions options);

    bool compact() const { return compact_; }
    ui::AppButton* primary() const { return primary_; }
    ui::AppButton* secondary() const { return secondary_; }
    // The offline note, or nullptr.
    QWidget* note() const;

  protected:
    void resizeEvent(QResizeEvent* event) override;

  private:
    void rebuild();
    QWidget* buttons(QWidget* parent, bool online, quint64 generation);

    const platform::Watched<bool>* online_;
    EntryFooterOptions options_;
    bool compact_ = false;
    quint64 generation_ = 0;
    QPointer<QWidget> wrapper_;
    QPointer<ui::AppButton> primary_;
    QPointer<ui::AppButton> secondary_;
};

// Pops the detail page when there is one to pop, else opens `fallback` (a page reached by a deep
// link has nothing under it).
void leaveDetail(const QWidget* context, const QString& fallback);

}  // namespace tobrix::entry
