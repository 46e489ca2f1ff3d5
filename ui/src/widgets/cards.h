#pragma once

#include <QMargins>
#include <QString>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "ui/src/input/clickable.h"
#include "ui/src/overlays/menu_actions.h"
#include "ui/src/theme/animation.h"
#include "ui/src/theme/tokens.h"

class QHBoxLayout;
class QVBoxLayout;

namespace tobrix::ui {

class IconGlyph;
class InviteChip;
class TapTarget;
class UserText;

// The rounded surface that groups content. Without a tap it is a plain surface that takes no input
// at all (menu actions are then ignored); with one it is a single button with a press scale and an
// optional context menu.
class AppCard : public Clickable {
    Q_OBJECT

  public:
    struct Options {
        std::function<void()> onTap;
        std::optional<QMargins> padding;
        QString semanticsLabel;
        std::vector<MenuAction> menuActions;
    };

    static constexpr qreal kRadius = 24;
    static constexpr qreal kPressScale = 0.985;

    explicit AppCard(QWidget* child, Options options = {}, QWidget* parent = nullptr);
    // The content moves here when the card was made without one.
    void setChild(QWidget* child);
    bool isInteractive() const { return static_cast<bool>(options_.onTap); }
    bool isPressed() const { return pressed_; }
    qreal currentScale() const { return scale_.value(); }
    // Soft shadows only in the light theme without high contrast (read when painting).
    bool castsShadow() const;

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    void setPressed(bool pressed);

    Options options_;
    QVBoxLayout* layout_;
    bool pressed_ = false;
    AnimatedValue scale_;
};

// An inline action of a list row: an icon button shown while the row is hovered or focused.
struct RowAction {
    QString icon;
    QString label;  // spoken and shown as the tooltip
    std::function<void()> onTap;
    bool destructive = false;
};

// The row of every list. Besides the tap, a row may offer a more action (long press, right click
// without a menu, a hover button, an assistive action), inline actions on hover or keyboard focus
// and a context menu. Delete and Backspace run the first destructive inline action.
class ListRow : public Clickable {
    Q_OBJECT

  public:
    struct Options {
        QString title;
        QWidget* leading = nullptr;
        QString subtitle;
        InviteChip* inviteChip = nullptr;
        QWidget* trailing = nullptr;
        std::function<void()> onTap;
        std::function<void()> onMore;
        QString moreLabel;  // required with onMore
        bool showChevron = false;
        bool divider = false;
        bool muted = false;
        bool strikethrough = false;
        bool selected = false;
        std::vector<RowAction> actions;
        std::vector<RowAction> destructiveActions;
        QString semanticsLabel;
        std::vector<MenuAction> menuActions;
        // The title (subtitle) is a name someone typed: one line, shortened with an ellipsis, whole
        // in the row's tooltip. Any other title or subtitle wraps to show all of its text.
        bool titleIsName = false;
        bool subtitleIsName = false;
    };

    static constexpr int kMinHeight = 64;
    static constexpr int kDividerIndentWithLeading = 68;
    static constexpr int kDividerIndent = 16;

    explicit ListRow(Options options, QWidget* parent = nullptr);

    // The destructive actions followed by the others.
    std::vector<RowAction> allActions() const;
    // The first destructive entry of allActions(), which Delete and Backspace run.
    std::optional<RowAction> deleteAction() const;
    // Whether the row takes input at all.
    bool isInteractive() const;

    bool isHovered() const { return hovered_; }
    bool isFocusHighlighted() const { return focused_; }
    // Shown now: the more button, the chevron and the inline action buttons.
    TapTarget* moreButton() const { return more_; }
    IconGlyph* chevron() const { return chevron_; }
    const std::vector<TapTarget*>& actionButtons() const { return actionButtons_; }
    // The background role painted now.
    QColor TokenColors::*backgroundRole() const;
    QString spokenLabel() const;
    UserText* titleText() const { return title_; }

    // Assistive actions: the more action first, then one per inline action.
    QStringList assistiveActionNames() const;
    void runAssistiveAction(const QString& name);

  protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void scheduleEndUpdate();
    void setHovered(bool hovered);
    void setFocusHighlight(bool focused);
    void rebuildEnd();
    void more();
    void run(const RowAction& action);
    void openMenu(QPoint globalPosition);

    Options options_;
    QHBoxLayout* row_;
    QHBoxLayout* end_;
    UserText* title_ = nullptr;
    TapTarget* more_ = nullptr;
    IconGlyph* chevron_ = nullptr;
    std::vector<TapTarget*> actionButtons_;
    bool hovered_ = false;
    bool pressed_ = false;
    bool focused_ = false;
    bool childFocused_ = false;
    AnimatedValue background_;  // 0 → the resting fill, 1 → the highlighted fill
};

// A caption over a large value, on a card.
class StatTile : public AppCard {
    Q_OBJECT

  public:
    // The value is usually a text or an amount; a bare text gets the tile's value style.
    StatTile(const QString& label, QWidget* value, QWidget* parent = nullptr);
    StatTile(const QString& label, const QString& value, QWidget* parent = nullptr);
};

// Picks one of a short ordered list of segments by index; Segmented<T> puts values on it.
class SegmentedControl : public QWidget {
    Q_OBJECT

  public:
    using SegmentBuilder = std::function<QWidget*(QWidget* parent, int index, bool selected)>;

    static constexpr int kHeight = 44;

    SegmentedControl(QStringList labels, int selected, std::function<void(int)> onChanged,
                     SegmentBuilder builder = {}, QWidget* parent = nullptr);
    void setSelectedIndex(int index);
    int selectedIndex() const { return selected_; }
    // The segment bodies, in order (each a Clickable announced with its label).
    const std::vector<Clickable*>& segments() const { return segments_; }
    // The body of a segment inside its margins, in this widget's coordinates.
    QRectF segmentBody(int index) const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

  private:
    void rebuildContent();
    void place();

    QStringList labels_;
    int selected_;
    std::function<void(int)> onChanged_;
    SegmentBuilder builder_;
    std::vector<Clickable*> segments_;
    std::vector<std::unique_ptr<AnimatedValue>> fills_;
};

// A segmented control over values of T (compared with ==), in the given order.
template <typename T>
class Segmented : public SegmentedControl {
  public:
    using ValueBuilder = std::function<QWidget*(QWidget* parent, const T& value, bool selected)>;

    Segmented(std::vector<std::pair<T, QString>> segments, const T& selected,
              std::function<void(const T&)> onChanged, ValueBuilder builder = {}, QWidget* parent = nullptr)
        : SegmentedControl(labelsOf(segments), indexOf(segments, selected),
                           indexCallback(segments, onChanged), indexBuilder(segments, std::move(builder)),
                           parent),
          values_(std::move(segments)) {}

    void setSelected(const T& value) { setSelectedIndex(indexOf(values_, value)); }

  private:
    static QStringList labelsOf(const std::vector<std::pair<T, QString>>& segments) {
        QStringList labels;
        for (const auto& entry : segments) {
            labels.append(entry.second);
        }
        return labels;
    }
    static int indexOf(const std::vector<std::pair<T, QString>>& segments, const T& value) {
        for (std::size_t i = 0; i < segments.size(); ++i) {
            if (segments[i].first == value) {
                return static_cast<int>(i);
            }
        }
        return -1;
    }
    static std::function<void(int)> indexCallback(const std::vector<std::pair<T, QString>>& segments,
                                                  std::function<void(const T&)> onChanged) {
        std::vector<T> values;
        for (const auto& entry : segments) {
            values.push_back(entry.first);
        }
        return [values = std::move(values), onChanged = std::move(onChanged)](int index) {
            if (onChanged) {
                onChanged(values[static_cast<std::size_t>(index)]);
            }
        };
    }
    static SegmentBuilder indexBuilder(const std::vector<std::pair<T, QString>>& segments,
                                       ValueBuilder builder) {
        if (!builder) {
            return {};
        }
        std::vector<T> values;
        for (const auto& entry : segments) {
            values.push_back(entry.first);
        }
        return [values = std::move(values), builder = std::move(builder)](QWidget* parent, int index,
                                                                          bool selected) {
            return builder(parent, values[static_cast<std::size_t>(index)], selected);
        };
    }

    std::vector<std::pair<T, QString>> values_;
};

}  // namespace tobrix::ui
