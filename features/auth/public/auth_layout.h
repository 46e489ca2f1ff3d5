#pragma once

#include <QString>
#include <QWidget>
#include <functional>

class QBoxLayout;
class QScrollArea;
class QVBoxLayout;

namespace tobrix::ui {
class AmbientBackground;
class TapTarget;
class TextLabel;
}  // namespace tobrix::ui

namespace tobrix::auth {

// The frame of the sign-in and invitation pages: the application background, a scrolling area
// with 24 px around, and the children stacked full width in a column at most 440 px wide,
// centred both ways; the column fades in when first shown.
class AuthPage : public QWidget {
    Q_OBJECT

  public:
    static constexpr int kPadding = 24;
    static constexpr int kMaxWidth = 440;
    static constexpr int kSpacing = 16;

    explicit AuthPage(QWidget* parent = nullptr);

    // Adds a child at the end of the column, with `gapBefore` extra space above it.
    void addChild(QWidget* child, int gapBefore = 0);
    QWidget* column() const { return column_; }
    QScrollArea* scrollArea() const { return scroll_; }

  protected:
    void resizeEvent(QResizeEvent* event) override;

  private:
    ui::AmbientBackground* background_;
    QScrollArea* scroll_;
    QWidget* fade_;
    QWidget* column_;
    QVBoxLayout* columnLayout_;
};

// The logo glyph with the word "Tobrix" and "WALLET" in spaced capitals beside it, always left to
// right; read as one element, "Tobrix Wallet".
class BrandLockup : public QWidget {
    Q_OBJECT

  public:
    explicit BrandLockup(int size, QWidget* parent = nullptr);
};

// A 64 px rounded tile with the primary-to-secondary gradient and a wallet glyph; decoration.
class AuthTile : public QWidget {
    Q_OBJECT

  public:
    static constexpr int kSize = 64;
    explicit AuthTile(QWidget* parent = nullptr);
    QSize sizeHint() const override { return {kSize, kSize}; }

  protected:
    void paintEvent(QPaintEvent* event) override;
};

// The centred title (a heading) and the subtitle below it.
class AuthHeading : public QWidget {
    Q_OBJECT

  public:
    explicit AuthHeading(QWidget* parent = nullptr);
    void setTexts(const QString& title, const QString& subtitle);
    ui::TextLabel* title() const { return title_; }
    ui::TextLabel* subtitle() const { return subtitle_; }

  private:
    ui::TextLabel* title_;
    ui::TextLabel* subtitle_;
};

// A failure told in place: the text in `danger` on a rounded `dangerSoft` box, announced when it
// appears.
class InlineBanner : public QWidget {
    Q_OBJECT

  public:
    explicit InlineBanner(QWidget* parent = nullptr);
    // An empty text hides the banner.
    void setText(const QString& text);
    QString text() const;

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    ui::TextLabel* label_;
};

// A text link in `accentStrong` with a tap area of at least 44 by 44.
class AuthLink : public QWidget {
    Q_OBJECT

  public:
    AuthLink(std::function<void()> action, QWidget* parent = nullptr);
    void setLabel(const QString& label);
    ui::TapTarget* target() const { return target_; }
    ui::TextLabel* label() const { return label_; }

  private:
    ui::TapTarget* target_;
    ui::TextLabel* label_;
};

// The prompt and a link side by side, centred; the link moves below the prompt when both do not
// fit on one line.
class AuthFooter : public QWidget {
    Q_OBJECT

  public:
    AuthFooter(std::function<void()> action, QWidget* parent = nullptr);
    void setTexts(const QString& prompt, const QString& linkLabel);
    AuthLink* link() const { return link_; }
    bool isStacked() const { return stacked_; }

  protected:
    void resizeEvent(QResizeEvent* event) override;

  private:
    void arrange(int width);

    ui::TextLabel* prompt_;
    AuthLink* link_;
    QBoxLayout* layout_;
    bool stacked_ = false;
};

// A hairline rule with a label in its middle.
class OrDivider : public QWidget {
    Q_OBJECT

  public:
    explicit OrDivider(QWidget* parent = nullptr);
    void setLabel(const QString& label);
    QSize sizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    QString label_;
};

}  // namespace tobrix::auth
