#pragma once

#include <QHash>
#include <QPointer>
#include <QWidget>
#include <functional>

#include "platform/router/navigation.h"

namespace tobrix::platform {
class Router;
}

namespace tobrix::app {

// Renders the router's navigation state: one widget per page, kept while its page is in the state
// (so a branch keeps its scroll position and replaceCurrent() keeps the widget). The page on top
// fills the view; an adaptive modal page opens as a centred dialog over the page beneath when the
// view is at least 600 px wide when it opens, else as a full page. Fade pages fade in over 300 ms.
class RouterView : public QWidget {
    Q_OBJECT

  public:
    static constexpr int kDialogMinWidth = 600;
    static constexpr int kDialogMaxWidth = 560;
    static constexpr int kDialogRadius = 20;
    static constexpr int kFadeMs = 300;

    // Makes the screen of a page; the view owns it. Without a factory (or when it gives null) the
    // page is an empty view, as for "/".
    using ScreenFactory = std::function<QWidget*(const platform::Page& page, QWidget* parent)>;
    // The frame of the shell's areas and the widget in it where the current area's page goes.
    struct ShellParts {
        QWidget* frame = nullptr;
        QWidget* body = nullptr;
    };
    using ShellFactory = std::function<ShellParts(QWidget* parent)>;

    // Without a shell factory the current area's page fills the view by itself.
    RouterView(platform::Router& router, ScreenFactory screens, QWidget* parent = nullptr,
               ShellFactory shell = {});
    ~RouterView() override;

    // The widget of a page now shown, for tests.
    QWidget* pageWidget(quint64 key) const;
    // Whether the page was opened as a dialog.
    bool isDialog(quint64 key) const;
    // Back however it is asked for (a back button, Escape, a menu): the page on top may refuse, and
    // then handles the attempt itself (asks about unsaved work).
    void requestPop();
    // The shell's frame while the router shows the areas; null otherwise.
    QWidget* shellFrame() const { return shell_.frame; }

  protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    struct Shown {
        QPointer<QWidget> frame;  // the page's widget, or its dialog frame
        QPointer<QWidget> screen;
        bool dialog = false;
    };
    void sync();
    void layoutPages();
    Shown make(const platform::Page& page, QWidget* parent);
    void layoutBody();
    // The page on top: the last page over the shell, else the shell's page.
    quint64 topPage() const;
    // Moves the focus into `page`, where Tab goes on from.
    void focusInto(QWidget* page);

    platform::Router& router_;
    ScreenFactory screens_;
    ShellFactory shellFactory_;
    struct {
        QPointer<QWidget> frame;
        QPointer<QWidget> body;
    } shell_;
    quint64 bodyPage_ = 0;
    QHash<quint64, Shown> shown_;
    std::vector<quint64> visible_;
};

}  // namespace tobrix::app
