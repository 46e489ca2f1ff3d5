#pragma once

// What the dashboard offers and shows, decided from the summary alone: the hero cards' input, the
// first steps of a new account, whether the wallet card shows, and where a recent item leads.

#include <QList>
#include <QString>
#include <optional>

#include "api/src/dto/dashboard_records.h"

namespace tobrix::dashboard {

// The hero cards' input: the summary's per-currency totals in server order.
struct HeroModel {
    QList<api::CurrencyTotals> totals;

    bool isEmpty() const { return totals.isEmpty(); }
    static HeroModel of(const api::DashboardData& summary) { return HeroModel{summary.byCurrency()}; }
};

// The get-started card's steps, in their order.
enum class StartStep { friend_, expense, invite };

// "StartStep.friend", "StartStep.expense", "StartStep.invite".
QString toString(StartStep step);

// A set of steps.
class StartSteps {
  public:
    StartSteps() = default;
    StartSteps(std::initializer_list<StartStep> steps);
    bool contains(StartStep step) const { return (bits_ & bit(step)) != 0; }
    void insert(StartStep step) { bits_ |= bit(step); }
    bool isEmpty() const { return bits_ == 0; }
    friend bool operator==(const StartSteps&, const StartSteps&) = default;

  private:
    static unsigned bit(StartStep step) { return 1U << static_cast<unsigned>(step); }
    unsigned bits_ = 0;
};

// The first step that is not done; the invite step when all are.
StartStep nextStep(const StartSteps& done);
// friend: any friend or group balance row; expense: any recent item; invite: the user's mark.
StartSteps doneSteps(const api::DashboardData& summary, bool invited);
// Only for an account that has neither balances nor activity and has not hidden the card.
bool showGetStarted(const api::DashboardData& summary, bool dismissed);
// A trend of two points or more, or a non-empty wallet list.
bool showWalletCard(const api::DashboardData& summary);

// The in-app location of a recent item's web link: "/groups/<id>", "/friends/<id>", "/wallet/<id>"
// or "/receipts/<id>", after dropping one leading two-letter language segment; none when the link
// names no such entity.
std::optional<QString> entityLocation(const QString& href);

}  // namespace tobrix::dashboard
