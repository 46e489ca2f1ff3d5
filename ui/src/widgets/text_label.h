#pragma once

#include <QAccessible>
#include <QColor>
#include <QPointer>
#include <QWidget>
#include <optional>

#include "ui/src/theme/tokens.h"
#include "ui/src/typography/text_style.h"

class QTextLayout;

namespace tobrix::ui {

// Plain text painted with a type-scale style: exact line height, letter spacing, a maximum number of
// lines with an ellipsis, and a colour taken from the theme's tokens when painting. Text is never
// interpreted as markup.
class TextLabel : public QWidget {
    Q_OBJECT

  public:
    explicit TextLabel(QWidget* parent = nullptr);
    TextLabel(const QString& text, const TextStyle& style, QWidget* parent = nullptr);
    ~TextLabel() override;

    QString text() const { return text_; }
    void setText(const QString& text);
    const TextStyle& style() const { return style_; }
    void setTextStyle(const TextStyle& style);

    // The token role the text is painted in (default: primary text).
    void setColorRole(QColor TokenColors::*role);
    // A fixed colour instead of a role (for text on fixed fills such as the hero card).
    void setColor(std::optional<QColor> color);
    void setOpacity(qreal opacity);
    // A line through the text (struck-out titles of list rows).
    void setStrikeOut(bool strikeOut);

    // Alignment; Qt::AlignLeading/Trailing follow the widget's layout direction. Default: leading.
    void setAlignment(Qt::Alignment alignment);
    Qt::Alignment alignment() const { return alignment_; }
    // 0: as many lines as needed. The last allowed line ends with an ellipsis when text remains.
    // Unless set: one line, or as many as needed once the text wraps.
    void setMaxLines(int lines);
    void setWordWrap(bool wrap);
    // The text's own direction (for user text); default: the widget's layout direction.
    void setTextDirection(std::optional<Qt::LayoutDirection> direction);
    Qt::LayoutDirection effectiveTextDirection() const;

    // The control this text names: assistive technology hears it as that control's label.
    void setBuddy(QWidget* buddy) { buddy_ = buddy; }
    QWidget* buddy() const { return buddy_; }
    // A section title: assistive technology lists it among the screen's headings.
    void setHeading(bool heading) { heading_ = heading; }
    bool isHeading() const { return heading_; }

    // True when the text did not fit the lines it was given at the current width.
    bool isElided() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return wordWrap_; }
    int heightForWidth(int width) const override;

  protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

  private:
    struct Layout;
    const Layout& layoutFor(int width) const;
    void invalidate();
    qreal lineHeight() const;

    QString text_;
    TextStyle style_;
    QColor TokenColors::*role_ = &TokenColors::text;
    std::optional<QColor> color_;
    qreal opacity_ = 1;
    bool strikeOut_ = false;
    Qt::Alignment alignment_ = Qt::AlignLeading | Qt::AlignVCenter;
    int lineLimit() const { return maxLines_.value_or(wordWrap_ ? 0 : 1); }
    std::optional<int> maxLines_;
    bool wordWrap_ = false;
    std::optional<Qt::LayoutDirection> textDirection_;
    mutable std::unique_ptr<Layout> layout_;
    QPointer<QWidget> buddy_;
    bool heading_ = false;
};

// The role page, sheet and section titles carry; the AT-SPI bridge maps it to its heading role, which
// screen readers list and jump by.
inline constexpr QAccessible::Role kHeadingRole = QAccessible::Heading;

}  // namespace tobrix::ui
