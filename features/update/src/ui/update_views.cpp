/*
 * Shows the updater's state over the app and in the settings, and starts installs, checks and
 * dismissals from taps. AppUpdateLayer reads the state and the dismissed version on each change,
 * asks updateLayerModel() what to show, and creates, feeds or drops the banner or the required
 * page; these get a state and callbacks and never touch the updater. The banner's position belongs
 * to a placement object on the same host, which asks the banner for its height, while the banner
 * asks to be placed again after new texts. Each view's apply() waits for a strings scope and may
 * run any number of times. Tapped work is spawned, and its progress is seen only through the
 * state.
 */
#include "features/update/public/update_views.h"

#include <QAccessible>
#include <QEvent>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "core/src/util/async.h"
#include "l10n/src/catalog/strings_scope.h"
#include "l10n/src/catalog/translator.h"
#include "l10n/src/generated/strings.h"
#include "platform/updater/update_service.h"
#include "platform/updater/updater_factory.h"
#include "ui/src/bidi/rtl.h"
#include "ui/src/glass/surface_painters.h"
#include "ui/src/theme/motion.h"
#include "ui/src/theme/platform_appearance.h"
#include "ui/src/theme/tokens.h"
#include "ui/src/typography/type_scale.h"
#include "ui/src/widgets/buttons.h"
#include "ui/src/widgets/cards.h"
#include "ui/src/widgets/icons.h"
#include "ui/src/widgets/loading.h"
#include "ui/src/widgets/overlay_scroll_bar.h"
#include "ui/src/widgets/settings_section.h"
#include "ui/src/widgets/text_label.h"

namespace tobrix::update {

using ui::TobrixTokens;
using ui::TobrixTypeScale;
using ui::TokenColors;
using updater::UpdatePhase;
using updater::UpdateState;

namespace {

constexpr int kBannerDisc = 40;
constexpr int kPageDisc = 72;
constexpr int kBannerPadding = 16;
constexpr int kBannerGap = 12;
constexpr qreal kBannerRadius = 20;
constexpr int kBarHeight = 6;
constexpr int kSpinnerSize = 20;
constexpr int kPageMaxWidth = 440;
constexpr int kPageMargin = 24;
constexpr int kPageGap = 16;
constexpr qreal kNotesRadius = 20;
constexpr int kNotesPadding = 16;
constexpr qreal kNotesMaxShare = 0.3;
constexpr int kNotesHeadingSize = 15;
constexpr int kIssueTextSize = 14;
constexpr int kSettingsIcon = 24;

const QColor kShadowColour(0x10, 0x2A, 0x30);

// Also the source of shadowMargin(), so a wider blur or offset here grows the banner widget around
// its card by itself.
QList<ui::BoxShadow> bannerShadows() {
    return {ui::BoxShadow{ui::withAlphaF(kShadowColour, 0.06), QPointF(0, 2), 6},
            ui::BoxShadow{ui::withAlphaF(kShadowColour, 0.10), QPointF(0, 10), 28}};
}

// Decides only whether the shadow is painted. The margin for it stays reserved in dark and high
// contrast looks too, so the card keeps its place when the theme changes.
bool castsShadow(const QWidget* widget) {
    return !TobrixTokens::of(widget).isDark() && !ui::PlatformAppearance::instance().highContrast();
}

l10n::Strings stringsOf(const QObject* place) {
    return l10n::StringsScope::of(place);
}

// Has to be true before stringsOf() or localeOf() is used: localeOf() reads the translator's code
// without a check of its own. Each apply() therefore starts with this test.
bool hasStrings(const QObject* place) {
    const l10n::StringsScope* scope = l10n::StringsScope::find(place);
    return scope && scope->translator();
}

// The locale whose release notes are shown: the model's, else the language of the texts.
QString localeOf(const QObject* place, const QString& given) {
    // AppUpdateLayer leaves the model's locale empty, so under it the notes follow the language of
    // the texts.
    return given.isEmpty() ? l10n::StringsScope::translatorOf(place)->code() : given;
}

// Dropped views may be the sender of the tap that dropped them: deleted after it returns.
template <typename T>
void dropLater(QPointer<T>& view) {
    // The pointer is cleared at once, although the view lives until control is back in the event
    // loop. The next apply() then builds a new view instead of filling one that is about to be
    // deleted.
    if (view) {
        view->hide();
        view->deleteLater();
        view = nullptr;
    }
}

// After a failure the same button, with the same action, reads as a retry.
QString nowLabel(const l10n::Strings& s, const UpdateState& state) {
    return state.phase == UpdatePhase::failed ? s.commonRetry() : s.appUpdateUpdateNow();
}

// A rounded surface with a hairline border, for the notes on the required page.
class NotesCard : public QWidget {
  public:
    using QWidget::QWidget;

  protected:
    void paintEvent(QPaintEvent*) override {
        const TobrixTokens& t = TobrixTokens::of(this);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(t.hairline, 1));
        p.setBrush(t.surface);
        // A pen one pixel wide is centred on its path. Moving the path in by half a pixel keeps
        // the whole hairline inside the widget and on whole pixels.
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), kNotesRadius, kNotesRadius);
    }
};

QScrollArea* plainScrollArea(QWidget* parent) {
    auto* scroll = new QScrollArea(parent);
    // Not a tab stop of its own: the controls inside are.
    scroll->setFocusPolicy(Qt::NoFocus);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    ui::OverlayScrollBar::attach(scroll);
    scroll->setAttribute(Qt::WA_TranslucentBackground);
    // Scroll area and viewport both stay unpainted, so the page or notes card behind them shows
    // through.
    scroll->viewport()->setAutoFillBackground(false);
    return scroll;
}

// Returns before the install has finished; the views follow it through the updater's state. The
// callbacks that call this hold their own share of the updater, so a tap still works if the object
// that made them is gone.
void runInstall(const std::shared_ptr<updater::Updater>& updater) {
    core::spawn(updater->install(), QStringLiteral("update install"));
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// IconDisc

IconDisc::IconDisc(int diameter, QWidget* parent) : QWidget(parent), diameter_(diameter) {
    setFixedSize(diameter, diameter);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    icon_ =
        new ui::IconGlyph(QStringLiteral("system_update"), diameter / 2, &TokenColors::accentStrong, this);
    // Centres a glyph of half the diameter: a disc of 40 has a glyph of 20 placed at 10, and one
    // of 72 has a glyph of 36 placed at 18.
    icon_->setGeometry((diameter - diameter / 2) / 2, (diameter - diameter / 2) / 2, diameter / 2,
                       diameter / 2);
}

// Switches the icon, its colour and, through the repaint, the disc's fill together, so the three
// cannot disagree.
void IconDisc::setWarning(bool warning) {
    warning_ = warning;
    icon_->setName(warning ? QStringLiteral("error_outline") : QStringLiteral("system_update"));
    icon_->setColorRole(warning ? &TokenColors::warning : &TokenColors::accentStrong);
    update();
}

void IconDisc::paintEvent(QPaintEvent*) {
    const TobrixTokens& t = TobrixTokens::of(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(warning_ ? t.warningSoft : t.accentSoft);
    p.drawEllipse(QRectF(0, 0, diameter_, diameter_));
}

// ---------------------------------------------------------------------------------------------
// ProgressLine

ProgressLine::ProgressLine(QWidget* parent) : QWidget(parent) {
    // Taps pass through to whatever lies behind, as the line is there only to be looked at.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    spinner_ = new ui::AppSpinner(kSpinnerSize, this);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(spinner_, 0, Qt::AlignCenter);
}

// Changes the fixed height along with the form, 6 for the bar and 20 for the spinner, so the
// layout around it moves. The fraction is kept within 0 to 1, and none means the amount is not
// known yet.
void ProgressLine::setState(const UpdateState& state) {
    bar_ = state.phase == UpdatePhase::downloading;
    fraction_ = state.progress ? std::optional<double>(std::clamp(*state.progress, 0.0, 1.0)) : std::nullopt;
    spinner_->setVisible(!bar_);
    setFixedHeight(bar_ ? kBarHeight : kSpinnerSize);
    update();
}

QSize ProgressLine::sizeHint() const {
    return QSize(kSpinnerSize, bar_ ? kBarHeight : kSpinnerSize);
}

void ProgressLine::paintEvent(QPaintEvent*) {
    // In the spinner form the child widget does all the drawing.
    if (!bar_) {
        return;
    }
    const TobrixTokens& t = TobrixTokens::of(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    const qreal radius = kBarHeight / 2.0;
    p.setBrush(t.surfaceRaised);
    p.drawRoundedRect(QRectF(rect()), radius, radius);
    // With no fraction, or with 0, only the empty track is drawn.
    if (fraction_ && *fraction_ > 0) {
        // The fill is computed from the left and then mirrored for right-to-left layouts. At 0.25
        // of a width of 200 it is 50 wide, at x = 0 or, mirrored, at x = 150.
        const QRectF fill =
            ui::rtl::rect(layoutDirection(), width(), QRectF(0, 0, width() * *fraction_, height()));
        p.setBrush(t.accent);
        p.drawRoundedRect(fill, radius, radius);
    }
}

// ---------------------------------------------------------------------------------------------
// UpdateBanner

int UpdateBanner::shadowMargin() {
    // Rounded up, so a fractional shadow extent is not cut off at the widget's edge.
    return static_cast<int>(std::ceil(ui::shadowExtent(bannerShadows())));
}

UpdateBanner::UpdateBanner(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("update-banner"));
    setAttribute(Qt::WA_TranslucentBackground);
    // The widget is larger than the visible card by this margin on each side, so the contents are
    // inset by the margin and the card's own padding.
    const int m = shadowMargin();
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(m + kBannerPadding, m + kBannerPadding, m + kBannerPadding,
                               m + kBannerPadding);
    column->setSpacing(kBannerGap);

    auto* top = new QHBoxLayout();
    top->setSpacing(kBannerGap);
    disc_ = new IconDisc(kBannerDisc, this);
    top->addWidget(disc_, 0, Qt::AlignTop);
    auto* texts = new QVBoxLayout();
    texts->setSpacing(2);
    title_ = new ui::TextLabel(this);
    title_->setWordWrap(true);
    title_->setMaxLines(2);
    body_ = new ui::TextLabel(this);
    body_->setWordWrap(true);
    texts->addWidget(title_);
    texts->addWidget(body_);
    top->addLayout(texts, 1);
    column->addLayout(top);

    progress_ = new ProgressLine(this);
    column->addWidget(progress_);

    buttons_ = new QWidget(this);
    auto* row = new QHBoxLayout(buttons_);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    ui::AppButton::Options later;
    later.variant = ui::AppButtonVariant::secondary;
    later.size = ui::AppButtonSize::sm;
    later.expand = true;
    later_ = new ui::AppButton(QString(), {}, later, buttons_);
    later_->setObjectName(QStringLiteral("update-later"));
    ui::AppButton::Options now;
    now.size = ui::AppButtonSize::sm;
    now.expand = true;
    now_ = new ui::AppButton(QString(), {}, now, buttons_);
    now_->setObjectName(QStringLiteral("update-now"));
    row->addWidget(later_, 1);
    row->addWidget(now_, 1);
    column->addWidget(buttons_);
    // Bound last because apply() touches the children made above. This is also what fills the
    // banner when its model was set before any strings were found.
    l10n::StringsScope::bind(this, [this](const l10n::Strings&) { apply(); });
}

void UpdateBanner::setModel(UpdateViewModel model) {
    // Worked out before model_ is overwritten, as the comparison needs the old state. A download
    // changes its state many times and would otherwise have a screen reader speak at each step.
    const bool announce = model.state != model_.state && model.state.phase != UpdatePhase::downloading;
    model_ = std::move(model);
    apply();
    // Announced when it changes, except for the steps of a download.
    if (announce && isVisible()) {
        QAccessibleEvent event(this, QAccessible::NameChanged);
        QAccessible::updateAccessibility(&event);
    }
}

// Rebuilds everything shown from model_ alone, so it can run after a new model, a new language or
// a turned layout direction without knowing which it was.
void UpdateBanner::apply() {
    if (!hasStrings(this)) {
        return;  // again once it is shown under a scope
    }
    const l10n::Strings s = stringsOf(this);
    const TobrixTypeScale& scale = TobrixTypeScale::of(this);
    const UpdateState& state = model_.state;
    const auto issue = updateIssueText(s, state.issue);
    const auto progress = updateProgressText(s, state);
    const auto notes = state.notesFor(localeOf(this, model_.localeCode));
    issue_ = issue.has_value();

    setAccessibleName(s.appUpdateLabel());
    disc_->setWarning(issue_);
    title_->setTextStyle(scale.headline);
    title_->setText(s.appUpdateAvailable(state.latestVersion.value_or(QString())));
    body_->setTextStyle(scale.subhead);
    // One text is shown, in this order: progress of running work, the issue, the release notes,
    // the general hint. An old issue thus never hides what is going on now.
    body_->setText(progress ? *progress : issue ? *issue : notes ? *notes : s.appUpdateAvailableHint());
    // Notes and the hint may take four lines, progress and issues three. The value is kept for
    // bodyMaxLines().
    bodyLines_ = !progress && !issue ? 4 : 3;
    body_->setMaxLines(bodyLines_);
    // The warning colour applies only when the issue is the text being read. The disc and the
    // border follow issue_ even while progress is shown.
    body_->setColorRole(issue && !progress ? &TokenColors::warning : &TokenColors::textSecondary);

    const bool busy = state.isBusy();
    progress_->setVisible(busy);
    progress_->setState(state);
    buttons_->setVisible(!busy);
    // Without a dismiss callback the button is hidden, and the install button takes the whole row.
    later_->setVisible(static_cast<bool>(model_.onDismiss));
    later_->setLabel(s.appUpdateLater());
    later_->setOnPressed(model_.onDismiss);
    now_->setLabel(nowLabel(s, state));
    now_->setOnPressed(model_.onInstall);
    update();
    // No layout of the host manages the banner, so a text that now needs another line would not
    // fit until it is placed again. The placement is found as a child of the same host; during the
    // banner's construction there may be none yet.
    if (auto* placement = parent() ? parent()->findChild<UpdateBannerPlacement*>() : nullptr) {
        placement->place();
    }
}

QString UpdateBanner::title() const {
    return title_->text();
}

QString UpdateBanner::body() const {
    return body_->text();
}

int UpdateBanner::bodyMaxLines() const {
    return bodyLines_;
}

QRect UpdateBanner::cardRect() const {
    const int m = shadowMargin();
    return rect().adjusted(m, m, -m, -m);
}

namespace {

// Nested layouts keep their own height-for-width caches until the next layout pass; a text that
// changed just now must be measured afresh, or a body that now wraps counts one line short.
void forgetMeasures(QLayoutItem* item) {
    item->invalidate();
    // layout() is null for an item that holds a widget, so the walk ends there and does not enter
    // a child widget's own layout, such as the one inside buttons_.
    if (QLayout* inner = item->layout()) {
        for (int i = 0; i < inner->count(); ++i) {
            forgetMeasures(inner->itemAt(i));
        }
    }
}

}  // namespace

// Takes and returns sizes of the card alone, while the layout measures with the shadow margins. If
// the margin were 30, a card width of 400 would be measured at 460, and a layout height of 200
// would give 140.
int UpdateBanner::cardHeightFor(int cardWidth) const {
    const int m = shadowMargin();
    forgetMeasures(layout());
    const int h = layout()->hasHeightForWidth() ? layout()->totalHeightForWidth(cardWidth + 2 * m)
                                                : layout()->totalSizeHint().height();
    return h - 2 * m;
}

void UpdateBanner::paintEvent(QPaintEvent*) {
    const TobrixTokens& t = TobrixTokens::of(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF card = QRectF(cardRect());
    if (castsShadow(this)) {
        ui::paintOuterShadow(p, card, kBannerRadius, bannerShadows());
    }
    p.setPen(QPen(issue_ ? t.warning : t.hairline, 1));
    p.setBrush(t.surface);
    p.drawRoundedRect(card.adjusted(0.5, 0.5, -0.5, -0.5), kBannerRadius, kBannerRadius);
}

void UpdateBanner::changeEvent(QEvent* event) {
    // The direction is not part of the model, so no state change would bring the texts and the
    // placement up to date.
    if (event->type() == QEvent::LayoutDirectionChange) {
        apply();
    }
    QWidget::changeEvent(event);
}

// ---------------------------------------------------------------------------------------------
// UpdateBannerPlacement

UpdateBannerPlacement::UpdateBannerPlacement(UpdateBanner* banner, QWidget* host)
    : QObject(host), banner_(banner), host_(host) {
    // The placement listens to the host itself and is its child, so the banner follows window
    // resizes without AppUpdateLayer taking part.
    host->installEventFilter(this);
    place();
}

void UpdateBannerPlacement::setBottomInset(int inset) {
    bottomInset_ = inset;
    place();
}

void UpdateBannerPlacement::place() {
    // host_ turns null when the host is deleted, but banner_ is a plain pointer and does not. The
    // placement therefore has to be deleted before its banner, as AppUpdateLayer::apply() does.
    if (!host_ || !banner_) {
        return;
    }
    const int m = UpdateBanner::shadowMargin();
    const QRect card = updateBannerRect(host_->size(), bottomInset_, host_->layoutDirection(),
                                        [this](int width) { return banner_->cardHeightFor(width); });
    // The rectangle is that of the visible card; the widget is larger by the shadow margin on each
    // side, which cardRect() takes off again when painting.
    banner_->setGeometry(card.adjusted(-m, -m, m, m));
    banner_->raise();
}

bool UpdateBannerPlacement::eventFilter(QObject* watched, QEvent* event) {
    if (watched == host_ &&
        (event->type() == QEvent::Resize || event->type() == QEvent::LayoutDirectionChange)) {
        place();
    }
    return QObject::eventFilter(watched, event);
}

// ---------------------------------------------------------------------------------------------
// UpdateRequiredPage

UpdateRequiredPage::UpdateRequiredPage(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("update-required"));
    // The whole page scrolls, so the install button can still be reached with large text or in a
    // low window.
    auto* scroll = plainScrollArea(this);
    auto* outerLayout = new QVBoxLayout(this);
    outerLayout->setContentsMargins(0, 0, 0, 0);
    outerLayout->addWidget(scroll);

    auto* holder = new QWidget();
    holder->setAttribute(Qt::WA_TranslucentBackground);
    auto* outer = new QVBoxLayout(holder);
    outer->setContentsMargins(kPageMargin, kPageMargin, kPageMargin, kPageMargin);
    // This stretch and its twin below centre the column vertically. They shrink to nothing when
    // the column is taller than the page.
    outer->addStretch(1);
    auto* centre = new QHBoxLayout();
    centre->addStretch(0);
    column_ = new QWidget(holder);
    // On wide windows the column stops at this width and the stretches beside it share the rest,
    // which keeps it centred.
    column_->setMaximumWidth(kPageMaxWidth);
    column_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    centre->addWidget(column_, 1);
    centre->addStretch(0);
    outer->addLayout(centre);
    outer->addStretch(1);
    scroll->setWidget(holder);

    auto* col = new QVBoxLayout(column_);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(kPageGap);
    disc_ = new IconDisc(kPageDisc, column_);
    col->addWidget(disc_, 0, Qt::AlignHCenter);
    title_ = new ui::TextLabel(column_);
    title_->setAlignment(Qt::AlignCenter);
    title_->setWordWrap(true);
    title_->setAccessibleDescription(QStringLiteral("header"));
    col->addWidget(title_);
    body_ = new ui::TextLabel(column_);
    body_->setAlignment(Qt::AlignCenter);
    body_->setWordWrap(true);
    body_->setColorRole(&TokenColors::textSecondary);
    col->addWidget(body_);

    notesCard_ = new NotesCard(column_);
    auto* notesColumn = new QVBoxLayout(notesCard_);
    notesColumn->setContentsMargins(kNotesPadding, kNotesPadding, kNotesPadding, kNotesPadding);
    notesColumn->setSpacing(8);
    notesHeading_ = new ui::TextLabel(notesCard_);
    notesHeading_->setWordWrap(true);
    notesColumn->addWidget(notesHeading_);
    // The notes scroll in an area of their own, with its height limited in resizeEvent(), so long
    // notes do not push the issue and the button far down.
    auto* notesScroll = plainScrollArea(notesCard_);
    notes_ = new ui::TextLabel();
    notes_->setWordWrap(true);
    notes_->setColorRole(&TokenColors::textSecondary);
    notesScroll->setWidget(notes_);
    notesScroll_ = notesScroll;
    notesColumn->addWidget(notesScroll);
    col->addWidget(notesCard_);

    issue_ = new ui::TextLabel(column_);
    issue_->setAlignment(Qt::AlignCenter);
    issue_->setWordWrap(true);
    issue_->setColorRole(&TokenColors::warning);
    col->addWidget(issue_);

    progressText_ = new ui::TextLabel(column_);
    progressText_->setAlignment(Qt::AlignCenter);
    progressText_->setWordWrap(true);
    progressText_->setColorRole(&TokenColors::textSecondary);
    col->addWidget(progressText_);
    progress_ = new ProgressLine(column_);
    col->addWidget(progress_);

    ui::AppButton::Options now;
    now.size = ui::AppButtonSize::lg;
    now.expand = true;
    now_ = new ui::AppButton(QString(), {}, now, column_);
    now_->setObjectName(QStringLiteral("update-now"));
    col->addWidget(now_);
    l10n::StringsScope::bind(this, [this](const l10n::Strings&) { apply(); });
}

void UpdateRequiredPage::setModel(UpdateViewModel model) {
    model_ = std::move(model);
    apply();
}

void UpdateRequiredPage::apply() {
    if (!hasStrings(this)) {
        return;  // again once it is shown under a scope
    }
    const l10n::Strings s = stringsOf(this);
    const TobrixTypeScale& scale = TobrixTypeScale::of(this);
    const UpdateState& state = model_.state;
    const bool busy = state.isBusy();

    title_->setTextStyle(scale.title2);
    title_->setText(s.appUpdateRequiredTitle());
    body_->setTextStyle(scale.body);
    body_->setText(s.appUpdateRequiredBody());

    const auto notes = state.notesFor(localeOf(this, model_.localeCode));
    // Without notes for the locale the whole card goes, heading included, instead of standing
    // empty.
    notesCard_->setVisible(notes.has_value());
    notesHeading_->setTextStyle(scale.subhead.withSize(kNotesHeadingSize).withWeight(QFont::DemiBold));
    notesHeading_->setText(s.appUpdateWhatsNew() + QStringLiteral(" · ") +
                           state.latestVersion.value_or(QString()));
    notes_->setTextStyle(scale.body);
    notes_->setText(notes.value_or(QString()));

    const auto issue = updateIssueText(s, state.issue);
    issue_->setTextStyle(scale.body.withSize(kIssueTextSize));
    issue_->setText(issue.value_or(QString()));
    // While work is running the progress text takes the issue's place, so an old failure is not
    // read as the present one.
    issue_->setVisible(issue && !busy);

    progressText_->setTextStyle(scale.body);
    progressText_->setText(updateProgressText(s, state).value_or(QString()));
    progressText_->setVisible(busy);
    progress_->setState(state);
    progress_->setVisible(busy);
    // Hidden while busy, so a second install cannot be started from this page during the first.
    now_->setVisible(!busy);
    now_->setLabel(nowLabel(s, state));
    now_->setOnPressed(model_.onInstall);
    update();
}

void UpdateRequiredPage::paintEvent(QPaintEvent*) {
    QPainter p(this);
    // Fills the whole area with an opaque colour in normal themes' background role, as the scroll
    // areas above it paint none and the app would show through.
    p.fillRect(rect(), TobrixTokens::of(this).background);
}

void UpdateRequiredPage::resizeEvent(QResizeEvent* event) {
    // The limit follows the page's height: at 800 the notes get at most 240 and scroll beyond
    // that.
    notesScroll_->setMaximumHeight(static_cast<int>(height() * kNotesMaxShare));
    QWidget::resizeEvent(event);
}

void UpdateRequiredPage::changeEvent(QEvent* event) {
    if (event->type() == QEvent::LayoutDirectionChange) {
        apply();
    }
    QWidget::changeEvent(event);
}

// ---------------------------------------------------------------------------------------------
// AppUpdateLayer

AppUpdateLayer::AppUpdateLayer(std::shared_ptr<updater::Updater> updater,
                               std::shared_ptr<updater::DismissedUpdate> dismissed, QWidget* overlayParent)
    : QObject(overlayParent),
      updater_(std::move(updater)),
      dismissed_(std::move(dismissed)),
      host_(overlayParent) {
    overlayParent->installEventFilter(this);
    if (!updater_) {
        return;  // nothing to show, ever
    }
    // The constructor does not call apply() itself, so the first thing shown comes through this
    // subscription. apply() reads state and dismissed version afresh and ignores what the callback
    // is given, so it does not matter which of the two changed.
    stateSubscription_ = updater_->state().value(this, [this](const UpdateState&) { apply(); });
    if (dismissed_) {
        dismissedSubscription_ =
            dismissed_->state().changes(this, [this](const std::optional<QString>&) { apply(); });
    }
}

void AppUpdateLayer::apply() {
    if (!host_ || !updater_) {
        return;
    }
    // A copy, so the model, the texts and the callbacks below all come from one and the same
    // state.
    const UpdateState state = updater_->state().value();
    const std::optional<QString> dismissedVersion = dismissed_ ? dismissed_->state().value() : std::nullopt;
    model_ = updateLayerModel(state, dismissedVersion);

    UpdateViewModel view;
    view.state = state;
    view.onInstall = [updater = updater_] { runInstall(updater); };
    // The version is captured by value, so a tap dismisses the release the banner was showing.
    // Without a version or a place to store it there is no callback, and the banner then hides its
    // button.
    if (model_.dismissible && dismissed_ && state.latestVersion) {
        view.onDismiss = [dismissed = dismissed_, version = *state.latestVersion] {
            core::spawn(dismissed->dismiss(version), QStringLiteral("dismiss update"));
        };
    }

    if (model_.shows == UpdateLayerShows::requiredPage) {
        // An existing page is reused, so the many steps of a download update one page instead of
        // building a new one each time.
        if (!page_) {
            page_ = new UpdateRequiredPage(host_.data());
        }
        // The page is in no layout, so its size is set here and again by eventFilter() when the
        // host is resized.
        page_->setGeometry(host_->rect());
        page_->setModel(view);
        page_->show();
    } else {
        dropLater(page_);
    }
    if (model_.shows == UpdateLayerShows::banner) {
        if (!banner_) {
            banner_ = new UpdateBanner(host_.data());
            placement_ = new UpdateBannerPlacement(banner_, host_.data());
        }
        banner_->setModel(view);
        banner_->show();
        // The banner's own apply() returns early while it has no strings and then does not ask for
        // a placement, so it is done here in any case.
        placement_->place();
    } else if (banner_) {
        // Deleted first and at once, because it holds a plain pointer to the banner and would go
        // on answering the host's resizes.
        delete placement_;
        placement_ = nullptr;
        dropLater(banner_);
    }
    raiseAll();
}

void AppUpdateLayer::raiseAll() {
    if (banner_) {
        banner_->raise();
    }
    if (page_) {
        page_->raise();
    }
}

bool AppUpdateLayer::eventFilter(QObject* watched, QEvent* event) {
    // The banner needs nothing here on a resize, since its placement filters the same host. A
    // child being added is reported before it has settled, so the raise is queued; with this
    // object as its context, the queued call is dropped if the layer is destroyed first.
    if (watched == host_) {
        if (event->type() == QEvent::Resize && page_) {
            page_->setGeometry(host_->rect());
        } else if (event->type() == QEvent::ChildAdded && (page_ || banner_)) {
            // Pages and overlays added later stay under the update layer.
            QMetaObject::invokeMethod(
                this, [this] { raiseAll(); }, Qt::QueuedConnection);
        }
    }
    return QObject::eventFilter(watched, event);
}

// ---------------------------------------------------------------------------------------------
// UpdateSettingsSection

UpdateSettingsSection::UpdateSettingsSection(std::shared_ptr<updater::Updater> updater, QWidget* parent)
    : QWidget(parent), updater_(std::move(updater)) {
    setObjectName(QStringLiteral("update-settings-section"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // Returns before anything is subscribed or bound, so apply() never runs without an updater and
    // can use it unchecked.
    if (!updater_) {
        setVisible(false);
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
        setFixedHeight(0);
        return;
    }
    // This may call apply() before the section is under a strings scope; apply() then does
    // nothing, and the binding below runs it again later.
    stateSubscription_ = updater_->state().value(this, [this](const UpdateState&) { apply(); });
    l10n::StringsScope::bind(this, [this](const l10n::Strings&) { apply(); });
}

// Builds a new card on each change instead of updating the old one. Pointers from row() and
// nowButton() are therefore good only until the next state or language change.
void UpdateSettingsSection::apply() {
    if (!hasStrings(this)) {
        return;  // again once it is shown under a scope
    }
    const l10n::Strings s = stringsOf(this);
    const UpdateState state = updater_->state().value();
    subtitle_ = updateSettingsSubtitle(s, state).value_or(QString());
    const bool offer = state.showsOffer();

    ui::ListRow::Options options;
    options.title = s.appUpdateCheck();
    options.subtitle = subtitle_;
    options.leading =
        new ui::IconGlyph(QStringLiteral("system_update"), kSettingsIcon, &TokenColors::textSecondary);
    // Cleared first, so nowButton() is null when there is no offer and does not point into the old
    // card.
    now_ = nullptr;
    if (offer) {
        ui::AppButton::Options small;
        small.variant = ui::AppButtonVariant::soft;
        small.size = ui::AppButtonSize::sm;
        now_ = new ui::AppButton(
            s.appUpdateUpdateNow(), [updater = updater_] { runInstall(updater); }, small);
        now_->setObjectName(QStringLiteral("settings-update-now"));
        options.trailing = now_;
    }
    // With an offer the whole row installs, just like its button. Otherwise a tap starts a check,
    // except while one is running or other work is busy; then the row has no action.
    if (offer) {
        options.onTap = [updater = updater_] { runInstall(updater); };
    } else if (!state.isBusy() && state.phase != UpdatePhase::checking) {
        options.onTap = [updater = updater_] {
            core::spawn(updater->check(false), QStringLiteral("update check"));
        };
    }
    auto* section = new ui::SettingsSection(QString(), QString(), this);
    auto* row = new ui::ListRow(options);
    row->setObjectName(QStringLiteral("settings-check-updates"));
    section->addRow(row);
    row_ = row;
    // The tap that led here may have come from the old card's row or button, so the card is hidden
    // now and deleted later. On the first run card_ is null and nothing is dropped.
    QPointer<QWidget> old(card_);
    dropLater(old);
    card_ = section;
    // The old card can stay in the layout until it is deleted, since a hidden widget takes no
    // space there.
    layout()->addWidget(section);
}

}  // namespace tobrix::update
