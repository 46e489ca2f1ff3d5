/*
 * Provides the frame of a page: a header with back button, titles and actions above a scrolling
 * body, and the helpers for going back and refreshing. CollapsingScaffold builds the whole tree in
 * its constructor from its Options and later changes it through setters. Loading, online and
 * running-refresh state meet in applyRefreshState(), and the width of the window in
 * applyWindowClass(). The action row's glass pill is a child of the page's inner widget, not of
 * the row, so HeaderActions moves it along by events. Back taps go through popOrGo() to the
 * nearest BackNavigator. Screen is the plainer frame, with one child over a background.
 */
#include "ui/src/nav/scaffold.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <utility>

#include "core/src/util/async.h"
#include "l10n/src/catalog/strings_scope.h"
#include "l10n/src/generated/strings.h"
#include "ui/src/bidi/user_text.h"
#include "ui/src/glass/glass_surface.h"
#include "ui/src/glass/surface_painters.h"
#include "ui/src/input/screen_commands.h"
#include "ui/src/l10n/ui_texts.h"
#include "ui/src/nav/list_detail.h"
#include "ui/src/nav/tab_bar_visibility.h"
#include "ui/src/theme/haptics.h"
#include "ui/src/theme/motion.h"
#include "ui/src/theme/scope.h"
#include "ui/src/theme/tokens.h"
#include "ui/src/typography/type_scale.h"
#include "ui/src/widgets/icons.h"
#include "ui/src/widgets/loading.h"
#include "ui/src/widgets/overlay_scroll_bar.h"
#include "ui/src/widgets/text_fit.h"

namespace tobrix::ui {
namespace {

constexpr int kButton = 44;
constexpr int kIcon = 22;
constexpr int kTitleSize = 15;
constexpr int kSpinner = 20;
constexpr int kCompactBottomRoom = 128;
constexpr int kBottomRoom = 32;

// An empty strip of fixed height that lets mouse events through to what lies behind. The caller
// may change the height later, as applyWindowClass() does for the bottom one.
QWidget* spacer(int height, QWidget* parent) {
    auto* w = new QWidget(parent);
    w->setFixedHeight(height);
    w->setAttribute(Qt::WA_TransparentForMouseEvents);
    return w;
}

// Holds the page's main button at most `max` wide; the button fits itself into that width.
class CappedWidth : public QWidget {
  public:
    CappedWidth(QWidget* child, int max, QWidget* parent) : QWidget(parent), child_(child), max_(max) {
        child_->setParent(this);
        // No layout here: follow the child's size changes by hand.
        child_->installEventFilter(this);
        // Maximum makes the size hint the upper limit, so the header's layout can narrow the
        // button but not stretch it.
        setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Preferred);
    }
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == child_ && event->type() == QEvent::LayoutRequest) {
            updateGeometry();
            // Needed besides updateGeometry(): if this widget keeps its size, no resize event
            // follows to place the child.
            place();
        }
        // The base returns false here, so the child still handles the event itself.
        return QWidget::eventFilter(watched, event);
    }
    // The hint carries the cap: with max_ at 240, a child asking for 300 reports 240 and one
    // asking for 180 reports 180. The child's wish for height passes unchanged.
    QSize sizeHint() const override {
        const QSize hint = child_->sizeHint();
        return {std::min(hint.width(), max_), hint.height()};
    }
    // A minimum width of 0 lets a tight header squeeze the button instead of widening the window.
    QSize minimumSizeHint() const override { return {0, child_->minimumSizeHint().height()}; }

  protected:
    void resizeEvent(QResizeEvent*) override { place(); }

  private:
    // Centres the child vertically at its preferred height, or less if there isn't room: a 44 px
    // button in 60 px lands at y = 8. The inner max() covers an invalid size hint, whose height is
    // -1.
    void place() {
        const int h = std::min(height(), std::max(child_->sizeHint().height(), 0));
        child_->setGeometry(0, (height() - h) / 2, std::min(width(), max_), h);
    }

    QWidget* child_;
    int max_;
};

// The title and the subtitle side by side while both fit whole, else the subtitle under the
// title, each with the whole width: a subtitle never squeezes the page's name away.
class HeaderTitles : public QWidget {
  public:
    // Takes both labels over as children. The stretches above and below the grid centre it
    // vertically, and the stretching third column keeps the labels at the leading side when they
    // are beside each other.
    HeaderTitles(TextLabel* title, TextLabel* subtitle, TextStyle subtitleStyle, QWidget* parent)
        : QWidget(parent), title_(title), subtitle_(subtitle), subtitleStyle_(std::move(subtitleStyle)) {
        auto* outer = new QVBoxLayout(this);
        outer->setContentsMargins(0, 0, 0, 0);
        outer->setSpacing(0);
        grid_ = new QGridLayout;
        grid_->setContentsMargins(0, 0, 0, 0);
        grid_->setHorizontalSpacing(8);
        grid_->setVerticalSpacing(0);
        grid_->setColumnStretch(2, 1);
        outer->addStretch(1);
        outer->addLayout(grid_);
        outer->addStretch(1);
        title->setParent(this);
        subtitle->setParent(this);
        grid_->addWidget(title_, 0, 0);
        place(false);
        // The filters go in after the first place(), so arrange() doesn't run on a grid that is
        // still being filled.
        subtitle_->installEventFilter(this);
        title_->installEventFilter(this);
    }

    bool stacked() const { return stacked_; }

  protected:
    void resizeEvent(QResizeEvent* event) override {
        QWidget::resizeEvent(event);
        arrange();
    }
    bool eventFilter(QObject* watched, QEvent* event) override {
        // A new text or a shown subtitle may no longer fit beside the title.
        if (event->type() == QEvent::LayoutRequest || event->type() == QEvent::ShowToParent ||
            event->type() == QEvent::HideToParent) {
            arrange();
        }
        return QWidget::eventFilter(watched, event);
    }

  private:
    void arrange() {
        // Judged at the subtitle's own size, so a subtitle made smaller below never moves back up.
        const bool side =
            subtitle_->isHidden() ||
            title_->sizeHint().width() + grid_->horizontalSpacing() + subtitleWidth() <= width();
        // The grid is touched only when the arrangement changes, as moving the labels makes the
        // layout run again.
        if (side != !stacked_) {
            place(!side);
        }
        fitSubtitle();
    }
    // Under the title the subtitle has the whole width; one still too long there reads a little
    // smaller (down to 80 %) before it is shortened, as button labels do.
    qreal subtitleWidth() const {
        // Measured in the unscaled style and rounded up, so a fraction of a pixel can't make the
        // text look as if it fits.
        return std::ceil(QFontMetricsF(subtitleStyle_.font()).horizontalAdvance(subtitle_->text()));
    }
    // At 220 px, a subtitle needing 250 is scaled by 0.98 * 220 / 250 = 0.86, while one needing
    // 400 stops at 0.8 and is still too long. Beside the title, the scale goes back to 1.
    void fitSubtitle() {
        qreal scale = 1.0;
        if (stacked_ && width() > 0) {
            const qreal need = subtitleWidth();
            if (need > width()) {
                scale = std::max(0.8, 0.98 * width() / need);
            }
        }
        // A new style can bring a LayoutRequest, which the filter answers with arrange() again;
        // stopping at an equal scale ends that round.
        if (!qFuzzyCompare(scale, subtitleScale_)) {
            subtitleScale_ = scale;
            subtitle_->setTextStyle(subtitleStyle_.withSize(subtitleStyle_.size * scale));
        }
    }
    // Stacked, each label spans all three columns in a row of its own. Otherwise they take the
    // first two cells of the top row.
    void place(bool stacked) {
        stacked_ = stacked;
        grid_->removeWidget(subtitle_);
        if (stacked) {
            grid_->addWidget(subtitle_, 1, 0, 1, 3);
            grid_->addWidget(title_, 0, 0, 1, 3);
        } else {
            grid_->addWidget(title_, 0, 0);
            grid_->addWidget(subtitle_, 0, 1);
        }
    }

    TextLabel* title_;
    TextLabel* subtitle_;
    TextStyle subtitleStyle_;
    qreal subtitleScale_ = 1.0;
    QGridLayout* grid_;
    bool stacked_ = false;
};

}  // namespace

BackNavigator::BackNavigator(std::function<bool()> canPop, std::function<void()> pop,
                             std::function<void(const QString&)> go, QObject* host)
    : QObject(host), canPop_(std::move(canPop)), pop_(std::move(pop)), go_(std::move(go)) {}

// Gives null when no navigator is in scope; popOrGo() relies on that.
BackNavigator* BackNavigator::maybeOf(const QObject* place) {
    return findScope<BackNavigator>(place);
}

void BackNavigator::pop() const {
    if (pop_) {
        pop_();
    }
}

void BackNavigator::go(const QString& location) const {
    if (go_) {
        go_(location);
    }
}

PopGuard::PopGuard(std::function<bool()> mayPop, QObject* page) : QObject(page), mayPop_(std::move(mayPop)) {}

// Asks the guards in turn and stops at the first refusal. Only direct children of the page count,
// so a guard deeper in the tree must be parented to the page itself to have a say. No page, no
// guards or an empty callback means the page may go.
bool PopGuard::allows(const QObject* page) {
    if (page == nullptr) {
        return true;
    }
    for (const PopGuard* guard : page->findChildren<PopGuard*>(QString(), Qt::FindDirectChildrenOnly)) {
        if (guard->mayPop_ && !guard->mayPop_()) {
            return false;
        }
    }
    return true;
}

// Popping comes first, and the fallback is used only when there is nothing to pop. The result
// tells the caller which happened; with no navigator, or an empty fallback and nothing to pop,
// nothing does.
BackOutcome popOrGo(const QObject* context, const QString& fallback) {
    const BackNavigator* navigator = BackNavigator::maybeOf(context);
    if (!navigator) {
        return BackOutcome::nothing;
    }
    if (navigator->canPop()) {
        navigator->pop();
        return BackOutcome::popped;
    }
    if (!fallback.isEmpty()) {
        navigator->go(fallback);
        return BackOutcome::wentToFallback;
    }
    return BackOutcome::nothing;
}

// The function is taken by value, so it lives in the coroutine's frame for as long as the refresh
// runs. An exception from it passes on to the awaiting caller.
QCoro::Task<> runUserRefresh(const QObject* context, std::function<QCoro::Task<>()> refresh) {
    // A refresh the user asked for is tried at once, also while the app believes it is offline:
    // the service may be back before the next probe finds out.
    if (!refresh) {
        co_return;
    }
    // The context is used only before the first suspension, so it may be destroyed while the
    // refresh is under way.
    HapticsScope::play(context);
    co_await refresh();
}

int ScreenScroll::safeBottomInset(const QWidget*) {
    return 0;
}

int ScreenScroll::keyboardHeight(const QWidget*) {
    return 0;
}

// Both insets are 0 here, so this comes to the 128 px of kCompactBottomRoom.
int ScreenScroll::bottomPaddingOf(const QWidget* context) {
    return safeBottomInset(context) + kCompactBottomRoom + keyboardHeight(context);
}

HeaderIconButton::HeaderIconButton(const QString& icon, const QString& label, std::function<void()> onPressed,
                                   QWidget* parent)
    : Clickable(parent), icon_(icon), scale_(this, 1) {
    setAccessibleName(label);
    setToolTip(label.toHtmlEscaped());
    setFixedSize(kButton, kButton);
    onTapDown = [this](QPoint) {
        scale_.animateTo(TobrixMotion::pressScale(0.9), TobrixMotion::duration(durations::kPress));
    };
    // Shared by tap-up and cancel: a press that ends either way must bring the icon back to full
    // size.
    const auto release = [this] { scale_.animateTo(1, TobrixMotion::duration(durations::kPress)); };
    onTapUp = [release](QPoint) { release(); };
    onTapCancel = release;
    setOnPressed(std::move(onPressed));
}

// An empty function turns the button off: it takes no input and paints at 40 % opacity. The setter
// may be called at any time, and applyRefreshState() uses it to switch the refresh button on and
// off.
void HeaderIconButton::setOnPressed(std::function<void()> onPressed) {
    onPressed_ = std::move(onPressed);
    if (onPressed_) {
        onTap = [this] {
            HapticsScope::play(this);
            if (onPressed_) {
                onPressed_();
            }
        };
    } else {
        onTap = nullptr;
    }
    setInputEnabled(static_cast<bool>(onPressed_));
    refresh();
    update();
}

void HeaderIconButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (!onPressed_) {
        p.setOpacity(0.4);
    }
    // Centred in floating point, since QRect::center() rounds: for 44 px it gives 21, not 22.
    const QPointF c = QRectF(rect()).center();
    // Shifting to the centre and back makes the icon shrink in place instead of towards the top
    // left corner. Pressed to 0.9, its 22 px become 19.8.
    p.translate(c);
    p.scale(scale_.value(), scale_.value());
    p.translate(-c);
    paintIcon(p, icon_, QRectF(c.x() - kIcon / 2.0, c.y() - kIcon / 2.0, kIcon, kIcon),
              TobrixTokens::of(this).text, layoutDirection());
}

HeaderBackButton::HeaderBackButton(QString backTo, QWidget* parent)
    : TGlassButton(QString(), nullptr,
                   Options{.icon = QStringLiteral("round/arrow_back_ios_new"), .size = kButton, .blur = 12},
                   parent),
      backTo_(std::move(backTo)) {
    setObjectName(QStringLiteral("headerBack"));
    l10n::StringsScope::bind(this, [this](const l10n::Strings& s) {
        setAccessibleName(s.commonBack());
        setToolTip(s.commonBack().toHtmlEscaped());
    });
    // Set here rather than passed to the base, as the handler needs backTo_, which is initialised
    // after the base.
    onTap = [this] {
        HapticsScope::play(this);
        popOrGo(this, backTo_);
    };
    refresh();
}

HeaderActions::HeaderActions(std::vector<QWidget*> actions, bool showAssistant,
                             std::optional<AssistantContext> context, QWidget* parent, QWidget* pillHost)
    : QWidget(parent), pillHost_(pillHost) {
    setObjectName(QStringLiteral("headerActions"));
    // With a host the pill becomes a sibling of the row's ancestors, so its shadow may reach past
    // the header; Qt clips children to their parent. Without one it lies inside this widget, which
    // then needs margins for the shadow.
    pill_ = new TGlassSurface({.radius = 9999, .blur = 12, .shadow = true}, pillHost_ ? pillHost_ : this);
    pill_->setObjectName(QStringLiteral("headerActionsPill"));
    pill_->setAttribute(Qt::WA_TransparentForMouseEvents);
    row_ = new QHBoxLayout(this);
    // The actions sit edge to edge, so the pill reads as one piece.
    row_->setSpacing(0);
    if (pillHost_) {
        row_->setContentsMargins(0, 0, 0, 0);
        pill_->lower();
        // The pill doesn't follow this row by itself when it lives in the host. Its place depends
        // on the row within its parent and on the parent within the host, so both are watched.
        installEventFilter(this);
        if (parent) {
            parent->installEventFilter(this);
        }
    } else {
        row_->setContentsMargins(pill_->shadowMargins());
        pill_->lower();
    }
    if (showAssistant) {
        assistant_ = new AssistantButton(std::move(context), this);
        row_->addWidget(assistant_);
        // Keeps hasContent() and rescope() from using the button after something else has deleted
        // it.
        connect(assistant_, &QObject::destroyed, this, [this] { assistant_ = nullptr; });
    }
    for (QWidget* action : actions) {
        addAction(action);
    }
    reconsider();
}

// Takes the action over and appends it after the assistant and the earlier ones. The count goes by
// what was added, not by what is visible, so hiding one action doesn't hide the row.
void HeaderActions::addAction(QWidget* action) {
    action->setParent(this);
    row_->addWidget(action);
    ++actionCount_;
    reconsider();
}

void HeaderActions::rescope() {
    if (assistant_) {
        assistant_->rescope();
    }
    reconsider();
}

bool HeaderActions::hasContent() const {
    return actionCount_ > 0 || (assistant_ && assistant_->offered());
}

void HeaderActions::reconsider() {
    // Visibility is settled first because placePill() reads it.
    setVisible(hasContent());
    placePill();
}

void HeaderActions::placePill() {
    if (!pillHost_) {
        pill_->setGeometry(rect());
        return;
    }
    // Visibility is asked relative to the host, so the answer is already right before the window
    // is shown.
    pill_->setVisible(isVisibleTo(pillHost_) && hasContent());
    // The pill's rectangle includes its shadow, so it is the row mapped into the host and grown by
    // the shadow margins. The host must be an ancestor of this row for mapTo() to work.
    const QRect row(mapTo(pillHost_, QPoint(0, 0)), size());
    pill_->setGeometry(row.marginsAdded(pill_->shadowMargins()));
}

bool HeaderActions::eventFilter(QObject*, QEvent* event) {
    switch (event->type()) {
        case QEvent::Move:
        case QEvent::Resize:
        case QEvent::Show:
        case QEvent::Hide:
            placePill();
            break;
        default:
            break;
    }
    // Only observes; each event goes on to the widget it was meant for.
    return false;
}

bool HeaderActions::event(QEvent* event) {
    if (event->type() == QEvent::ParentChange) {
        // The assistant scope may lie above the new parent.
        rescope();
    } else if (event->type() == QEvent::Resize && !pillHost_) {
        placePill();
    }
    return QWidget::event(event);
}

InlineTitle::InlineTitle(const QString& title, qreal fontSize, QWidget* parent)
    : BidiText(
          title,
          [parent, fontSize] {
              TextStyle style = TobrixTypeScale::of(parent).headline;
              style.size = fontSize;
              return style;
          }(),
          parent) {
    setAccessibleName(title);
    setHeading(true);
    setMaxLines(1);
}

CollapsingScaffold::CollapsingScaffold(Options options, QWidget* parent)
    : QWidget(parent), options_(std::move(options)) {
    setObjectName(QStringLiteral("scaffold"));
    // Created first, so it lies beneath the column: Qt stacks later siblings on top.
    background_ = new AmbientBackground(this);
    auto* inner = new QWidget;
    column_ = new ContentWidth(inner, ContentWidth::kMaxWidth, this);
    auto* columnLayout = new QVBoxLayout(inner);
    columnLayout->setContentsMargins(0, 0, 0, 0);
    columnLayout->setSpacing(0);

    header_ = new QWidget(inner);
    header_->setObjectName(QStringLiteral("scaffoldHeader"));
    header_->setFixedHeight(kHeaderHeight);
    auto* bar = new QHBoxLayout(header_);
    bar->setContentsMargins(kHeaderPadding, 0, kHeaderPadding, 0);
    bar->setSpacing(12);
    // Either option brings the button. With showBack alone it has no fallback, so it acts only
    // when something can be popped.
    if (options_.showBack || !options_.backTo.isEmpty()) {
        back_ = new HeaderBackButton(options_.backTo, header_);
        bar->addWidget(back_);
    }
    const TobrixTypeScale& scale = TobrixTypeScale::of(this);
    title_ = new InlineTitle(options_.title, kTitleSize, header_);
    title_->setObjectName(QStringLiteral("scaffoldTitle"));
    // Titles that run long name a group, friend or wallet: the name may end in an ellipsis, whole
    // on hover. The subtitle moves under it first.
    title_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    title_->setAccessibleName(options_.title);
    markUserName(title_);
    subtitle_ = new BidiText(options_.subtitle, scale.footnote, header_);
    subtitle_->setObjectName(QStringLiteral("scaffoldSubtitle"));
    subtitle_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    subtitle_->setColorRole(&TokenColors::textSecondary);
    // Hidden rather than left empty, so HeaderTitles doesn't count it when it judges the width.
    subtitle_->setVisible(!options_.subtitle.isEmpty());
    auto* texts = new HeaderTitles(title_, subtitle_, scale.footnote, header_);
    texts->setObjectName(QStringLiteral("scaffoldTitles"));
    // A leading visual (a group's avatar, an expense's category) stands before the texts.
    titles_ = new QHBoxLayout;
    titles_->setSpacing(8);
    titles_->addWidget(texts, 1);
    bar->addLayout(titles_, 1);
    // The option is cleared before the call, as setLeading() would otherwise take the same widget
    // for the old one and delete it.
    if (QWidget* leading = std::exchange(options_.leading, nullptr)) {
        setLeading(leading);
    }

    // The row sits in the header, its pill in the inner widget around the header and the body.
    actions_ = new HeaderActions(options_.actions, options_.showAssistant, options_.assistantContext, header_,
                                 inner);
    actions_->pill()->setBackdrop(background_);
    if (options_.onRefresh) {
        // Starts without handler and parent: addAction() parents it, and applyRefreshState() at
        // the end of this constructor connects it.
        refreshButton_ = new HeaderIconButton(
            QStringLiteral("refresh"), uiText(this, QStringLiteral("common.refresh")), nullptr, nullptr);
        refreshButton_->setObjectName(QStringLiteral("scaffoldRefresh"));
        l10n::StringsScope::bind(refreshButton_, [button = refreshButton_](const l10n::Strings& s) {
            button->setAccessibleName(s.commonRefresh());
            button->setToolTip(s.commonRefresh().toHtmlEscaped());
        });
        actions_->addAction(refreshButton_);
        spinnerBox_ = new QWidget;
        // The same 44 px as the button it stands in for, so the header doesn't shift when a
        // refresh starts or ends.
        spinnerBox_->setFixedSize(kButton, kButton);
        auto* spinnerLayout = new QHBoxLayout(spinnerBox_);
        spinnerLayout->setContentsMargins(0, 0, 0, 0);
        spinnerLayout->addWidget(new AppSpinner(kSpinner, spinnerBox_), 0, Qt::AlignCenter);
        actions_->addAction(spinnerBox_);
    }
    bar->addWidget(actions_);
    if (options_.footer) {
        footer_ = options_.footer;
        bar->addWidget(new CappedWidth(footer_, kFooterMaxWidth, header_));
    }
    columnLayout->addWidget(header_);

    scroll_ = new QScrollArea(inner);
    scroll_->setObjectName(QStringLiteral("scaffoldBody"));
    // Not a tab stop of its own: the controls inside are.
    scroll_->setFocusPolicy(Qt::NoFocus);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setWidgetResizable(true);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    OverlayScrollBar::attach(scroll_);
    scroll_->viewport()->setAutoFillBackground(false);
    scroll_->setAutoFillBackground(false);
    auto* content = new QWidget;
    content->setAutoFillBackground(false);
    bodyLayout_ = new QVBoxLayout(content);
    bodyLayout_->setContentsMargins(0, 0, 0, 0);
    bodyLayout_->setSpacing(0);
    bodyLayout_->addWidget(spacer(options_.gap, content));
    // Stays below the content and serves as the mark for inserting: children and slivers find
    // their place from its index.
    bottomSpacer_ = spacer(0, content);
    bodyLayout_->addWidget(bottomSpacer_);
    // Fills the rest of a tall window, so short content stays at the top.
    bodyLayout_->addStretch(1);
    scroll_->setWidget(content);
    columnLayout->addWidget(scroll_, 1);
    for (QWidget* child : options_.children) {
        addChild(child);
    }
    // Slivers go in without the side padding that addChild() gives, so they can use the full
    // width. Each lands just above the bottom room, which keeps their order.
    for (QWidget* sliver : options_.slivers) {
        sliver->setParent(content);
        bodyLayout_->insertWidget(bodyLayout_->indexOf(bottomSpacer_), sliver);
    }
    if (options_.drivesTabBar && !back_) {
        // A detail page opened with a back button leaves the tab bar alone.
        driver_ = new TabBarScrollDriver(scroll_);
    }

    // Must exist before applyRefreshState() runs below, which sets its enabled state without a
    // null check.
    command_ = new ScreenCommandRegistration(
        ScreenCommand::refresh, [this] { core::spawn(toolbarRefresh(), QStringLiteral("refresh")); }, false,
        this);
    watcher_ = new WindowClassWatcher(this);
    connect(watcher_, &WindowClassWatcher::changed, this, [this] { applyWindowClass(); });
    // The signal covers later changes; this call sets the first cap and bottom room.
    applyWindowClass();
    applyRefreshState();
}

CollapsingScaffold::~CollapsingScaffold() = default;

void CollapsingScaffold::setTitle(const QString& title) {
    options_.title = title;
    title_->setUserText(title);
    title_->setAccessibleName(title);
}

void CollapsingScaffold::setSubtitle(const QString& subtitle) {
    options_.subtitle = subtitle;
    subtitle_->setUserText(subtitle);
    // Showing or hiding the label also reaches the filter in HeaderTitles, which arranges the two
    // again.
    subtitle_->setVisible(!subtitle.isEmpty());
}

// Takes the widget over; null just removes the old one. The current widget must not be passed
// again, since it is scheduled for deletion here.
void CollapsingScaffold::setLeading(QWidget* leading) {
    if (options_.leading) {
        titles_->removeWidget(options_.leading);
        // Hidden at once, because the deletion waits for the event loop.
        options_.leading->hide();
        options_.leading->deleteLater();
    }
    options_.leading = leading;
    if (leading) {
        leading->setParent(header_);
        titles_->insertWidget(0, leading, 0, Qt::AlignVCenter);
        // Changing the parent hides a widget, so it has to be shown again.
        leading->show();
    }
}

void CollapsingScaffold::setLoading(bool loading) {
    options_.loading = loading;
    applyRefreshState();
}

void CollapsingScaffold::setOnline(bool online) {
    options_.online = online;
    applyRefreshState();
}

void CollapsingScaffold::addChild(QWidget* child) {
    QWidget* content = scroll_->widget();
    const int at = bodyLayout_->indexOf(bottomSpacer_) - static_cast<int>(options_.slivers.size());
    auto* padded = new QWidget(content);
    auto* pad = new QHBoxLayout(padded);
    pad->setContentsMargins(kBodyPadding, 0, kBodyPadding, 0);
    child->setParent(padded);
    pad->addWidget(child);
    // The gap goes between children, so the first gets none; the spacer at the top already stands
    // before it. Without slivers, the first child lands at index 1, and a second puts its gap at 2
    // and itself at 3.
    if (hasChildren_) {
        bodyLayout_->insertWidget(at, spacer(options_.gap, content));
        bodyLayout_->insertWidget(at + 1, padded);
    } else {
        bodyLayout_->insertWidget(at, padded);
    }
    hasChildren_ = true;
}

// Stricter than the button, which stays usable offline: the command needs a connection, a tap on
// the button tries anyway.
bool CollapsingScaffold::refreshCommandEnabled() const {
    return options_.onRefresh && !options_.loading && options_.online;
}

// Run after each change to loading, online or refreshing_, so that the command, button and spinner
// agree. The command is updated even without onRefresh, when there is no button and it stays off.
void CollapsingScaffold::applyRefreshState() {
    command_->setEnabled(refreshCommandEnabled());
    if (!refreshButton_) {
        return;
    }
    refreshButton_->setVisible(!refreshing_);
    spinnerBox_->setVisible(refreshing_);
    if (options_.loading) {
        refreshButton_->setOnPressed(nullptr);
    } else {
        refreshButton_->setOnPressed([this] { core::spawn(toolbarRefresh(), QStringLiteral("refresh")); });
    }
}

// Serves both the button and the command. A second call during a refresh ends at once, so two
// never run side by side.
QCoro::Task<> CollapsingScaffold::toolbarRefresh() {
    if (refreshing_ || !options_.onRefresh) {
        co_return;
    }
    refreshing_ = true;
    applyRefreshState();
    // The page may be closed while the refresh is awaited. This pointer and the failure live in
    // the coroutine's frame, so they outlast the page.
    QPointer<CollapsingScaffold> self(this);
    std::exception_ptr failure;
    try {
        co_await runUserRefresh(this, options_.onRefresh);
    } catch (...) {
        // Held back so the button returns before the failure goes on to the caller.
        failure = std::current_exception();
    }
    if (self) {
        self->refreshing_ = false;
        self->applyRefreshState();
    }
    if (failure) {
        std::rethrow_exception(failure);
    }
}

int CollapsingScaffold::bottomSpace() const {
    return bottomSpacer_->height();
}

void CollapsingScaffold::applyWindowClass() {
    const WindowClass c = watcher_->current();
    // Only large windows limit the column's width; narrower ones use all of it.
    column_->setCapped(c == WindowClass::large);
    // Compact windows leave 128 px below the content, the others 0 + 0 + 32 = 32.
    const int room = c == WindowClass::compact ? ScreenScroll::bottomPaddingOf(this)
                                               : ScreenScroll::safeBottomInset(this) +
                                                     ScreenScroll::keyboardHeight(this) + kBottomRoom;
    bottomSpacer_->setFixedHeight(room);
}

bool CollapsingScaffold::event(QEvent* event) {
    if (event->type() == QEvent::ParentChange) {
        // Qt sends this event only to the widget whose own parent changed, so the actions deeper
        // down have to be told.
        actions_->rescope();
    }
    return QWidget::event(event);
}

void CollapsingScaffold::resizeEvent(QResizeEvent*) {
    // Background and column both get the full area and overlap; the column narrows its content
    // itself.
    background_->setGeometry(rect());
    column_->setGeometry(rect());
}

// The child must not be null and becomes owned by the screen. It is parented after the ambient
// background, so it lies on top of it.
Screen::Screen(QWidget* child, bool ambient, QWidget* parent) : QWidget(parent), child_(child) {
    if (ambient) {
        ambient_ = new AmbientBackground(this);
    }
    child_->setParent(this);
}

void Screen::resizeEvent(QResizeEvent*) {
    if (ambient_) {
        ambient_->setGeometry(rect());
    }
    // Only the top safe-area inset applies; desktop windows have none.
    child_->setGeometry(rect());
}

void Screen::paintEvent(QPaintEvent*) {
    // Painted only without an ambient background, which otherwise covers the whole area.
    if (!ambient_) {
        QPainter(this).fillRect(rect(), TobrixTokens::of(this).background);
    }
}

}  // namespace tobrix::ui
