/*
 * Renders pictures of the desktop menu bar with an open menu, and of the shortcuts sheet, and
 * checks that each picture file exists. The test calls renderDesktop, which hands a fresh
 * DesktopStage to renderShot for every size, theme and language. The stage waits for its first
 * showEvent to build the command host and menus, then opens the menu or sheet from the event loop.
 * The services given to the host point at the stage's own members, so they hold only while the
 * stage lives.
 */
#include <gtest/gtest.h>

#include <QFileInfo>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QTimer>
#include <QVBoxLayout>

#include "api/src/session_source.h"
#include "app/src/desktop/command_host.h"
#include "app/src/desktop/command_menus.h"
#include "app/src/desktop/shortcuts_help.h"
#include "core/src/util/async.h"
#include "ui/src/input/screen_commands.h"
#include "ui/testing/screenshot.h"

using namespace tobrix;

namespace {

class ShotSession final : public api::SessionSource {
  public:
    api::SessionState current() const override { return {api::SessionStatus::authed, nullptr, false}; }
};

// A window's content that, once in its window, builds the menu bar over the commands and either
// shows the File menu open under its title or opens the shortcuts sheet.
class DesktopStage : public QWidget {
  public:
    enum class Show { fileMenu, viewMenu, shortcuts };
    explicit DesktopStage(Show show) : show_(show) {
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(0);
        bar_ = new app::InWindowMenuBar(this);
        column->addWidget(bar_);
        page_ = new QWidget(this);
        column->addWidget(page_, 1);
    }

  protected:
    void showEvent(QShowEvent* event) override {
        QWidget::showEvent(event);
        // A widget gets a show event each time it is shown again; the flag keeps the stage to one
        // host, one set of menus and one registered command.
        if (built_) {
            return;
        }
        built_ = true;
        app::DesktopCommandServices services;
        services.session = &session_;
        services.popups = &popups_;
        services.commands = &registry_;
        services.navContext = [this] { return page_; };
        // These callbacks do nothing, since the stage only draws the commands and triggers none of
        // them.
        services.newExpense = [](QWidget*) {};
        services.assistant = [] {};
        services.openWeb = [](const QString&) {};
        host_ = new app::DesktopCommandHost(std::move(services), this, app::KeyPlatform::other);
        menus_ = new app::CommandMenuBar(*host_, bar_, page_);
        // A refresh handler, so one screen command shows enabled.
        auto entry = std::make_shared<ui::ScreenCommandEntry>();
        entry->command = ui::ScreenCommand::refresh;
        entry->handler = [] {};
        entry->enabled = true;
        entry->active = true;
        registry_.add(entry);
        entry_ = entry;
        // The zero timer lets the show event finish before anything opens. With the stage as its
        // context, the call is dropped if the stage is destroyed first.
        QTimer::singleShot(0, this, [this] { open(); });
    }

  private:
    void open() {
        if (show_ == Show::shortcuts) {
            QTimer::singleShot(
                0, this, [this] { core::spawn(app::showShortcutsHelp(page_), QStringLiteral("shortcuts")); });
            return;
        }
        const int index = show_ == Show::fileMenu ? 0 : 1;
        QMenu* menu = menus_->menuAt(index);
        // QMenu sends this signal from popup(), which is not used here, so it is sent by hand. It
        // comes before adjustSize() so that the size counts whatever the handlers change.
        Q_EMIT menu->aboutToShow();
        // Drawn inside the window, where the picture sees it, under its title.
        menu->setParent(this, Qt::Widget);
        const QRect title = bar_->actionGeometry(bar_->actions().at(index));
        menu->adjustSize();
        // QRect::right() is the last pixel inside, hence the 1: a title covering 700 to 759 and a
        // menu 200 wide give x = 560, so both end at 759.
        const int x = layoutDirection() == Qt::RightToLeft ? title.right() - menu->width() + 1 : title.left();
        menu->move(bar_->mapTo(this, QPoint(x, title.bottom() + 1)));
        menu->setActiveAction(menu->actions().at(1));
        menu->show();
        menu->raise();
    }

    Show show_;
    bool built_ = false;
    QMenuBar* bar_;
    QWidget* page_;
    ShotSession session_;
    app::PopupTracker popups_;
    ui::ScreenCommands registry_;
    app::DesktopCommandHost* host_ = nullptr;
    app::CommandMenuBar* menus_ = nullptr;
    std::shared_ptr<ui::ScreenCommandEntry> entry_;
};

// Each size gives four pictures, two themes by two languages; Arabic is there for the
// right-to-left placement in open(). A missing picture is reported and the others are still
// rendered.
void renderDesktop(const QString& name, DesktopStage::Show show, const QList<ui::shots::ShotSize>& sizes) {
    for (const auto& size : sizes) {
        for (ui::shots::ShotTheme theme : {ui::shots::ShotTheme::light, ui::shots::ShotTheme::dark}) {
            for (const QString& language : {QStringLiteral("en"), QStringLiteral("ar")}) {
                ui::shots::ShotOptions o{.size = size, .theme = theme, .language = language};
                const QString path = ui::shots::renderShot(new DesktopStage(show), "desktop", name, o);
                EXPECT_TRUE(QFileInfo::exists(path)) << path.toStdString();
            }
        }
    }
}

TEST(DesktopScreenshots, MenuBarAndShortcutsSheet) {
    renderDesktop("menu-file", DesktopStage::Show::fileMenu, {ui::shots::medium()});
    renderDesktop("menu-view", DesktopStage::Show::viewMenu, {ui::shots::wide()});
    renderDesktop("shortcuts", DesktopStage::Show::shortcuts, ui::shots::standardSizes());
}

}  // namespace
