#pragma once

// What the friend screen does for the user, made anew with every build of the screen.

#include <QPointer>
#include <QString>
#include <QWidget>
#include <optional>
#include <vector>

#include "features/friend/public/friend_screen.h"
#include "ui/src/overlays/menu_actions.h"

namespace tobrix::friends {

class FriendScreenActions {
  public:
    FriendScreenActions(QWidget* context, FriendServices services, QString friendId, QString myId,
                        std::optional<people::FriendView> view, bool online);

    void settleUp() const;
    void addExpense() const;
    void rename() const;
    void setArchived(bool archived) const;
    void invite() const;
    void exportStatement() const;
    // The header's menu; it also offers the export and the invite the header has no room for.
    std::vector<ui::MenuAction> friendMenu(bool withExport = false, bool withInvite = false) const;

    std::vector<ui::MenuAction> rowActions(const api::FriendActivity& entry) const;
    void rowMenu(const api::FriendActivity& entry) const;
    void open(const api::FriendActivity& entry) const;
    void edit(const api::FriendActivity& entry) const;
    void deleteEntry(const api::FriendActivity& entry) const;

  private:
    QString name() const;

    QPointer<QWidget> context_;
    FriendServices services_;
    QString friendId_;
    QString myId_;
    std::optional<people::FriendView> view_;
    bool online_;
};

}  // namespace tobrix::friends
