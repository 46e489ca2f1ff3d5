#pragma once

#include <QCoroTask>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>
#include <optional>
#include <vector>

#include "ui/src/bidi/user_text.h"
#include "ui/src/input/clickable.h"
#include "ui/src/nav/shell_buttons.h"
#include "ui/src/theme/animation.h"
#include "ui/src/widgets/buttons.h"

class QHBoxLayout;
class QScrollArea;
class QVBoxLayout;

namespace tobrix::ui {

class AmbientBackground;
class AppSpinner;
class ContentWidth;
class GlassSurface;
class ScreenCommandRegistration;

// How pages go back, placed above them by the app (the design system knows no router).
class BackNavigator : public QObject {
    Q_OBJECT

  public:
    BackNavigator(std::function<bool()> canPop, std::function<void()> pop,
                  std::function<void(const QString&)> go, QObject* host);
    static BackNavigator* maybeOf(const QObject* place);

    bool canPop() const { return canPop_ && canPop_(); }
    void pop() const;
    void go(const QString& location) const;

  private:
    std::function<bool()> canPop_;
    std::function<void()> pop_;
    std::function<void(const QString&)> go_;
};

// A page's say over being closed from outside (a tap on a dialog's barrier, a back action): asked
// before the page goes; a page that refuses handles the attempt itself.
class PopGuard : public QObject {
    Q_OBJECT

  public:
    PopGuard(std::function<bool()> mayPop, QObject* page);
    // True unless a guard on `page` refuses.
    static bool allows(const QObject* page);

  private:
    std::function<bool()> mayPop_;
};

enum class BackOutcome { popped, wentToFallback, nothing };
// Pops the page when there is one to pop; otherwise opens `fallback` (the page's parent), so that a
// back button never does nothing while it has somewhere to go.
BackOutcome popOrGo(const QObject* context, const QString& fallback = {});

// Runs a refresh the user asked for at once, online or not, after the haptic hook.
QCoro::Task<> runUserRefresh(const QObject* context, std::function<QCoro::Task<>()> refresh);

struct ScreenScroll {
    // The room a page scrolling under the compact tab bar keeps below its last item.
    static int bottomPaddingOf(const QWidget* context);
    // Insets of the window's safe area and of an on-screen keyboard; desktop windows have none.
    static int safeBottomInset(const QWidget* context);
    static int keyboardHeight(const QWidget* context);
};

// A 44×44 header button around a 22 px icon; without an action it is disabled.
class HeaderIconButton : public Clickable {
    Q_OBJECT

  public:
    HeaderIconButton(const QString& icon, const QString& label, std::function<void()> onPressed,
                     QWidget* parent = nullptr);
    void setOnPressed(std::function<void()> onPressed);
    bool pressEnabled() const { return static_cast<bool>(onPressed_); }
    QSize sizeHint() const override { return {44, 44}; }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    QString icon_;
    std::function<void()> onPressed_;
    AnimatedValue scale_;
};

// The glass back chevron; it goes back through popOrGo with the page's parent location.
class HeaderBackButton : public TGlassButton {
    Q_OBJECT

  public:
    explicit HeaderBackButton(QString backTo, QWidget* parent = nullptr);
    const QString& backTo() const { return backTo_; }

  private:
    QString backTo_;
};

// The page's header actions with the assistant button first, in a glass pill; no room at all when
// there is nothing to show.
class HeaderActions : public QWidget {
    Q_OBJECT

  public:
    // The glass pill (with its shadow, which reaches well beyond the 44 px row) is drawn by a
    // surface placed in `pillHost` behind the row; without a host the pill stays inside the row.
    HeaderActions(std::vector<QWidget*> actions, bool showAssistant, std::optional<AssistantContext> context,
                  QWidget* parent = nullptr, QWidget* pillHost = nullptr);
    GlassSurface* pill() const { return pill_; }
    void addAction(QWidget* action);
    bool hasContent() const;
    // Looks for the assistant scope again (the page moved to a new place).
    void rescope();
    AssistantButton* assistantButton() const { return assistant_; }

  protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void reconsider();
    void placePill();

    GlassSurface* pill_;
    QWidget* pillHost_ = nullptr;
    QHBoxLayout* row_;
    AssistantButton* assistant_ = nullptr;
    int actionCount_ = 0;
};

// A page title on one line in the headline style at `fontSize`, cut with an ellipsis; announced as
// a heading.
class InlineTitle : public BidiText {
    Q_OBJECT

  public:
    InlineTitle(const QString& title, qreal fontSize, QWidget* parent = nullptr);
};

// The layout of every main screen: a fixed header bar (back, title and subtitle, actions with the
// assistant and the refresh control, the page's main button) above one vertical scroll body. It
// registers the page's refresh as the refresh screen command.
class CollapsingScaffold : public QWidget {
    Q_OBJECT

  public:
    static constexpr int kHeaderHeight = 52;
    static constexpr int kHeaderPadding = 24;
    static constexpr int kBodyPadding = 16;
    static constexpr int kFooterMaxWidth = 260;

    struct Options {
        QString title;
        QString subtitle;
        // The page's icon (a glyph name), kept with the page for what describes it; the header
        // draws the leading visual, not this.
        QString icon;
        QWidget* leading = nullptr;  // taken over; stands before the title
        std::vector<QWidget*> actions;
        bool showAssistant = false;
        std::optional<AssistantContext> assistantContext;
        std::vector<QWidget*> children;
        std::vector<QWidget*> slivers;
        int gap = 16;
        bool showBack = false;
        QString backTo;
        std::function<QCoro::Task<>()> onRefresh;
        bool loading = false;
        bool online = true;
        QWidget* footer = nullptr;
        bool drivesTabBar = false;
    };

    explicit CollapsingScaffold(Options options, QWidget* parent = nullptr);
    ~CollapsingScaffold() override;

    void setTitle(const QString& title);
    void setSubtitle(const QString& subtitle);
    void setIcon(const QString& icon) { options_.icon = icon; }
    const QString& icon() const { return options_.icon; }
    // Replaces the visual before the title (taken over); nullptr removes it.
    void setLeading(QWidget* leading);
    QWidget* leading() const { return options_.leading; }
    void setLoading(bool loading);
    void setOnline(bool online);
    void addChild(QWidget* child);

    // The refresh of the header button and the refresh command: once at a time; completes when it
    // ends and rethrows its failure.
    QCoro::Task<> toolbarRefresh();
    bool refreshing() const { return refreshing_; }
    bool refreshCommandEnabled() const;
    bool showsBack() const { return back_ != nullptr; }
    bool drivesTabBar() const { return driver_ != nullptr; }

    QScrollArea* scrollArea() const { return scroll_; }
    QWidget* header() const { return header_; }
    HeaderActions* actions() const { return actions_; }
    HeaderIconButton* refreshButton() const { return refreshButton_; }
    QWidget* footer() const { return footer_; }
    // The empty space under the last child.
    int bottomSpace() const;

  protected:
    void resizeEvent(QResizeEvent* event) override;
    bool event(QEvent* event) override;

  private:
    void applyRefreshState();
    void applyWindowClass();

    Options options_;
    AmbientBackground* background_;
    ContentWidth* column_;
    QWidget* header_;
    HeaderBackButton* back_ = nullptr;
    QHBoxLayout* titles_;
    InlineTitle* title_;
    BidiText* subtitle_;
    HeaderActions* actions_;
    HeaderIconButton* refreshButton_ = nullptr;
    QWidget* spinnerBox_ = nullptr;
    QWidget* footer_ = nullptr;
    QScrollArea* scroll_;
    QVBoxLayout* bodyLayout_;
    QWidget* bottomSpacer_;
    QObject* driver_ = nullptr;
    ScreenCommandRegistration* command_;
    WindowClassWatcher* watcher_;
    bool refreshing_ = false;
    bool hasChildren_ = false;
};

// A page without the scaffold's structure: its child over the ambient background or a plain fill.
class Screen : public QWidget {
    Q_OBJECT

  public:
    Screen(QWidget* child, bool ambient = false, QWidget* parent = nullptr);

  protected:
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

  private:
    QWidget* child_;
    AmbientBackground* ambient_ = nullptr;
};

}  // namespace tobrix::ui
