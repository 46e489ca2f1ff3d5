#pragma once

// The thin views of the administration's user list: they paint row states and forward the user's
// taps; tests find their parts by object name.

#include <QCoroTask>
#include <QString>
#include <QWidget>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include "features/superadmin/src/state/superadmin_state.h"
#include "features/superadmin/src/ui/user_panel.h"
#include "ui/src/input/clickable.h"

class QLayout;

namespace tobrix::l10n {
class Strings;
}
namespace tobrix::ui {
class ChipFlow;
class IconGlyph;
class PickChip;
class TapTarget;
struct MenuAction;
}  // namespace tobrix::ui

namespace tobrix::superadmin {

// What a user's controls call.
struct AdminRowIntents {
    std::function<void(const api::AdminUserRow&)> tap;
    std::function<void(const api::AdminUserRow&)> info;
    std::function<QCoro::Task<>(api::AdminUserRow)> openAs;
    std::function<QCoro::Task<>(api::AdminUserRow)> remove;
};

// One user as a card: a 2 px accent outline while selected.
class UserCardRow : public QWidget {
    Q_OBJECT

  public:
    UserCardRow(QWidget* card, bool selected, QWidget* parent = nullptr);
    void setSelected(bool selected);

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    bool selected_;
};

// One user as a line of the table: a top hairline, a soft accent fill while selected.
class UserTableRow : public ui::Clickable {
    Q_OBJECT

  public:
    UserTableRow(bool selected, QWidget* parent = nullptr);
    void setSelected(bool selected);

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    bool selected_;
};

// Above the list: the sort chip, the direction button and the filter chips. Made once and updated
// in place: a chip must outlive its own tap.
class AdminChips {
  public:
    struct Intents {
        std::function<void()> sort;
        std::function<void()> flip;
        std::function<void(std::optional<AdminFilter>)> filter;
    };

    AdminChips(ui::ChipFlow* flow, Intents intents);
    void show(const AdminListQuery& query, const l10n::Strings& strings);

  private:
    ui::PickChip* sortChip_;
    ui::TapTarget* dirButton_;
    ui::IconGlyph* dirArrow_;
    std::vector<std::pair<std::optional<AdminFilter>, ui::PickChip*>> filterChips_;
};

// Removes every item of the layout; its widgets leave the tree at once and are deleted later.
void clearLayout(QLayout* layout);

// The line between the list and the pane, and the pane's surface.
QWidget* paneHairline(QWidget* parent);
QWidget* paneSurface(QWidget* parent);

// Info, open as and delete, as a context menu.
std::vector<ui::MenuAction> userMenu(const api::AdminUserRow& row, const AdminRowState& state,
                                     const AdminRowIntents& intents, const l10n::Strings& strings);

QWidget* userCard(const api::AdminUserRow& row, const AdminRowState& state, const AdminRowIntents& intents,
                  const l10n::Strings& strings, const QWidget* place);

// The table of users under its sortable column titles.
struct AdminTableRows {
    std::vector<AdminColumn> columns;
    bool ascending = false;
    std::function<void(AdminSort)> onColumn;
    std::vector<std::pair<api::AdminUserRow, AdminRowState>> rows;
};
QWidget* usersTable(const AdminTableRows& table, const AdminRowIntents& intents, const l10n::Strings& strings,
                    const QWidget* place);

// Three grey lines while the first page loads.
QWidget* listSkeletons();

// The pane's hint while nobody is selected, and the selected user's details.
QWidget* paneHint(const l10n::Strings& strings);
QWidget* userPane(const api::AdminUserRow& row, const AdminRowState& state, const AdminRowIntents& intents,
                  std::optional<UserStatsInputs> stats, const l10n::Strings& strings, const QWidget* place);

}  // namespace tobrix::superadmin
