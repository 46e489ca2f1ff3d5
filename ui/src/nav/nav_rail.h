#pragma once

#include <QList>
#include <QWidget>
#include <functional>
#include <optional>
#include <vector>

#include "ui/src/input/clickable.h"
#include "ui/src/nav/nav_destinations.h"
#include "ui/src/theme/animation.h"
#include "ui/src/theme/window_class.h"

class QScrollArea;
class QVBoxLayout;

namespace tobrix::ui {

class TGlassSurface;

// Sizes of one rail entry: the visible entry and the slot (at least 44 px) it is centred in.
struct RailEntryMetrics {
    int entryHeight;
    int slotHeight;
    static RailEntryMetrics of(bool extended, bool showLabel);
};

// One entry of the rail or the sidebar.
class RailItem : public Clickable {
    Q_OBJECT

  public:
    RailItem(const NavDestination& destination, bool extended, QWidget* parent);
    const NavDestination& destination() const { return destination_; }
    void setState(bool selected, bool showLabel);
    bool selected() const { return selected_; }
    bool showsLabel() const { return showLabel_; }
    bool hovered() const { return hovered_; }
    // The visible entry inside the slot.
    QRectF entryRect() const;
    // The fill painted now (none when transparent).
    QColor background() const;

    QSize sizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    NavDestination destination_;
    bool extended_;
    bool selected_ = false;
    bool showLabel_ = true;
    bool hovered_ = false;
    bool focused_ = false;
    AnimatedValue height_;
    // The fill moves from one kind to the next; colours come from the tokens when painted, so a
    // theme change mid-way still paints the new theme.
    enum class Tint { none, hover, selected };
    QColor tintColour(Tint tint) const;
    void retint();
    Tint tintFrom_ = Tint::none;
    Tint tintTo_ = Tint::none;
    AnimatedValue tint_;
};

// The glass panel of wider windows at the leading edge: the 72 px rail (icons, short labels) or the
// 264 px extended sidebar (icons, full labels, then the secondary destinations below a line), with
// the shell's header above the entries and its footer below.
class NavRail : public QWidget {
    Q_OBJECT

  public:
    static constexpr int kRailWidth = 72;
    static constexpr int kSidebarWidth = 264;
    static constexpr int kMargin = 10;

    struct Callbacks {
        std::function<void(const QString&)> onSelect;
        std::function<void(const QString&)> onReselect;
    };

    // `imposedClass`: the window class everything inside the rail sees (the shell's narrow rail on
    // a large window), set before the header and footer are placed.
    NavRail(QList<NavDestination> primary, QList<NavDestination> secondary, QString currentId, bool extended,
            QWidget* header, QWidget* footer, Callbacks callbacks,
            std::optional<WindowClass> imposedClass = {}, QWidget* parent = nullptr);

    void setDestinations(QList<NavDestination> primary, QList<NavDestination> secondary, QString currentId);
    bool extended() const { return extended_; }
    const std::vector<RailItem*>& items() const { return items_; }
    TGlassSurface* panel() const { return panel_; }

  protected:
    void resizeEvent(QResizeEvent* event) override;

  private:
    void rebuild();
    void select(const QString& id);

    QList<NavDestination> primary_;
    QList<NavDestination> secondary_;
    QString currentId_;
    bool extended_;
    Callbacks callbacks_;
    TGlassSurface* panel_;
    QWidget* list_;
    QVBoxLayout* listLayout_;
    std::vector<RailItem*> items_;
    QWidget* separator_ = nullptr;
};

}  // namespace tobrix::ui
