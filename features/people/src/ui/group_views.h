#pragma once

// The thin view of the group screen's content: it applies the view state and forwards the user's
// intents; tests find its parts by object name.

#include <QWidget>
#include <memory>
#include <optional>

#include "features/people/src/state/group_state.h"
#include "features/people/src/ui/group_actions.h"

class QVBoxLayout;

namespace tobrix::ui {
class RowListView;
}

namespace tobrix::people {

// Everything below the header: the placeholder, the error state, or the hero, the only-me card,
// the members card and the activity card. Built anew when the page's shape changes; otherwise a
// new state (a change another member made, more rows) replaces only the cards whose content
// changed, and the activity list takes its rows in place.
class GroupContent final : public QWidget {
    Q_OBJECT

  public:
    explicit GroupContent(GroupDetailScreen* screen, QWidget* parent = nullptr);
    ~GroupContent() override;
    void showState(const GroupScreenState& state, const GroupScreenActions& actions);
    // Shows the rows of a wider window of the same activity: the list takes the new ones in place.
    void updateActivity(const GroupScreenState& state);
    ui::RowListView* activityList() const { return activityList_; }

  private:
    // True when `state` has the shape of the one shown: the same cards, queued rows and connection.
    bool sameShape(const GroupScreenState& state, bool online) const;
    // Replaces the cards whose content differs from the state shown.
    void updateInPlace(const GroupScreenState& state);
    // Puts `made` where `old` stands and lets `old` go.
    void swap(QWidget*& old, QWidget* made);
    QWidget* placeholder();
    QWidget* activityHeading(const GroupScreenState& state);
    QWidget* heroCard(const GroupScreenState& state);
    QWidget* onlyMeCard(const GroupScreenActions& actions);
    QWidget* membersCard(const GroupScreenState& state, const GroupScreenActions& actions);
    QWidget* activityCard(const GroupScreenState& state, const GroupScreenActions& actions);

    GroupScreenActions actions() const;

    GroupDetailScreen* screen_;
    QVBoxLayout* layout_;
    ui::RowListView* activityList_ = nullptr;
    // The list between taking it out of the old card and putting it in the new one.
    std::unique_ptr<ui::RowListView> kept_;
    QWidget* loadMore_ = nullptr;
    // The state shown and its parts that a change may replace alone.
    std::optional<GroupScreenState> shown_;
    bool shownOnline_ = true;
    QWidget* hero_ = nullptr;
    QWidget* members_ = nullptr;
    QWidget* heading_ = nullptr;
};

}  // namespace tobrix::people
