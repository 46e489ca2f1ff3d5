/*
 * Renders the navigation shell and the list-detail view to picture sheets and checks that the
 * image files exist; it does not compare pixels. The screenshot harness receives a factory and
 * creates the picture widget itself. A picture starts empty and builds its content when it is
 * given a parent, because the texts come from a strings scope above it. From then on it passes its
 * size on to the content.
 */
#include <gtest/gtest.h>

#include <QFileInfo>
#include <QPainter>
#include <QVBoxLayout>

#include "core/src/util/async.h"
#include "l10n/src/catalog/strings_scope.h"
#include "l10n/src/generated/strings.h"
#include "ui/src/nav/adaptive_shell.h"
#include "ui/src/nav/list_detail.h"
#include "ui/src/nav/scaffold.h"
#include "ui/src/nav/shell_buttons.h"
#include "ui/src/nav/tab_bar_visibility.h"
#include "ui/src/theme/tokens.h"
#include "ui/src/typography/type_scale.h"
#include "ui/src/widgets/text_label.h"
#include "ui/testing/screenshot.h"

namespace tobrix::ui {
namespace {

// A card-like block with a line of text, to give pages some content.
class SampleCard : public QWidget {
  public:
    SampleCard(const QString& text, int height) : text_(text) { setFixedHeight(height); }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const TobrixTokens& t = TobrixTokens::of(this);
        p.setPen(QPen(t.hairline, 1));
        p.setBrush(t.surface);
        // The half-pixel inset puts the centre of the 1 px outline on pixel centres, so it is
        // drawn sharp and is not cut off at the widget's edge.
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 24, 24);
        p.setPen(t.text);
        p.setFont(TobrixTypeScale::of(this).body.font());
        // The text is placed by the widget's layout direction, so it starts at the right edge in
        // right-to-left pictures.
        const bool rtl = layoutDirection() == Qt::RightToLeft;
        p.drawText(rect().adjusted(20, 0, -20, 0), Qt::AlignVCenter | (rtl ? Qt::AlignRight : Qt::AlignLeft),
                   text_);
    }

  private:
    QString text_;
};

// The shell as the app shows it: its own strings, the wallet selected, a page that scrolls.
class ShellPicture : public QWidget {
  public:
    explicit ShellPicture(bool collapsed = false, bool minimized = false)
        : collapsed_(collapsed), minimized_(minimized) {}

  protected:
    // The shell_ check keeps a second change of parent from building twice. The window check skips
    // the event that comes when the picture is a window of its own, with no strings above it.
    bool event(QEvent* e) override {
        // Built once the harness has put the picture in its window, so the texts are there.
        if (e->type() == QEvent::ParentChange && !shell_ && window() != this) {
            build();
        }
        return QWidget::event(e);
    }
    void resizeEvent(QResizeEvent*) override {
        // A resize can come before the content exists; build() then takes the current size itself.
        if (shell_) {
            shell_->setGeometry(rect());
        }
    }

  private:
    void build() {
        const l10n::Strings s = l10n::StringsScope::of(this);
        // The page below asks for the assistant button, which takes up room only when an available
        // scope sits above it.
        new AssistantScope(true, {}, this);
        AdaptiveShell::Config c;
        c.primary = NavDestination::primary(s);
        c.secondary = NavDestination::secondary(s, true);
        c.currentId = QStringLiteral("wallet");
        c.quickAddLabel = s.dashboardQuickAdd();
        c.sidebarCollapsed = collapsed_;
        // The three callbacks are left empty, since a still picture is not clicked.
        c.user = AdaptiveShell::Config::User{QStringLiteral("Dana Ray"), {}, {}, {}};
        CollapsingScaffold::Options page{.title = s.navWallet(),
                                         .subtitle = QStringLiteral("3"),
                                         .showAssistant = true,
                                         .onRefresh = [] { return core::ready(); },
                                         .drivesTabBar = true};
        // Eight cards of 96 px come to 768 px before gaps.
        for (int i = 0; i < 8; ++i) {
            page.children.push_back(
                new SampleCard(s.navWallet() + QStringLiteral(" ") + QString::number(i + 1), 96));
        }
        // Created without a parent and handed to the shell, which shows it as its body.
        auto* body = new CollapsingScaffold(std::move(page));
        shell_ = new AdaptiveShell(std::move(c), {}, body, this);
        shell_->setGeometry(rect());
        if (minimized_) {
            // Feeds the folding rule directly: 200 down on a long page is well past the folding
            // distance. The page itself stays at the top.
            shell_->visibility()->onScroll(200, 3000, 700);
        }
        shell_->show();
    }

    bool collapsed_;
    bool minimized_;
    AdaptiveShell* shell_ = nullptr;
};

// A list beside its chosen item, each a scaffold; the detail has a back button.
class ListDetailPicture : public QWidget {
  protected:
    // Builds on the same terms as the shell picture: once, and after the strings can be found
    // through a parent.
    bool event(QEvent* e) override {
        if (e->type() == QEvent::ParentChange && !view_ && window() != this) {
            const l10n::Strings s = l10n::StringsScope::of(this);
            auto* list =
                new CollapsingScaffold({.title = s.navCircle(),
                                        .children = {new SampleCard(QStringLiteral("Dana Ray"), 72),
                                                     new SampleCard(QStringLiteral("Sami Haddad"), 72)},
                                        .gap = 12});
            auto* detail = new CollapsingScaffold({.title = QStringLiteral("Dana Ray"),
                                                   .children = {new SampleCard(s.navWallet(), 160)},
                                                   .showBack = true});
            // Both pages are made without a parent and passed to the view, which becomes a child
            // of this picture.
            view_ = new ListDetail(list, detail, nullptr, this);
            view_->setGeometry(rect());
            view_->show();
        }
        return QWidget::event(e);
    }
    void resizeEvent(QResizeEvent*) override {
        if (view_) {
            view_->setGeometry(rect());
        }
    }

  private:
    ListDetail* view_ = nullptr;
};

TEST(NavScreenshots, ShellInEveryWindowClass) {
    const QString sheet =
        shots::renderMatrix(QStringLiteral("nav"), QStringLiteral("shell"), [] { return new ShellPicture; });
    // The returned path is the finished sheet, so a failed render or save shows up as a missing
    // file.
    EXPECT_TRUE(QFileInfo::exists(sheet));
}

TEST(NavScreenshots, ShellWithCollapsedSidebarAndFoldedBar) {
    const QString collapsed = shots::renderMatrix(QStringLiteral("nav"), QStringLiteral("shell-collapsed"),
                                                  [] { return new ShellPicture(true); });
    EXPECT_TRUE(QFileInfo::exists(collapsed));
    // Rendered for the compact setup alone, unlike the other sheets, which use the default matrix;
    // the fold concerns the tab bar, not the sidebar.
    const QString folded =
        shots::renderMatrix(QStringLiteral("nav"), QStringLiteral("shell-folded"),
                            [] { return new ShellPicture(false, true); }, {shots::compact()});
    EXPECT_TRUE(QFileInfo::exists(folded));
}

TEST(NavScreenshots, ListDetail) {
    // The factory makes a new picture per call, so view_ starts empty and the content is built for
    // the window it lands in.
    const QString sheet = shots::renderMatrix(QStringLiteral("nav"), QStringLiteral("list-detail"),
                                              [] { return new ListDetailPicture; });
    EXPECT_TRUE(QFileInfo::exists(sheet));
}

}  // namespace
}  // namespace tobrix::ui
