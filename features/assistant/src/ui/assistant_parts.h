#pragma once

// Small pieces the assistant's cards, bubbles and composer share.

#include <QColor>
#include <QList>
#include <QString>
#include <QWidget>
#include <functional>
#include <optional>

#include "api/src/dto/assistant_records.h"
#include "ui/src/input/clickable.h"
#include "ui/src/theme/tokens.h"

namespace tobrix::ui {
class AppSpinner;
class TextLabel;
}  // namespace tobrix::ui

namespace tobrix::assistant {

// Shows its child and, while flagged, a thin line in the warning colour under it: the assistant
// is unsure of that value.
class AmberUnderline : public QWidget {
    Q_OBJECT

  public:
    static constexpr qreal kLine = 1.5;

    explicit AmberUnderline(QWidget* child, QWidget* parent = nullptr);
    void setFlagged(bool flagged);
    bool flagged() const { return flagged_; }
    QWidget* child() const { return child_; }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    QWidget* child_;
    bool flagged_ = false;
};

// A hairline divider across the full width.
class HairlineDivider : public QWidget {
    Q_OBJECT

  public:
    explicit HairlineDivider(QWidget* parent = nullptr);

  protected:
    void paintEvent(QPaintEvent* event) override;
};

// How a round disc is coloured.
enum class DiscLook { accent, raised, positive, muted, disabled };

// A filled circle with a glyph, or a small spinner while busy. Decoration only.
class IconDisc : public QWidget {
    Q_OBJECT

  public:
    IconDisc(int diameter, int iconSize, QString icon, DiscLook look, QWidget* parent = nullptr);
    void setIcon(const QString& icon);
    void setLook(DiscLook look);
    void setBusy(bool busy, int spinnerSize);
    void setDimmed(bool dimmed);
    QString icon() const { return icon_; }
    DiscLook look() const { return look_; }
    bool busy() const { return spinner_ != nullptr; }
    QSize sizeHint() const override { return {diameter_, diameter_}; }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    int diameter_;
    int iconSize_;
    QString icon_;
    DiscLook look_;
    bool dimmed_ = false;
    ui::AppSpinner* spinner_ = nullptr;
};

// A round action: a disc inside a 44 px tap target that carries the label. Without an action and
// not busy it is drawn at 40 % opacity.
class RoundAction : public ui::Clickable {
    Q_OBJECT

  public:
    RoundAction(const QString& label, const QString& icon, bool primary, QWidget* parent = nullptr);
    // An empty action disables it.
    void setState(std::function<void()> action, bool busy);
    IconDisc* disc() const { return disc_; }
    bool busy() const { return busy_; }
    QSize sizeHint() const override { return {44, 44}; }

  private:
    IconDisc* disc_;
    bool primary_;
    bool busy_ = false;
};

// A button with one line of text (cut with an ellipsis), at least 44 px high; when expandable a
// chevron tells whether its list is open.
class SelectButton : public ui::Clickable {
    Q_OBJECT

  public:
    SelectButton(const QString& label, bool expandable, bool expanded, std::function<void()> action,
                 QWidget* parent = nullptr);
    QString label() const { return label_; }
    bool expandable() const { return expandable_; }
    bool expanded() const { return expanded_; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    QString label_;
    bool expandable_;
    bool expanded_;
};

// The choices of one option: label, hint below it when there is one, a check on the selected one,
// hairlines between rows; a tap picks.
class ChoiceList : public QWidget {
    Q_OBJECT

  public:
    ChoiceList(const QList<api::AssistantChoice>& choices, const std::optional<QString>& selectedId,
               const QString& groupHint, std::function<void(const api::AssistantChoice&)> onPick,
               QWidget* parent = nullptr);
};

// Screen-reader announcements. Qt 6.4 has no announcement event: the text goes to a hidden label
// that raises an alert, which screen readers read out.
class LiveAnnouncer : public QWidget {
    Q_OBJECT

  public:
    explicit LiveAnnouncer(QWidget* parent);
    void announce(const QString& text);
    const QString& lastText() const { return last_; }
    int count() const { return count_; }

  private:
    QString last_;
    int count_ = 0;
};

// "I heard: …" with the words a draft came from, in the warning colour, at most two lines.
ui::TextLabel* heardLine(const QString& heardWord, const QString& sourceText, QWidget* parent);

}  // namespace tobrix::assistant
