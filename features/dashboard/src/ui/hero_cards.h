#pragma once

// The top of the dashboard for an account with balances: the hero card of one currency with a
// strip of all currencies to switch between, or the settled card when there is nothing to show.

#include <QList>
#include <QString>
#include <QWidget>
#include <optional>

#include "features/dashboard/public/dashboard_model.h"
#include "l10n/src/generated/strings.h"

class QVBoxLayout;

namespace tobrix::ui {
class CurrencyTile;
class HeroBalanceCard;
}  // namespace tobrix::ui

namespace tobrix::dashboard {

// A centred card: a check mark, "all settled" and a line under it. Read as one unit.
class SettledCard final : public QWidget {
    Q_OBJECT

  public:
    SettledCard(const l10n::Strings& strings, QWidget* parent = nullptr);
};

// Keeps the chosen currency for as long as it lives, across new models; a currency that left
// the model shows the first entry until it comes back.
class HeroCards final : public QWidget {
    Q_OBJECT

  public:
    HeroCards(HeroModel model, const l10n::Strings& strings, QWidget* parent = nullptr);

    void setModel(HeroModel model, const l10n::Strings& strings);
    void select(const QString& code);

    // The entry shown; none with an empty model.
    std::optional<api::CurrencyTotals> current() const;
    const std::optional<QString>& selected() const { return selected_; }
    ui::HeroBalanceCard* heroCard() const { return hero_; }
    const QList<ui::CurrencyTile*>& tiles() const { return tiles_; }
    SettledCard* settledCard() const { return settled_; }

  private:
    void rebuild();

    HeroModel model_;
    l10n::Strings strings_;
    std::optional<QString> selected_;
    QVBoxLayout* layout_;
    QWidget* heroBox_ = nullptr;
    ui::HeroBalanceCard* hero_ = nullptr;
    QWidget* strip_ = nullptr;
    QList<ui::CurrencyTile*> tiles_;
    SettledCard* settled_ = nullptr;
};

}  // namespace tobrix::dashboard
