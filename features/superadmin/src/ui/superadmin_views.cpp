/*
 * Builds the widgets of an administrator's user list: cards, a table, the side pane, the chips
 * above the list and the placeholders for loading and for no selection. A caller passes a user row
 * with its finished AdminRowState, and the builders combine shared helpers for marks, name, email
 * and buttons into a new widget tree. Controls for opening an account as its user and for deleting
 * it are added just where the state is actable, in buttons, menu and pane alike. Taps leave
 * through copies of the intent functions; those that return a task are started with core::spawn or
 * handed to the menu.
 */
#include "features/superadmin/src/ui/superadmin_views.h"

#include <QAccessible>
#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

#include "core/src/util/async.h"
#include "l10n/src/generated/strings.h"
#include "ui/src/bidi/user_text.h"
#include "ui/src/overlays/menu_actions.h"
#include "ui/src/pickers/chips.h"
#include "ui/src/theme/tokens.h"
#include "ui/src/typography/type_scale.h"
#include "ui/src/widgets/buttons.h"
#include "ui/src/widgets/cards.h"
#include "ui/src/widgets/icons.h"
#include "ui/src/widgets/loading.h"
#include "ui/src/widgets/small_components.h"
#include "ui/src/widgets/states.h"
#include "ui/src/widgets/text_label.h"

namespace tobrix::superadmin {

namespace {

using api::AdminUserRow;

constexpr int kSortIcon = 16;
constexpr int kArrowIcon = 14;
constexpr int kActionIcon = 20;
constexpr int kTapSize = 44;
constexpr int kPillIcon = 11;
constexpr int kPillHeight = 20;
constexpr int kPillPadding = 7;
constexpr int kPillGap = 4;
constexpr int kCardAvatar = 42;
constexpr int kRowAvatar = 34;
constexpr int kPaneAvatar = 52;
constexpr int kTableSides = 16;
// The header keeps this width free at its end, where it has no title, and each table row gives it
// to its buttons.
constexpr int kActionsColumn = 112;
// Stretch factors for header and rows alike. If 550 px are shared by one name cell and two date
// cells and none needs more, they get 250, 150 and 150.
constexpr int kNameFlex = 5;
constexpr int kDateFlex = 3;
constexpr int kCellGap = 12;
constexpr int kRowPadding = 10;
constexpr qreal kRowHairline = 0.5;
// Both the pen width of the selection outline and the margin round the card, so the outline has
// room of its own.
constexpr int kOutline = 2;
constexpr qreal kOutlineRadius = 24;
constexpr int kPaneMargin = 20;
constexpr int kPaneGap = 16;
constexpr int kPlaceholderWidth = 320;
constexpr int kSkeletonBar = 16;
constexpr int kListSkeletonGap = 12;
constexpr int kLineGap = 2;
constexpr int kBold = 700;
constexpr int kSemiBold = 600;

// The colour comes as a pointer to a member of the token set, so callers name a role instead of a
// fixed colour.
ui::TextLabel* labelText(const QString& value, const ui::TextStyle& style, QColor ui::TokenColors::*role,
                         QWidget* parent) {
    auto* label = new ui::TextLabel(value, style, parent);
    label->setColorRole(role);
    return label;
}

// Installs the layout on the owner, which then owns it; the owner must not have a layout yet.
// Margins are set even at their default of zero, because Qt would otherwise take them from the
// style.
QHBoxLayout* hbox(QWidget* owner, int spacing, const QMargins& margins = {}) {
    auto* layout = new QHBoxLayout(owner);
    layout->setContentsMargins(margins);
    layout->setSpacing(spacing);
    return layout;
}

QVBoxLayout* vbox(QWidget* owner, int spacing, const QMargins& margins = {}) {
    auto* layout = new QVBoxLayout(owner);
    layout->setContentsMargins(margins);
    layout->setSpacing(spacing);
    return layout;
}

// A small rounded label: icon and bold text in a role colour on a role fill.
class Pill : public QWidget {
  public:
    // An empty icon leaves out the glyph and its gap, so the text alone sits between the side
    // paddings.
    Pill(const QString& label, const QString& icon, QColor ui::TokenColors::*foreground,
         QColor ui::TokenColors::*fill, QWidget* parent)
        : QWidget(parent), fill_(fill) {
        setFixedHeight(kPillHeight);
        auto* layout = hbox(this, kPillGap, QMargins(kPillPadding, 0, kPillPadding, 0));
        if (!icon.isEmpty()) {
            layout->addWidget(new ui::IconGlyph(icon, kPillIcon, foreground, this), 0, Qt::AlignVCenter);
        }
        const ui::TobrixTypeScale& scale = ui::TobrixTypeScale::of(parent);
        layout->addWidget(labelText(label, scale.micro.withWeight(kBold), foreground, this), 0,
                          Qt::AlignVCenter);
        // Fixed in both directions, so spare room in a row goes to the stretch after the pills and
        // not into them.
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        // The role is resolved against the tokens at each paint, so no colour is stored here that
        // could go stale.
        painter.setBrush(ui::TobrixTokens::of(this).*fill_);
        // Half the height as radius gives fully round ends: 20 px high makes a radius of 10.
        painter.drawRoundedRect(QRectF(rect()), height() / 2.0, height() / 2.0);
    }

  private:
    QColor ui::TokenColors::*fill_;
};

// A plain vertical line between the list and the pane.
class Hairline : public QWidget {
  public:
    // Only the width is fixed; the height is whatever the surrounding layout gives.
    explicit Hairline(QWidget* parent) : QWidget(parent) { setFixedWidth(1); }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.fillRect(rect(), ui::TobrixTokens::of(this).hairline);
    }
};

// A surface-coloured block (the side pane).
class Surface : public QWidget {
  public:
    explicit Surface(QWidget* parent) : QWidget(parent) {}

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.fillRect(rect(), ui::TobrixTokens::of(this).surface);
    }
};

// Returns a pill without a parent, so the caller has to adopt it. The switch has no default, which
// lets a compiler warn when a mark is added; without a case of its own such a mark would get the
// danger colours of the last return, like a deleting one.
Pill* markPill(AdminMark mark, const l10n::Strings& s) {
    switch (mark) {
        case AdminMark::superadmin:
            return new Pill(markLabel(mark, s), QStringLiteral("shield"), &ui::TokenColors::accentStrong,
                            &ui::TokenColors::accentSoft, nullptr);
        case AdminMark::you:
            return new Pill(markLabel(mark, s), QString(), &ui::TokenColors::textSecondary,
                            &ui::TokenColors::neutralSoft, nullptr);
        case AdminMark::deleting:
            break;
    }
    return new Pill(markLabel(mark, s), QString(), &ui::TokenColors::danger, &ui::TokenColors::dangerSoft,
                    nullptr);
}

// Returns null when there are no marks, so callers must test the result. They then add nothing,
// and no empty widget costs them a gap in their layout.
QWidget* pills(const AdminRowState& state, const l10n::Strings& s, QWidget* parent) {
    if (state.marks.empty()) {
        return nullptr;
    }
    auto* holder = new QWidget(parent);
    holder->setObjectName(QStringLiteral("admin-pills"));
    auto* layout = hbox(holder, kPillGap);
    for (const AdminMark mark : state.marks) {
        Pill* pill = markPill(mark, s);
        // The pill arrives without a parent; from here the holder owns it and deletes it with
        // itself.
        pill->setParent(holder);
        layout->addWidget(pill);
    }
    // Takes up the spare width, so the pills stay together at the start.
    layout->addStretch(1);
    return holder;
}

// Builds the buttons at the end of a card or table row: info for every user, the open mark and
// delete just for an actable one. The handlers capture copies of the intent and the row, because
// the references passed in need not live as long as the buttons.
QWidget* actions(const AdminUserRow& user, const AdminRowState& state, const AdminRowIntents& intents,
                 const l10n::Strings& s, QWidget* parent) {
    auto* holder = new QWidget(parent);
    auto* layout = hbox(holder, 0);
    auto* info = new ui::TapTarget(
        s.superadminInfo() + QLatin1Char(' ') + state.name,
        new ui::IconGlyph(QStringLiteral("info"), kActionIcon, &ui::TokenColors::textSecondary),
        [info = intents.info, user] { info(user); }, holder);
    // The user's id makes the name unique in a list where each row has the same buttons.
    info->setObjectName(QStringLiteral("admin-info-") + user.id());
    info->setTooltip(s.superadminInfo());
    layout->addWidget(info);
    if (state.actable) {
        // Only a mark that the row opens the account; the tap does it.
        // The glyph paints to its whole size, so it sits centred in a slot as wide as the tap targets.
        auto* slot = new QWidget(holder);
        slot->setFixedSize(kTapSize, kTapSize);
        auto* slotLayout = hbox(slot, 0);
        slotLayout->addWidget(
            new ui::IconGlyph(QStringLiteral("login"), kActionIcon, &ui::TokenColors::accentStrong, slot), 0,
            Qt::AlignCenter);
        layout->addWidget(slot);
        // The spoken label adds the user's name, since a screen reader would otherwise meet the
        // same word in each row; the tooltip stays short because the row is in view.
        auto* remove = new ui::TapTarget(
            s.commonDelete() + QLatin1Char(' ') + state.name,
            new ui::IconGlyph(QStringLiteral("delete"), kActionIcon, &ui::TokenColors::danger),
            [remove = intents.remove, user] { core::spawn(remove(user), QStringLiteral("delete user")); },
            holder);
        remove->setObjectName(QStringLiteral("admin-delete-") + user.id());
        remove->setTooltip(s.commonDelete());
        layout->addWidget(remove);
    }
    return holder;
}

// The name with the user's marks after it, or under it when both do not fit one line. The name
// is the user's own text: shortened only when it alone is wider than the row, whole on hover.
QWidget* nameLine(const AdminRowState& state, const ui::TextStyle& style, const l10n::Strings& s,
                  QWidget* parent) {
    auto* line = new QWidget(parent);
    auto* layout = new ui::FlowLayout(line, kPillGap * 2, kLineGap);
    auto* name = new ui::UserText(state.name, style, line);
    name->setColorRole(&ui::TokenColors::text);
    layout->addWidget(name);
    if (QWidget* marks = pills(state, s, line)) {
        // As tall as the name, so the marks sit on its middle beside it.
        marks->setFixedHeight(name->sizeHint().height());
        layout->addWidget(marks);
    }
    return line;
}

// Used by card, table and pane, so an address looks the same in all three.
ui::UserText* email(const AdminRowState& state, const ui::TobrixTypeScale& scale, QWidget* parent) {
    auto* label = new ui::UserText(state.email, scale.footnote, parent);
    label->setColorRole(&ui::TokenColors::textSecondary);
    // An address is read from left to right even when the interface runs the other way.
    label->setTextDirection(Qt::LeftToRight);
    return label;
}

}  // namespace

UserCardRow::UserCardRow(QWidget* card, bool selected, QWidget* parent)
    : QWidget(parent), selected_(selected) {
    // The margin is there whether or not the row is selected, so selecting it paints into free
    // room and doesn't move the card.
    auto* layout = vbox(this, 0, QMargins(kOutline, kOutline, kOutline, kOutline));
    // Adding the card to the layout also makes this row its parent, so a card created without one
    // is owned from here on.
    layout->addWidget(card);
}

void UserCardRow::setSelected(bool selected) {
    // Repaints on a real change only, so a caller may set the state of all rows after each
    // selection at little cost.
    if (selected != selected_) {
        selected_ = selected;
        update();
    }
}

void UserCardRow::paintEvent(QPaintEvent*) {
    if (!selected_) {
        return;
    }
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(ui::TobrixTokens::of(this).accent, kOutline));
    painter.setBrush(Qt::NoBrush);
    // A pen is centred on its path. Moving the path in by half the width, 1 px here, makes the 2
    // px stroke cover exactly the margin; on the bare edge its outer half would be cut off.
    const qreal inset = kOutline / 2.0;
    painter.drawRoundedRect(QRectF(rect()).adjusted(inset, inset, -inset, -inset), kOutlineRadius,
                            kOutlineRadius);
}

UserTableRow::UserTableRow(bool selected, QWidget* parent) : ui::Clickable(parent), selected_(selected) {}

void UserTableRow::setSelected(bool selected) {
    if (selected != selected_) {
        selected_ = selected;
        update();
    }
}

void UserTableRow::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const ui::TobrixTokens& tokens = ui::TobrixTokens::of(this);
    // The fill goes first, or it would cover the hairline drawn below.
    if (selected_) {
        painter.fillRect(rect(), tokens.accentSoft);
    }
    painter.setPen(QPen(tokens.hairline, kRowHairline));
    // The line sits at the top at y 0.25, so its 0.5 px stroke covers 0 to 0.5 and stays inside
    // the row. Being at the top, it also parts the first row from the header and leaves none under
    // the last row.
    painter.drawLine(QPointF(0, kRowHairline / 2), QPointF(width(), kRowHairline / 2));
}

// Creates the chips without texts, direction or selection; show() has to follow before they mean
// anything to a user. The object keeps bare pointers to them, so it must not be used after the
// widgets are gone.
AdminChips::AdminChips(ui::ChipFlow* flow, Intents intents) {
    QList<QWidget*> chips;
    sortChip_ = new ui::PickChip(
        {.onTap = intents.sort,
         .leading = new ui::IconGlyph(QStringLiteral("sort"), kSortIcon, &ui::TokenColors::text)});
    sortChip_->setObjectName(QStringLiteral("admin-sort"));
    chips.append(sortChip_);
    dirArrow_ =
        new ui::IconGlyph(QStringLiteral("arrow_downward"), kActionIcon, &ui::TokenColors::accentStrong);
    // The label is empty because it depends on the direction, which only the query passed to
    // show() tells.
    dirButton_ = new ui::TapTarget(QString(), dirArrow_, intents.flip);
    dirButton_->setObjectName(QStringLiteral("admin-dir"));
    chips.append(dirButton_);
    // Each choice is an optional filter, and the empty one stands for the whole list. Its chip
    // reports that empty value when tapped.
    for (const std::optional<AdminFilter>& filter : filterChoices()) {
        auto* chip = new ui::PickChip({.onTap = [onFilter = intents.filter, filter] { onFilter(filter); }});
        chip->setObjectName(QStringLiteral("admin-filter-") +
                            (filter ? api::wireString(*filter) : QStringLiteral("all")));
        filterChips_.emplace_back(filter, chip);
        chips.append(chip);
    }
    // The order of the list is the order handed to the flow: sort, direction, then the filters as
    // filterChoices() gives them.
    flow->setChildren(chips);
}

// Writes the query and the language into the existing chips. It replaces every text it owns, so it
// can be called again after a change of either one and needs no reset first.
void AdminChips::show(const AdminListQuery& query, const l10n::Strings& s) {
    const QString order = sortLabel(query.sort, s);
    sortChip_->setLabel(order);
    // The visible label names just the order, such as a column, so the spoken name puts the
    // purpose of the chip before it.
    sortChip_->setAccessibleName(s.superadminSortBy() + QStringLiteral(": ") + order);
    const QString direction = query.ascending ? s.superadminSortAscending() : s.superadminSortDescending();
    dirArrow_->setName(query.ascending ? QStringLiteral("arrow_upward") : QStringLiteral("arrow_downward"));
    dirButton_->setAccessibleName(direction);
    dirButton_->setTooltip(direction);
    for (const auto& [filter, chip] : filterChips_) {
        chip->setLabel(filterLabel(filter, s));
        // Two empty optionals compare equal, so the chip for the whole list is the selected one
        // when the query has no filter.
        chip->setSelected(filter == query.filter);
    }
}

// Also used on nested layouts, by recursion. The layout itself stays and can be filled again.
void clearLayout(QLayout* layout) {
    // takeAt() hands the item over to the caller, which is why each one is deleted at the end of
    // the loop. Taking index 0 each time works because the rest move up, and an empty layout
    // returns null.
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (QWidget* widget = item->widget()) {
            // Out of the tree at once (nothing finds it any more), deleted once its events end.
            widget->hide();
            widget->setParent(nullptr);
            widget->deleteLater();
        } else if (QLayout* inner = item->layout()) {
            // A nested layout is its own item, so once emptied here it is freed by the delete
            // below. A spacer has neither widget nor layout and needs nothing but that delete.
            clearLayout(inner);
        }
        delete item;
    }
}

// Returns a plain QWidget, as paneSurface() does, so the painting classes can stay private to this
// source.
QWidget* paneHairline(QWidget* parent) {
    return new Hairline(parent);
}

QWidget* paneSurface(QWidget* parent) {
    return new Surface(parent);
}

// Shared by the card's menu and the table row's context menu, so both offer the same entries in
// the same order. An account that isn't actable gets a menu with info alone.
std::vector<ui::MenuAction> userMenu(const AdminUserRow& user, const AdminRowState& state,
                                     const AdminRowIntents& intents, const l10n::Strings& s) {
    std::vector<ui::MenuAction> menu;
    // A menu action has to return a task, but the info intent is a plain call. It runs at once,
    // and a finished task is returned in its place.
    menu.push_back({s.superadminInfo(), QStringLiteral("info"), QString(), QString(), false,
                    [info = intents.info, user]() -> QCoro::Task<> {
                        info(user);
                        return core::ready();
                    }});
    if (state.actable) {
        // The task is passed on and not spawned, so whoever runs the menu action decides how to
        // wait for it.
        menu.push_back({s.superadminOpenAs(), QStringLiteral("login"), QString(), QString(), false,
                        [openAs = intents.openAs, user]() -> QCoro::Task<> { return openAs(user); }});
        menu.push_back({s.commonDelete(), QStringLiteral("delete"), QString(), QString(), true,
                        [remove = intents.remove, user]() -> QCoro::Task<> { return remove(user); }});
    }
    return menu;
}

// Returns a card without a parent, which the caller has to place. The place argument serves only
// to look up the type scale, as the new widgets are not in a window yet.
QWidget* userCard(const AdminUserRow& user, const AdminRowState& state, const AdminRowIntents& intents,
                  const l10n::Strings& s, const QWidget* place) {
    const ui::TobrixTypeScale& scale = ui::TobrixTypeScale::of(place);
    auto* content = new QWidget;
    auto* layout = hbox(content, kCellGap);
    layout->addWidget(new ui::Avatar(state.name, kCardAvatar, content), 0, Qt::AlignVCenter);
    auto* lines = new QWidget(content);
    auto* linesLayout = vbox(lines, kLineGap);
    linesLayout->addWidget(nameLine(state, scale.headline, s, lines));
    linesLayout->addWidget(email(state, scale, lines));
    auto* lastLogin = labelText(state.lastLoginLine, scale.footnote, &ui::TokenColors::textTertiary, lines);
    lastLogin->setWordWrap(true);
    lastLogin->setMaxLines(0);
    linesLayout->addWidget(lastLogin);
    // The text column takes the spare width, while avatar and buttons keep their own.
    layout->addWidget(lines, 1);
    layout->addWidget(actions(user, state, intents, s, content), 0, Qt::AlignVCenter);

    // Stays an empty function for a user who can't be tapped, so the card is given no action.
    // Being tappable and being actable are separate flags, and the info button works without
    // either.
    std::function<void()> onTap;
    if (state.tappable) {
        onTap = [tap = intents.tap, user] { tap(user); };
    }
    auto* appCard = new ui::AppCard(
        content,
        {.onTap = onTap, .semanticsLabel = state.tapLabel, .menuActions = userMenu(user, state, intents, s)});
    auto* outlined = new UserCardRow(appCard, state.selected);
    // Table rows use the same name pattern, so a user is found by id in either layout. It sits on
    // the outer widget, which is the one that has setSelected().
    outlined->setObjectName(QStringLiteral("admin-user-") + user.id());
    return outlined;
}

// Lays out header and rows as separate horizontal layouts in one column, not as a grid, so widths
// must come from the same constants. Like userCard(), it returns a widget without a parent and
// uses place for the type scale alone.
QWidget* usersTable(const AdminTableRows& table, const AdminRowIntents& intents, const l10n::Strings& s,
                    const QWidget* place) {
    const ui::TobrixTypeScale& scale = ui::TobrixTypeScale::of(place);
    auto* content = new QWidget;
    auto* layout = vbox(content, 0);

    auto* header = new QWidget(content);
    auto* headerLayout = hbox(header, kCellGap);
    for (const AdminColumn& title : table.columns) {
        auto* cell = new QWidget(header);
        auto* cellLayout = hbox(cell, kLineGap);
        cellLayout->addWidget(labelText(
            title.title, scale.footnoteStrong,
            title.current ? &ui::TokenColors::accentStrong : &ui::TokenColors::textSecondary, cell));
        // Only the column that the list is sorted by carries an arrow, which points up for
        // ascending order.
        if (title.current) {
            cellLayout->addWidget(new ui::IconGlyph(
                table.ascending ? QStringLiteral("arrow_upward") : QStringLiteral("arrow_downward"),
                kArrowIcon, &ui::TokenColors::accentStrong, cell));
        }
        // Keeps the title and its arrow together at the start of a wide cell.
        cellLayout->addStretch(1);
        // A tap reports just the order of the column. What follows from it, such as turning the
        // direction, is up to the receiver of onColumn.
        auto* target =
            new ui::TapTarget(s.superadminSortBy() + QStringLiteral(": ") + title.title, cell,
                              [onColumn = table.onColumn, order = title.order] { onColumn(order); });
        target->setObjectName(QStringLiteral("admin-col-") + api::wireString(title.order));
        headerLayout->addWidget(target, title.order == AdminSort::name ? kNameFlex : kDateFlex);
    }
    headerLayout->addSpacing(kActionsColumn);
    layout->addWidget(header);

    for (const auto& [user, state] : table.rows) {
        auto* line = new UserTableRow(state.selected, content);
        line->setObjectName(QStringLiteral("admin-user-") + user.id());
        auto* lineLayout = hbox(line, kCellGap, QMargins(0, kRowPadding, 0, kRowPadding));
        auto* nameCell = new QWidget(line);
        // Avatar, name and email keep their places from left to right in every language, while the
        // row around them follows the direction of the interface.
        nameCell->setLayoutDirection(Qt::LeftToRight);
        auto* nameLayout = hbox(nameCell, kCellGap);
        nameLayout->addWidget(new ui::Avatar(state.name, kRowAvatar, nameCell), 0, Qt::AlignVCenter);
        auto* names = new QWidget(nameCell);
        auto* namesLayout = vbox(names, kLineGap);
        namesLayout->addWidget(nameLine(state, scale.subhead.withWeight(kSemiBold), s, names));
        namesLayout->addWidget(email(state, scale, names));
        nameLayout->addWidget(names, 1);
        lineLayout->addWidget(nameCell, kNameFlex);
        lineLayout->addWidget(
            labelText(state.lastLogin, scale.footnote, &ui::TokenColors::textSecondary, line), kDateFlex);
        lineLayout->addWidget(labelText(state.created, scale.footnote, &ui::TokenColors::textSecondary, line),
                              kDateFlex);
        auto* buttons = actions(user, state, intents, s, line);
        // A row without open and delete has fewer buttons. The fixed width leaves the other cells
        // of each row the same room, so dates stay under each other from row to row.
        buttons->setFixedWidth(kActionsColumn);
        lineLayout->addWidget(buttons, 0, Qt::AlignTrailing | Qt::AlignVCenter);
        line->setAccessibleRole(QAccessible::ListItem);
        line->setAccessibleName(state.name);
        line->onTap = [tap = intents.tap, user] { tap(user); };
        // Holds copies of all it needs, since the menu is built at the moment of the click, long
        // after this function has returned. The bare line pointer is fine to keep because the
        // handler belongs to that very line.
        line->onContextMenu = [line, user, state, intents, s](QPoint global) {
            core::spawn(ui::showAnchoredMenu(line, userMenu(user, state, intents, s), global),
                        QStringLiteral("user menu"));
        };
        line->refresh();
        layout->addWidget(line);
    }
    // Padding at the sides alone: the rows bring 10 px of their own above and below.
    auto* card = new ui::AppCard(content, {.padding = QMargins(kTableSides, 0, kTableSides, 0)});
    card->setObjectName(QStringLiteral("admin-table"));
    return card;
}

// Mimics three cards, with the same avatar size and gap as userCard(), so the list changes little
// when the real rows come. The result has no parent.
QWidget* listSkeletons() {
    auto* rows = new QWidget;
    auto* rowsLayout = vbox(rows, kListSkeletonGap);
    for (int i = 0; i < 3; ++i) {
        auto* line = new QWidget(rows);
        auto* lineLayout = hbox(line, kCellGap);
        // A 42 px square with a radius of 21 is a circle, like the avatar it stands for.
        lineLayout->addWidget(new ui::Skeleton(kCardAvatar, kCardAvatar, kCardAvatar / 2.0, line));
        // Has no width of its own; the stretch of 1 gives it what the circle leaves.
        lineLayout->addWidget(new ui::Skeleton(std::nullopt, kSkeletonBar, kSkeletonBar / 2.0, line), 1);
        rowsLayout->addWidget(line);
    }
    auto* skeletons = new ui::AppCard(rows);
    skeletons->setObjectName(QStringLiteral("admin-skeletons"));
    return skeletons;
}

QWidget* paneHint(const l10n::Strings& s) {
    auto* placeholder = new QWidget;
    placeholder->setObjectName(QStringLiteral("admin-select-placeholder"));
    // The top margin is three times the others, 60 px against 20, which sets the hint a little way
    // down the pane.
    auto* inner = vbox(placeholder, 0, QMargins(kPaneMargin, kPaneMargin * 3, kPaneMargin, kPaneMargin));
    auto* hint = new ui::EmptyState(QStringLiteral("person_search"), s.superadminSelectHint());
    // Together with the centring below, this keeps the hint a narrow block in the middle of a wide
    // pane.
    hint->setMaximumWidth(kPlaceholderWidth);
    inner->addWidget(hint, 0, Qt::AlignHCenter);
    return placeholder;
}

// Builds the details of the selected user in order: head, marks, buttons, statistics. Marks,
// buttons and statistics are left out when there is nothing to show, and the result has no parent.
QWidget* userPane(const AdminUserRow& user, const AdminRowState& state, const AdminRowIntents& intents,
                  std::optional<UserStatsInputs> stats, const l10n::Strings& s, const QWidget* place) {
    const ui::TobrixTypeScale& scale = ui::TobrixTypeScale::of(place);
    auto* pane = new QWidget;
    pane->setObjectName(QStringLiteral("admin-pane-") + user.id());
    auto* layout = vbox(pane, kPaneGap, QMargins(kPaneMargin, kPaneMargin, kPaneMargin, kPaneMargin));
    auto* head = new QWidget(pane);
    auto* headLayout = hbox(head, kCellGap);
    headLayout->addWidget(new ui::Avatar(state.name, kPaneAvatar, head), 0, Qt::AlignTop);
    auto* names = new QWidget(head);
    auto* namesLayout = vbox(names, kLineGap);
    auto* title = labelText(state.name, scale.title3, &ui::TokenColors::text, names);
    title->setWordWrap(true);
    title->setMaxLines(2);
    // The title stops after two lines, so the full name is set for screen readers apart from what
    // is painted.
    title->setAccessibleName(state.name);
    namesLayout->addWidget(title);
    namesLayout->addWidget(email(state, scale, names));
    headLayout->addWidget(names, 1);
    layout->addWidget(head);
    if (QWidget* marks = pills(state, s, pane)) {
        layout->addWidget(marks);
    }
    if (state.actable) {
        auto* buttons = new QWidget(pane);
        auto* buttonsLayout = hbox(buttons, kCellGap);
        auto* open = new ui::AppButton(
            s.superadminOpenAs(),
            [openAs = intents.openAs, user] { core::spawn(openAs(user), QStringLiteral("open as")); },
            {.variant = ui::AppButtonVariant::primary, .icon = QStringLiteral("login"), .expand = true},
            buttons);
        open->setObjectName(QStringLiteral("admin-pane-open-as"));
        // The open button fills the width that delete leaves.
        buttonsLayout->addWidget(open, 1);
        auto* remove = new ui::AppButton(
            s.commonDelete(),
            [remove = intents.remove, user] { core::spawn(remove(user), QStringLiteral("delete user")); },
            {.variant = ui::AppButtonVariant::dangerSoft, .icon = QStringLiteral("delete")}, buttons);
        remove->setObjectName(QStringLiteral("admin-pane-delete"));
        buttonsLayout->addWidget(remove);
        layout->addWidget(buttons);
    }
    if (stats) {
        // The inputs are moved into the panel, which keeps the callbacks and starts watching in
        // its constructor. Without inputs the pane ends after the buttons.
        layout->addWidget(new AdminUserPanel(std::move(*stats), pane));
    }
    // Takes the spare height, so the content stays at the top of a tall pane.
    layout->addStretch(1);
    return pane;
}

}  // namespace tobrix::superadmin
