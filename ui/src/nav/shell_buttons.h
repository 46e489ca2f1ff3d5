#pragma once

#include <QObject>
#include <QString>
#include <QTimer>
#include <functional>
#include <optional>

#include "ui/src/input/clickable.h"
#include "ui/src/nav/assistant_context.h"
#include "ui/src/theme/animation.h"
#include "ui/src/theme/window_class.h"
#include "ui/src/widgets/buttons.h"

namespace tobrix::ui {

class Avatar;
class TapTarget;
class UserText;

// Whether the assistant may be offered below its host, and how to open it.
class AssistantScope : public QObject {
    Q_OBJECT

  public:
    using Open = std::function<void(const std::optional<AssistantContext>&)>;
    AssistantScope(bool available, Open onOpen, QObject* host);

    bool available() const { return available_; }
    void setAvailable(bool available);
    void open(const std::optional<AssistantContext>& context) const;
    static AssistantScope* maybeOf(const QObject* place);

  Q_SIGNALS:
    void changed();

  private:
    bool available_;
    Open onOpen_;
};

// The sparkle button of page headers. Takes no room unless an available scope lies above it; it
// twinkles once every 2800 ms of rest while looping motion is allowed.
class AssistantButton : public Clickable {
    Q_OBJECT

  public:
    static constexpr int kRestMs = 2800;
    static constexpr int kTwinkleMs = 420;

    explicit AssistantButton(std::optional<AssistantContext> context = std::nullopt,
                             QWidget* parent = nullptr);
    void setAssistantContext(std::optional<AssistantContext> context) { context_ = std::move(context); }
    bool offered() const;
    bool twinklePending() const { return rest_.isActive() || twinkling_; }
    qreal twinkleValue() const { return twinkle_.value(); }

    QSize sizeHint() const override;
    // Looks for the scope again (after an ancestor moved to a new place).
    void rescope();

  protected:
    void paintEvent(QPaintEvent* event) override;
    bool event(QEvent* event) override;

  private:
    void reconsider();
    void twinkle();

    std::optional<AssistantContext> context_;
    QPointer<AssistantScope> scope_;
    QTimer rest_;
    AnimatedValue twinkle_;
    AnimatedValue scale_;
    bool pressed_ = false;
    bool twinkling_ = false;
};

// The quick-add action: a round accent glass button with a plus (tab bar, rail), or a wide one
// with the plus and its label (extended sidebar).
class QuickAddButton : public TGlassButton {
    Q_OBJECT

  public:
    QuickAddButton(const QString& label, std::function<void()> onPressed, int size, bool extended,
                   std::optional<int> width = std::nullopt, QWidget* parent = nullptr);
    bool extended() const { return extended_; }
    QString label() const { return label_; }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    QString label_;
    bool extended_;
};

// The signed-in user's avatar (with name and a chevron on large windows) that opens the menu
// of settings, profile and log out.
class UserMenuButton : public Clickable {
    Q_OBJECT

  public:
    UserMenuButton(const QString& name, std::function<void()> onSettings, std::function<void()> onProfile,
                   std::function<void()> onLogout, QWidget* parent = nullptr);

    // The name trimmed, or "?" when nothing is left.
    static QString displayText(const QString& name);
    QString shownName() const { return displayText(name_); }
    bool showsName() const { return windowClass_ == WindowClass::large; }
    void openMenu();

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

  private:
    void applyForm();
    void applyTexts();

    QString name_;
    std::function<void()> onSettings_;
    std::function<void()> onProfile_;
    std::function<void()> onLogout_;
    WindowClassWatcher* watcher_;
    WindowClass windowClass_;
    Avatar* avatar_;
    UserText* nameLabel_;
    bool hovered_ = false;
};

}  // namespace tobrix::ui
