#pragma once

// What the group screen does for the user, made anew with every build of the screen.

#include <QPointer>
#include <QString>
#include <QWidget>
#include <optional>
#include <vector>

#include "features/people/public/group_screen.h"
#include "ui/src/overlays/menu_actions.h"

namespace tobrix::people {

class GroupScreenActions {
  public:
    GroupScreenActions(QWidget* context, GroupServices services, QString groupId, QString myId,
                       std::optional<GroupView> view, bool online);

    bool canAddExpense() const { return static_cast<bool>(services_.addExpense); }
    bool online() const { return online_; }
    void addExpense() const;
    void settleUp() const;
    void invitePeople() const;
    void inviteMember(const api::GroupMember& member) const;
    void memberMenu(const api::GroupMember& member) const;
    std::vector<ui::MenuAction> memberActions(const api::GroupMember& member) const;
    void removeMember(const api::GroupMember& member) const;
    void renameMember(const api::GroupMember& member) const;

    std::vector<ui::MenuAction> rowActions(const api::GroupActivity& entry) const;
    void rowMenu(const api::GroupActivity& entry) const;
    void open(const api::GroupActivity& entry) const;
    void edit(const api::GroupActivity& entry) const;
    void deleteEntry(const api::GroupActivity& entry) const;

    // The header's menu; with `withExport` it also offers the export the header has no room for.
    std::vector<ui::MenuAction> groupMenu(bool withExport = false) const;
    void setArchived(bool archived) const;
    void rename() const;
    void exportStatement() const;

  private:
    QString name() const;

    QPointer<QWidget> context_;
    GroupServices services_;
    QString groupId_;
    QString myId_;
    std::optional<GroupView> view_;
    bool online_;
};

}  // namespace tobrix::people
