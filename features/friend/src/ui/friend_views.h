#pragma once

// The thin views of the friend screen's content. Each applies a part of the view state and
// forwards the user's intents; tests find them by object name.

#include <QWidget>

#include "features/friend/src/state/friend_screen_state.h"
#include "features/friend/src/ui/friend_actions.h"

class QVBoxLayout;

namespace tobrix::friends {

// Everything below the header: the placeholder, the error state, or the hero, the who-pays-whom
// card, the stats row and the entries card. Built anew from each state.
class FriendContent final : public QWidget {
    Q_OBJECT

  public:
    explicit FriendContent(FriendDetailScreen* screen, QWidget* parent = nullptr);
    void showState(const FriendScreenState& state, const FriendScreenActions& actions);

  private:
    QWidget* placeholder();
    QWidget* whoPaysCard(const FriendScreenState& state);
    QWidget* statsRow(const FriendScreenState& state);
    QWidget* entriesCard(const FriendScreenState& state, const FriendScreenActions& actions);
    QWidget* entryRow(const EntryRowState& row, const api::FriendActivity& entry,
                      const FriendScreenActions& actions, QWidget* parent);
    QWidget* cycleMarker(const QString& text, bool hairline, QWidget* parent);

    FriendDetailScreen* screen_;
    QVBoxLayout* layout_;
};

}  // namespace tobrix::friends
