#pragma once

#include <QColor>
#include <QString>
#include <functional>
#include <optional>

class QPainter;

#include "ui/src/input/clickable.h"

namespace tobrix::ui {

class AppSpinner;
class TextLabel;

// A tap area of at least 44×44 around a small control, announced as one button.
class TapTarget : public Clickable {
    Q_OBJECT

  public:
    TapTarget(const QString& label, QWidget* child, std::function<void()> onTap, QWidget* parent = nullptr);
    void setEnabledState(bool enabled);
    void setSelected(std::optional<bool> selected);
    // Shown on mouse hover only.
    void setTooltip(const QString& tooltip);
    bool effectiveEnabled() const { return enabled_ && static_cast<bool>(tapAction_); }

  private:
    void apply();

    bool enabled_ = true;
    std::function<void()> tapAction_;
};

// Paints the avatar of `name` (gradient, rim and initials) into `circle`.
void paintAvatar(QPainter& painter, const QRectF& circle, const QString& name);

// The property of the top-level window that holds the signed-in user's name.
inline constexpr const char* kOwnNameProperty = "tobrixOwnName";

// A round avatar: the name's gradient, a white rim and its initials, always left to right.
class Avatar : public QWidget {
    Q_OBJECT

  public:
    Avatar(const QString& name, qreal size, QWidget* parent = nullptr);
    void setName(const QString& name);
    // The initials painted: for "You", the signed-in user's own (the window's kOwnNameProperty).
    QString initials() const;

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    QString name_;
    qreal size_;
};

// A small capsule with a person-add glyph and a label; a tap target only when it has an action.
class InviteChip : public QWidget {
    Q_OBJECT

  public:
    InviteChip(const QString& label, const QString& semanticLabel, std::function<void()> onTap,
               QWidget* parent = nullptr);
    TapTarget* tapTarget() const { return target_; }

  private:
    TapTarget* target_ = nullptr;
};

// A section title with an optional action link (shown only with both a label and an action).
class SectionHeader : public QWidget {
    Q_OBJECT

  public:
    SectionHeader(const QString& title, const QString& actionLabel, std::function<void()> onAction,
                  QWidget* parent = nullptr);
    Clickable* action() const { return action_; }

  private:
    Clickable* action_ = nullptr;
};

// An upper-cased label (full Unicode case mapping), letter-spaced except for Arabic script.
class SectionLabel : public QWidget {
    Q_OBJECT

  public:
    SectionLabel(const QString& text, const QColor& color, QWidget* parent = nullptr);
    QString shownText() const;

  private:
    TextLabel* label_;
};

// The row at the end of a paged list: a link to load more, or a spinner while loading.
class LoadMoreRow : public QWidget {
    Q_OBJECT

  public:
    LoadMoreRow(const QString& label, std::function<void()> onTap, QWidget* parent = nullptr);
    void setLoading(bool loading);
    Clickable* link() const { return link_; }
    bool isLoading() const { return loading_; }

  private:
    Clickable* link_;
    AppSpinner* spinner_;
    bool loading_ = false;
};

}  // namespace tobrix::ui
