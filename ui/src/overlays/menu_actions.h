#pragma once

#include <QCoroTask>
#include <QPoint>
#include <QString>
#include <functional>
#include <optional>
#include <vector>

#include "ui/src/input/clickable.h"
#include "ui/src/overlays/modal_layer.h"
#include "ui/src/widgets/small_components.h"

namespace tobrix::ui {

class AdaptiveSheet;
class IconGlyph;
class UserText;

// One action of a menu or action sheet. A disabled reason disables it and shows in place of the hint.
struct MenuAction {
    QString label;
    QString icon;
    QString hint;
    QString disabledReason;
    bool destructive = false;
    std::function<QCoro::Task<>()> onSelected;

    bool enabled() const { return disabledReason.isEmpty(); }
};

// One row of an action list (sheet rows and menu items differ in sizes and colours only).
class ActionRow : public Clickable {
    Q_OBJECT

  public:
    enum class Form { sheet, menu };
    ActionRow(const MenuAction& action, Form form, std::function<void()> onChosen, QWidget* parent = nullptr);

    const MenuAction& action() const { return action_; }
    bool highlighted() const { return pressed_ || hovered_ || focused_; }
    // The colours the row paints its icon and label in now.
    QColor iconColor() const;
    QColor labelColor() const;
    QString secondLine() const;

  protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

  private:
    void applyColors();

    MenuAction action_;
    Form form_;
    IconGlyph* icon_ = nullptr;
    UserText* label_ = nullptr;
    UserText* second_ = nullptr;
    bool pressed_ = false;
    bool hovered_ = false;
    bool focused_ = false;
};

// Opens the actions as rows of an adaptive sheet; its result is the chosen row's index.
AdaptiveSheet* openActionSheet(QWidget* context, const std::vector<MenuAction>& actions,
                               const QString& title = {});
// Completes after the sheet closed and, when an action was chosen, after its onSelected finished.
QCoro::Task<> showActionSheet(QWidget* context, std::vector<MenuAction> actions, QString title = {});

// A small menu attached to a control (below it, or above when there is no room) or to a pointer
// position. Arrow keys move between items, Enter chooses, Escape or a click elsewhere dismisses.
// Its result is the chosen item's index.
class AnchoredMenu : public ModalLayer {
    Q_OBJECT

  public:
    AnchoredMenu(QWidget* context, const std::vector<MenuAction>& actions, QRect anchor);
    void place() override;

    QWidget* card() const { return card_; }
    const std::vector<ActionRow*>& items() const { return items_; }
    QRect anchor() const { return anchor_; }

  protected:
    void backRequested() override;
    QRect surfaceRect() const override;
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

  private:
    void moveFocus(int step);

    QRect anchor_;
    QWidget* card_ = nullptr;
    std::vector<ActionRow*> items_;
};

// Without a position the menu hangs from `context` itself.
AnchoredMenu* openAnchoredMenu(QWidget* context, const std::vector<MenuAction>& actions,
                               std::optional<QPoint> globalPosition = std::nullopt);
QCoro::Task<> showAnchoredMenu(QWidget* context, std::vector<MenuAction> actions,
                               std::optional<QPoint> globalPosition = std::nullopt);

// The round "more" button that opens its actions in a menu anchored to itself.
class ActionMenuButton : public TapTarget {
    Q_OBJECT

  public:
    ActionMenuButton(const QString& label, std::vector<MenuAction> actions, QWidget* parent = nullptr);
    void setActions(std::vector<MenuAction> actions) { actions_ = std::move(actions); }

  private:
    std::vector<MenuAction> actions_;
};

// The copy-amount entry of row menus: copies the amount as the user sees it, without its sign and
// without direction marks, then confirms with a toast. The text is prepared now, not when chosen.
MenuAction copyAmountAction(QWidget* context, qint64 cents, const QString& currency);

}  // namespace tobrix::ui
