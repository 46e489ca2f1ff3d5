/*
 * Shows a scaled page with the letterhead behind a tinted body area, and lets the user set the top
 * and bottom margins and choose, change, remove, paste or drop the letterhead. Guide drags go
 * through the mockup to the screen as draft margins, which apply() shows at once; the release
 * saves them if they differ from the settings. Arrow keys and steppers save directly. Stored
 * settings and the online state come back through change callbacks that run apply(), the one place
 * where mockup, steppers and buttons are brought in line. Settings, drafts and the busy flag
 * together decide what it shows.
 */
#include "features/statement/src/ui/letterhead_screen.h"

#include <QBoxLayout>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <cmath>

#include "core/src/util/async.h"
#include "features/statement/public/pdf_settings_repository.h"
#include "features/statement/public/saved_toast_rhythm.h"
#include "l10n/src/catalog/strings_scope.h"
#include "platform/dropzone/receipt_drop_target.h"
#include "platform/files/receipt_clipboard.h"
#include "ui/src/input/screen_commands.h"
#include "ui/src/nav/scaffold.h"
#include "ui/src/overlays/toast.h"
#include "ui/src/theme/print_colours.h"
#include "ui/src/theme/tokens.h"
#include "ui/src/typography/type_scale.h"
#include "ui/src/widgets/buttons.h"
#include "ui/src/widgets/cards.h"
#include "ui/src/widgets/icons.h"
#include "ui/src/widgets/text_label.h"

namespace tobrix::statement {

namespace {

constexpr qreal kPageRadius = 6;
constexpr qreal kBodyFill = 0.12;
constexpr qreal kBodyBorder = 0.5;
constexpr int kGuideFocusedLine = 4;
constexpr int kGuideLine = 2;
constexpr int kGuidePillInset = 8;
constexpr int kGuidePillHeight = 28;
constexpr int kGuidePillPadding = 8;
constexpr int kGuideHandle = 16;
constexpr int kGuideTextSize = 13;
constexpr int kGuideBoldWeight = 700;
constexpr int kShadowBlurSteps = 4;
constexpr int kLetterheadGap = 16;
constexpr int kLetterheadButtonGap = 8;
constexpr int kLetterheadCardPadding = 16;
constexpr int kEmptyIcon = 40;
// Step in millimetres of increase() and decrease(); drags are not held to it.
constexpr int kStepMm = 2;

// Lower-case names without a dot. The lookup in drop() is case-sensitive, so a file matches only
// when platform::fileExtension returns that same form.
const QStringList& droppableExtensions() {
    static const QStringList extensions{QStringLiteral("jpg"),  QStringLiteral("jpeg"), QStringLiteral("png"),
                                        QStringLiteral("webp"), QStringLiteral("gif"),  QStringLiteral("bmp"),
                                        QStringLiteral("heic"), QStringLiteral("heif"), QStringLiteral("pdf"),
                                        QStringLiteral("svg")};
    return extensions;
}

// Takes the file by value so that the coroutine owns it: the name is still needed after the read
// has suspended, when the caller's list may be gone. An exception from the read passes to the
// awaiting side, where drop() shows an error toast.
QCoro::Task<platform::PickedLetterheadFile> droppedFile(platform::DroppedFile file) {
    auto reading = file.read();
    QByteArray bytes = co_await std::move(reading);
    co_return platform::PickedLetterheadFile::bytes(std::move(bytes), file.name);
}

}  // namespace

// The height follows from the width by the page's proportions. On a wide screen kMaxHeight wins,
// and the page is then narrower than the space offered.
GuideGeometry GuideGeometry::forWidth(double availableWidth) {
    return GuideGeometry{std::min(availableWidth * kPageMm / kPageWidthMm, kMaxHeight)};
}

// Largest margin one side may have while the other side has `other`; the sum is symmetric, so it
// serves top and bottom alike. A page without height has no scale to divide by and gets the
// minimum.
int GuideGeometry::maxTop(int other) const {
    const double perMm = pxPerMm();
    if (perMm <= 0) {
        return kMinPdfPad;
    }
    // The gap is fixed in pixels, so it costs more millimetres on a small page: 60 px would take
    // 30 mm at 2 px per mm, but 60 mm at 1 px per mm. Rounding down keeps the gap whole, since
    // room for 41.7 mm allows 41.
    const double room = std::floor(kPageMm - other - kMinGapPx / perMm);
    return static_cast<int>(
        std::clamp(room, static_cast<double>(kMinPdfPad), static_cast<double>(kMaxPdfPad)));
}

// `px` is the wanted margin measured from the page edge, not a movement. maxTop() never returns
// less than kMinPdfPad, which keeps the bounds in the order std::clamp requires.
int GuideGeometry::topFromDrag(int bottom, double px) const {
    return std::clamp(clampPdfPad(px / pxPerMm()), kMinPdfPad, maxTop(bottom));
}

int GuideGeometry::bottomFromDrag(int top, double px) const {
    return std::clamp(clampPdfPad(px / pxPerMm()), kMinPdfPad, maxTop(top));
}

MarginGuide::MarginGuide(int direction, QWidget* parent) : QWidget(parent), direction_(direction) {
    installSteppedAccessibility();
    setAttribute(Qt::WA_TranslucentBackground);
    setCursor(Qt::SizeVerCursor);
}

// Called again after every change of the mockup's values, so `changed` is worked out before value_
// is overwritten. Assistive technology is then told only of real changes, and only once the new
// value is stored and can be queried.
void MarginGuide::setValues(const QString& label, int value, int max, bool enabled) {
    const bool changed = value != value_;
    label_ = label;
    value_ = value;
    max_ = max;
    enabled_ = enabled;
    setFocusPolicy(enabled ? Qt::StrongFocus : Qt::NoFocus);
    setCursor(enabled ? Qt::SizeVerCursor : Qt::ArrowCursor);
    setAttribute(Qt::WA_TransparentForMouseEvents, !enabled);
    // Dropping the focus runs focusOutEvent(), which also closes a drag still in progress.
    if (!enabled && hasFocus()) {
        clearFocus();
    }
    setAccessibleName(label);
    if (l10n::StringsScope::find(this) != nullptr) {
        setAccessibleDescription(l10n::StringsScope::of(this).settingsPdfMm(value));
    }
    if (changed) {
        QAccessibleValueChangeEvent event(this, value_);
        QAccessible::updateAccessibility(&event);
    }
    update();
}

// Only reports the wanted value; value_ itself changes when the owner calls setValues() again. The
// limit shortens the last step: from 19 with a maximum of 20 the result is 20, not 21.
void MarginGuide::increase() {
    if (canIncrease() && onStep) {
        onStep(std::min(max_, value_ + kStepMm));
    }
}

void MarginGuide::decrease() {
    if (canDecrease() && onStep) {
        onStep(std::max(kMinPdfPad, value_ - kStepMm));
    }
}

// Falls back to the bare number when the widget has no strings scope above it.
QString MarginGuide::millimetres(int value) const {
    return l10n::StringsScope::find(this) != nullptr ? l10n::StringsScope::of(this).settingsPdfMm(value)
                                                     : QString::number(value);
}

void MarginGuide::paintEvent(QPaintEvent*) {
    const ui::TobrixTokens& tokens = ui::TobrixTokens::of(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const bool focused = hasFocus();
    const qreal line = focused ? kGuideFocusedLine : kGuideLine;
    const qreal mid = height() / 2.0;
    p.fillRect(QRectF(0, mid - line / 2, width(), line), tokens.accent);

    QFont font =
        ui::TobrixTypeScale::of(this).footnote.withSize(kGuideTextSize).withWeight(kGuideBoldWeight).font();
    const QString text = l10n::StringsScope::find(this) != nullptr
                             ? l10n::StringsScope::of(this).settingsPdfMm(value_)
                             : QString();
    const QFontMetricsF metrics(font);
    // Padding on both sides, the handle, a 4 px gap and the text: a text 30 px wide gives 16 + 16
    // + 4 + 30 = 66. The text box further down subtracts the same parts, so a change here must be
    // made there too.
    const qreal pillWidth = kGuidePillPadding * 2 + kGuideHandle + 4 + metrics.horizontalAdvance(text);
    // Right-to-left layouts move the pill to the other edge: at a width of 400 a 66 px pill starts
    // at 400 - 8 - 66 = 326. Inside the pill the handle stays on the left either way.
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    const qreal x = rtl ? width() - kGuidePillInset - pillWidth : kGuidePillInset;
    const QRectF pill(x, mid - kGuidePillHeight / 2.0, pillWidth, kGuidePillHeight);
    p.setPen(focused ? QPen(tokens.accentStrong, 2) : QPen(tokens.accent, 1));
    p.setBrush(tokens.surface);
    p.drawRoundedRect(pill, pill.height() / 2, pill.height() / 2);
    const QRectF handle(pill.left() + kGuidePillPadding, mid - kGuideHandle / 2.0, kGuideHandle,
                        kGuideHandle);
    ui::paintIcon(p, QStringLiteral("unfold_more"), handle, tokens.accentStrong);
    p.setFont(font);
    p.setPen(tokens.text);
    // Keeps number and unit in the same order in right-to-left layouts, matching the fixed place
    // of the handle.
    p.setLayoutDirection(Qt::LeftToRight);
    p.drawText(QRectF(handle.right() + 4, pill.top(), pill.right() - handle.right() - 4 - kGuidePillPadding,
                      pill.height()),
               Qt::AlignCenter, text);
}

// A press only arms the guide; onBegin waits for the first move, so a plain click focuses the
// guide without touching the margins. Taking the focus matters for the drag as well, because
// losing it is one of the ways a drag ends.
void MarginGuide::mousePressEvent(QMouseEvent* event) {
    if (!enabled_ || event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    setFocus(Qt::MouseFocusReason);
    pressed_ = true;
    dragging_ = false;
    // Global coordinates, because the guide itself moves while it is dragged; positions relative
    // to the widget would shift with it and distort the distance.
    lastY_ = event->globalPosition().y();
    event->accept();
}

// Reports the distance since the previous move, not since the press; the mockup adds the pieces
// up. onBegin must come before the first onDragBy, since it resets that sum.
void MarginGuide::mouseMoveEvent(QMouseEvent* event) {
    if (!pressed_) {
        return;
    }
    const double y = event->globalPosition().y();
    if (!dragging_) {
        dragging_ = true;
        if (onBegin) {
            onBegin();
        }
    }
    if (onDragBy) {
        onDragBy(y - lastY_);
    }
    lastY_ = y;
    event->accept();
}

// onEnd pairs with onBegin, so it is skipped for a press that never moved.
void MarginGuide::mouseReleaseEvent(QMouseEvent* event) {
    if (!pressed_) {
        return;
    }
    pressed_ = false;
    if (dragging_) {
        dragging_ = false;
        if (onEnd) {
            onEnd();
        }
    }
    event->accept();
}

void MarginGuide::keyPressEvent(QKeyEvent* event) {
    const int key = event->key();
    if (!enabled_ || (key != Qt::Key_Up && key != Qt::Key_Down)) {
        QWidget::keyPressEvent(event);
        return;
    }
    // Into the page is down for the top guide and up for the bottom one.
    const bool larger = (key == Qt::Key_Down) == (direction_ > 0);
    // Two false sides also count as a match: for the bottom guide, Up gives false == false, hence
    // larger. Down on the same guide gives true == false, hence smaller.
    if (larger) {
        increase();
    } else {
        decrease();
    }
    event->accept();  // consumed even at a limit
}

void MarginGuide::focusInEvent(QFocusEvent* event) {
    QWidget::focusInEvent(event);
    update();
}

// Ends a drag just as a release would, so the mockup is not left in its dragging state. With
// pressed_ cleared, the later moves and release are ignored and onEnd does not run a second time.
void MarginGuide::focusOutEvent(QFocusEvent* event) {
    QWidget::focusOutEvent(event);
    if (pressed_) {
        pressed_ = false;
        if (dragging_) {
            dragging_ = false;
            if (onEnd) {
                onEnd();
            }
        }
    }
    update();
}

// The three callbacks all receive (top, bottom) in millimetres: onDraft during a drag, onDragEnd
// once when it finishes, onCommit for a single step. They are called without a null check, so all
// of them must be set. The body widget is created before the guides and therefore lies beneath
// them.
LetterheadMockup::LetterheadMockup(Pair onDraft, Pair onDragEnd, Pair onCommit, QWidget* parent)
    : QWidget(parent),
      onDraft_(std::move(onDraft)),
      onDragEnd_(std::move(onDragEnd)),
      onCommit_(std::move(onCommit)),
      body_(new QWidget(this)),
      top_(new MarginGuide(+1, this)),
      bottom_(new MarginGuide(-1, this)) {
    setObjectName(QStringLiteral("letterhead-mockup"));
    // The painted body area, named for assistive technology; the guides above it take the mouse.
    body_->setObjectName(QStringLiteral("letterhead-body"));
    body_->setAttribute(Qt::WA_TransparentForMouseEvents);
    body_->setFocusPolicy(Qt::NoFocus);
    top_->setObjectName(QStringLiteral("guide-top"));
    bottom_->setObjectName(QStringLiteral("guide-bottom"));
    for (MarginGuide* guide : {top_, bottom_}) {
        guide->onBegin = [this] { begin(); };
        guide->onEnd = [this] { end(); };
    }
    top_->onDragBy = [this](double dy) { dragTop(dy); };
    bottom_->onDragBy = [this](double dy) { dragBottom(dy); };
    // A step changes one side and passes the other on as last set by setValues().
    top_->onStep = [this](int value) { onCommit_(value, padBottom_); };
    bottom_->onStep = [this](int value) { onCommit_(padTop_, value); };
}

// Also runs on every drag movement, because a draft travels to the screen and returns here through
// apply(). Comparing the background first avoids decoding the image again each time.
void LetterheadMockup::setValues(GuideGeometry geometry, const std::optional<LetterheadImage>& background,
                                 int padTop, int padBottom, bool enabled) {
    const bool resized = geometry.height != geometry_.height;
    geometry_ = geometry;
    if (background != background_) {
        background_ = background;
        QImage decoded;
        if (background_ && decoded.loadFromData(background_->bytes())) {
            picture_ = decoded;
        } else if (!background_) {
            picture_ = QImage();
        }
        // An image that cannot be decoded keeps the previous picture.
    }
    padTop_ = padTop;
    padBottom_ = padBottom;
    enabled_ = enabled;
    // Must precede place(), which stretches the guides across width().
    if (resized) {
        setFixedSize(sizeHint());
    }
    place();
    update();
}

// One band taller than the page, half above and half below, so that a guide at the very edge still
// fits: at a top margin of 0 its y is kBand / 2 + 0 - kBand / 2 = 0.
QSize LetterheadMockup::sizeHint() const {
    return QSize(static_cast<int>(std::ceil(geometry_.width())),
                 static_cast<int>(std::ceil(geometry_.height)) + MarginGuide::kBand);
}

QRectF LetterheadMockup::pageRect() const {
    return QRectF(0, MarginGuide::kBand / 2.0, geometry_.width(), geometry_.height);
}

// The area left for content, built from padTop_ and padBottom_. During a drag these follow the
// guides because the screen feeds the drafts back through setValues().
QRectF LetterheadMockup::bodyRect() const {
    const QRectF page = pageRect();
    const double side = geometry_.mmToPx(GuideGeometry::kSideInsetMm);
    return QRectF(page.left() + side, page.top() + geometry_.mmToPx(padTop_), page.width() - 2 * side,
                  page.height() - geometry_.mmToPx(padTop_) - geometry_.mmToPx(padBottom_));
}

void LetterheadMockup::place() {
    const QRectF page = pageRect();
    const int band = MarginGuide::kBand;
    const QString topLabel = l10n::StringsScope::find(this) != nullptr
                                 ? l10n::StringsScope::of(this).settingsPdfMarginTop()
                                 : QString();
    const QString bottomLabel = l10n::StringsScope::find(this) != nullptr
                                    ? l10n::StringsScope::of(this).settingsPdfMarginBottom()
                                    : QString();
    // While dragging, the guides are placed by the mockup's own drag values; otherwise by the
    // values the screen gave.
    const int shownTop = dragging_ ? top_mm_ : padTop_;
    const int shownBottom = dragging_ ? bottom_mm_ : padBottom_;
    top_->setGeometry(0, qRound(page.top() + geometry_.mmToPx(shownTop) - band / 2.0), width(), band);
    bottom_->setGeometry(0, qRound(page.bottom() - geometry_.mmToPx(shownBottom) - band / 2.0), width(),
                         band);
    body_->setGeometry(bodyRect().toAlignedRect());
    body_->setAccessibleName(l10n::StringsScope::find(this) != nullptr
                                 ? l10n::StringsScope::of(this).settingsPdfBody()
                                 : QString());
    // Each guide's maximum depends on the other guide's margin, so both are refreshed even when
    // only one has moved.
    top_->setValues(topLabel, padTop_, geometry_.maxTop(padBottom_), enabled_);
    bottom_->setValues(bottomLabel, padBottom_, geometry_.maxTop(padTop_), enabled_);
}

// Records where the drag starts. Both guides share this state, which therefore describes one drag
// at a time.
void LetterheadMockup::begin() {
    dragging_ = true;
    top_mm_ = startTop_ = padTop_;
    bottom_mm_ = startBottom_ = padBottom_;
    offset_ = 0;
}

// Works from the start margin plus the whole movement, so rounding to millimetres does not add up
// over many small moves. With a start of 20 mm at 2 px per mm, moves of 3 and 7 px give 40 + 10 =
// 50 px, or 25 mm if the limits allow. offset_ is not clamped: after overshooting a limit, the
// pointer has to come back the same distance before the guide moves.
void LetterheadMockup::dragTop(double dy) {
    offset_ += dy;
    top_mm_ = geometry_.topFromDrag(bottom_mm_, geometry_.mmToPx(startTop_) + offset_);
    onDraft_(top_mm_, bottom_mm_);
}

void LetterheadMockup::dragBottom(double dy) {
    // Subtracted because the bottom margin is measured upwards: moving the pointer up gives a
    // negative dy and a larger margin.
    offset_ -= dy;
    bottom_mm_ = geometry_.bottomFromDrag(top_mm_, geometry_.mmToPx(startBottom_) + offset_);
    onDraft_(top_mm_, bottom_mm_);
}

void LetterheadMockup::end() {
    if (!dragging_) {
        return;
    }
    // Cleared before the callback, since onDragEnd_ leads back into setValues() and place(), which
    // must then use the margins they are given rather than the drag values.
    dragging_ = false;
    onDragEnd_(top_mm_, bottom_mm_);
}

void LetterheadMockup::paintEvent(QPaintEvent*) {
    const ui::TobrixTokens& tokens = ui::TobrixTokens::of(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF page = pageRect();
    QPainterPath shape;
    shape.addRoundedRect(page, kPageRadius, kPageRadius);
    // A soft shadow from stacked faint outlines, left out in dark themes. The outermost, i = 4,
    // reaches 4 px to each side, 2 px above and 6 px below; the overlap makes the shadow denser
    // towards the page.
    if (!tokens.isDark()) {
        for (int i = kShadowBlurSteps; i > 0; --i) {
            QPainterPath shadow;
            shadow.addRoundedRect(page.adjusted(-i, -i + 2, i, i + 2), kPageRadius + i, kPageRadius + i);
            p.fillPath(shadow, ui::withAlphaF(tokens.text, 0.025));
        }
    }
    p.fillPath(shape, QColor(ui::print::page));
    p.save();
    p.setClipPath(shape);
    if (!picture_.isNull()) {
        // Scaled to cover the page, with the excess cut off by the clip. A 200 × 100 picture on a
        // 100 × 140 page becomes 280 × 140 and loses 90 px on the left and on the right.
        const QSizeF shown = QSizeF(picture_.size()).scaled(page.size(), Qt::KeepAspectRatioByExpanding);
        p.drawImage(QRectF(page.center().x() - shown.width() / 2, page.center().y() - shown.height() / 2,
                           shown.width(), shown.height()),
                    picture_);
    } else {
        const QRectF icon(page.center().x() - kEmptyIcon / 2.0, page.top() + page.height() * 0.18, kEmptyIcon,
                          kEmptyIcon);
        ui::paintIcon(p, QStringLiteral("description"), icon, QColor(ui::print::textSecondary));
        if (l10n::StringsScope::find(this) != nullptr) {
            QFont font = ui::TobrixTypeScale::of(this).footnote.font();
            p.setFont(font);
            p.setPen(QColor(ui::print::textSecondary));
            const QRectF textBox(page.left() + 24, icon.bottom() + 8, page.width() - 48, page.height() * 0.2);
            p.drawText(textBox, Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap,
                       l10n::StringsScope::of(this).settingsPdfBackgroundHint());
        }
    }
    // Lifts the clip before the outline is drawn; otherwise the outer half of its stroke would be
    // cut away.
    p.restore();
    p.setPen(QPen(tokens.hairline, 1));
    p.setBrush(Qt::NoBrush);
    p.drawPath(shape);

    const QRectF body = bodyRect();
    p.setPen(QPen(ui::withAlphaF(tokens.accent, kBodyBorder), 1));
    p.setBrush(ui::withAlphaF(tokens.accent, kBodyFill));
    p.drawRect(body);
}

// The closure keeps its own copy of the clipboard handle, so the container is not needed when the
// user pastes. An empty clipboardImage is allowed too and turns pasting off.
LetterheadScreenInputs LetterheadScreenInputs::from(platform::ProviderContainer& container) {
    LetterheadScreenInputs inputs;
    inputs.panel = LetterheadPanelInputs::from(container);
    auto clipboard = container.read(platform::receiptClipboardProvider);
    inputs.clipboardImage = [clipboard] { return clipboard->readImage(); };
    return inputs;
}

// Builds the widgets without texts; labels, limits, handlers and visibility all come from apply().
// The column must exist first because makeChoose() and the labels use it as their parent.
LetterheadScreen::LetterheadScreen(LetterheadScreenInputs inputs, QWidget* parent)
    : QWidget(parent), inputs_(std::move(inputs)) {
    setObjectName(QStringLiteral("screen.pdf-letterhead"));

    column_ = new QWidget();
    column_->setMaximumWidth(kMaxWidth);
    auto* layout = new QVBoxLayout(column_);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(kLetterheadGap);

    dragHint_ = new ui::TextLabel(QString(), ui::TobrixTypeScale::of(this).subhead, column_);
    dragHint_->setColorRole(&ui::TokenColors::textSecondary);
    dragHint_->setWordWrap(true);
    dragHint_->setMaxLines(0);
    layout->addWidget(dragHint_);

    mockup_ = new LetterheadMockup(
        [this](int top, int bottom) {
            draftTop_ = top;
            draftBottom_ = bottom;
            apply();
        },
        [this](int top, int bottom) {
            // The drafts go whether or not anything is saved, so the screen follows the stored
            // settings again. A drag that ends where it began writes nothing.
            draftTop_.reset();
            draftBottom_.reset();
            const PdfSettings& current = inputs_.panel.settings->value();
            if (top != current.padTop || bottom != current.padBottom) {
                save(top, bottom);
            }
            apply();
        },
        [this](int top, int bottom) { save(top, bottom); }, column_);
    layout->addWidget(mockup_, 0, Qt::AlignHCenter);

    offline_ = new ui::TextLabel(QString(), ui::TobrixTypeScale::of(this).footnote, column_);
    offline_->setColorRole(&ui::TokenColors::textSecondary);
    offline_->setObjectName(QStringLiteral("letterhead-offline"));
    layout->addWidget(offline_);

    auto* buttons = new QHBoxLayout();
    buttons->setSpacing(kLetterheadButtonGap);
    // Kept so that apply() can later swap the choose button in place.
    buttons_ = buttons;
    choose_ = makeChoose(false);
    remove_ = new ui::AppButton(
        QString(), nullptr, {.variant = ui::AppButtonVariant::dangerSoft, .icon = QStringLiteral("delete")},
        column_);
    remove_->setObjectName(QStringLiteral("letterhead-remove"));
    buttons->addWidget(choose_);
    buttons->addWidget(remove_);
    buttons->addStretch();
    layout->addLayout(buttons);

    formatHint_ = new ui::TextLabel(QString(), ui::TobrixTypeScale::of(this).footnote, column_);
    formatHint_->setColorRole(&ui::TokenColors::textSecondary);
    formatHint_->setWordWrap(true);
    formatHint_->setMaxLines(0);
    layout->addWidget(formatHint_);

    auto* steppers = new QWidget();
    auto* stepperColumn = new QVBoxLayout(steppers);
    stepperColumn->setContentsMargins(0, 0, 0, 0);
    // The other margin is read when the button is pressed, not when the stepper is built, so a
    // step does not write back an outdated value.
    top_ = new MarginStepper([this](int value) { save(value, shownMargins().second); }, steppers);
    bottom_ = new MarginStepper([this](int value) { save(shownMargins().first, value); }, steppers);
    stepperColumn->addWidget(top_);
    stepperColumn->addWidget(bottom_);
    layout->addWidget(new ui::AppCard(steppers,
                                      {.padding = QMargins(kLetterheadCardPadding, kLetterheadCardPadding,
                                                           kLetterheadCardPadding, kLetterheadCardPadding)},
                                      column_));

    auto* centred = new QWidget();
    auto* centring = new QHBoxLayout(centred);
    centring->setContentsMargins(0, 0, 0, 0);
    centring->addStretch();
    // With a stretch of 100 against 0 the column takes the width first, up to its maximum; the
    // spacers share what remains and centre it.
    centring->addWidget(column_, 100);
    centring->addStretch();

    ui::CollapsingScaffold::Options options;
    options.showBack = true;
    options.backTo = QStringLiteral("/settings");
    options.children = {centred};
    auto* scaffold = new ui::CollapsingScaffold(options);
    auto* dropZone = new platform::ReceiptDropTarget(
        [this](QList<platform::DroppedFile> files) { drop(std::move(files)); }, scaffold, QString(), this);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(dropZone);

    // Registered as disabled; apply() enables it while online and not busy.
    pasteCommand_ = new ui::ScreenCommandRegistration(
        ui::ScreenCommand::pasteImage, [this] { paste(); }, false, this);

    subscriptions_.push_back(inputs_.panel.settings->changes(this, [this](const PdfSettings&) { apply(); }));
    subscriptions_.push_back(inputs_.panel.online->changes(this, [this](const bool&) { apply(); }));
    l10n::StringsScope::bind(this, [this, scaffold, dropZone](const l10n::Strings& s) {
        scaffold->setTitle(s.settingsPdf());
        dropZone->setHint(s.settingsPdfBackground());
        apply();
    });
    // Sets margins, picture and buttons without relying on bind() to call back.
    apply();
}

// The rhythm's callbacks hold a plain `this`, so it is disposed while the screen is still whole.
LetterheadScreen::~LetterheadScreen() {
    if (rhythm_) {
        rhythm_->dispose();
    }
}

// A draft wins over the stored setting, separately for each side; without a drag both come from
// the settings.
std::pair<int, int> LetterheadScreen::shownMargins() const {
    const PdfSettings& settings = inputs_.panel.settings->value();
    return {draftTop_.value_or(settings.padTop), draftBottom_.value_or(settings.padBottom)};
}

// Created on first use, and then shared by margin saves and letterhead saves, so that their toasts
// go through one rhythm.
SavedToastRhythm& LetterheadScreen::rhythm() {
    if (!rhythm_) {
        auto onSaved = [this] {
            ui::Toast::show(this, l10n::StringsScope::of(this).settingsSaved(), ui::ToastKind::success);
        };
        auto onError = [this](std::exception_ptr error) {
            ui::Toast::show(this, letterheadErrorText(*l10n::StringsScope::translatorOf(this), error),
                            ui::ToastKind::error);
        };
        rhythm_ = inputs_.panel.timers != nullptr
                      ? std::make_unique<SavedToastRhythm>(onSaved, onError, *inputs_.panel.timers)
                      : std::make_unique<SavedToastRhythm>(onSaved, onError);
    }
    return *rhythm_;
}

// Writes both margins together, even when one of them is unchanged. The pending write is handed to
// the rhythm, whose callbacks show the success or error toast.
void LetterheadScreen::save(int top, int bottom) {
    rhythm().savedAfter(setLetterheadMargins(inputs_.panel.services.repository, top, bottom));
}

void LetterheadScreen::setBusy(bool busy) {
    busy_ = busy;
    apply();
}

// Does nothing while offline or while another letterhead action is running. busy_ is not set here
// but by the spawned action through the callback it is given.
void LetterheadScreen::choose() {
    if (busy_ || !inputs_.panel.online->value()) {
        return;
    }
    // The spawned work can outlast the screen, so the callbacks hold a QPointer, which becomes
    // null when the widget is destroyed, instead of `this`.
    auto setBusy = [screen = QPointer<LetterheadScreen>(this)](bool busy) {
        if (screen) {
            screen->setBusy(busy);
        }
    };
    auto onSaved = [screen = QPointer<LetterheadScreen>(this)] {
        if (screen) {
            screen->rhythm().saved();
        }
    };
    core::spawn(chooseLetterhead(inputs_.panel.services, this, setBusy, onSaved),
                QStringLiteral("letterhead choose"));
}

// Same conditions as choose(), but no onSaved is passed, so this path does not call the rhythm.
void LetterheadScreen::remove() {
    if (busy_ || !inputs_.panel.online->value()) {
        return;
    }
    auto setBusy = [screen = QPointer<LetterheadScreen>(this)](bool busy) {
        if (screen) {
            screen->setBusy(busy);
        }
    };
    core::spawn(removeLetterhead(inputs_.panel.services, this, setBusy), QStringLiteral("letterhead remove"));
}

// Common last step of paste() and drop(), which have checked the busy and online state before they
// start reading.
void LetterheadScreen::applyFile(platform::PickedLetterheadFile file) {
    auto setBusy = [screen = QPointer<LetterheadScreen>(this)](bool busy) {
        if (screen) {
            screen->setBusy(busy);
        }
    };
    auto onSaved = [screen = QPointer<LetterheadScreen>(this)] {
        if (screen) {
            screen->rhythm().saved();
        }
    };
    core::spawn(applyLetterhead(inputs_.panel.services, this, std::move(file), setBusy, onSaved),
                QStringLiteral("letterhead apply"));
}

// Without an image on the clipboard nothing happens and no message appears.
void LetterheadScreen::paste() {
    if (busy_ || !inputs_.panel.online->value() || !inputs_.clipboardImage) {
        return;
    }
    core::runFor(
        this, inputs_.clipboardImage(),
        [this](std::optional<platform::PickedImage> image) {
            if (image) {
                applyFile(platform::PickedLetterheadFile::bytes(image->bytes, image->name));
            }
        },
        QStringLiteral("letterhead paste"));
}

// Takes the first file with a listed extension and ignores the rest: of notes.txt, logo.png and
// form.pdf only logo.png is used. The choice rests on the name alone. An empty list or one without
// a match ends in the error toast.
void LetterheadScreen::drop(QList<platform::DroppedFile> files) {
    if (busy_ || !inputs_.panel.online->value()) {
        return;
    }
    for (const platform::DroppedFile& file : files) {
        if (droppableExtensions().contains(platform::fileExtension(file.name))) {
            core::runFor(
                this, droppedFile(file),
                [this](platform::PickedLetterheadFile picked) { applyFile(std::move(picked)); },
                [this](std::exception_ptr) {
                    ui::Toast::show(this, l10n::StringsScope::of(this).errorsGeneric(), ui::ToastKind::error);
                },
                QStringLiteral("letterhead drop"));
            return;
        }
    }
    ui::Toast::show(this, l10n::StringsScope::of(this).errorsGeneric(), ui::ToastKind::error);
}

// The mockup has a fixed size worked out from this widget's width, so the layout alone would not
// resize it.
void LetterheadScreen::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    apply();
}

// Does not place the button in the layout or give it a label or handler; the constructor and
// apply() do that. chooseHasBackground_ records which variant was built.
ui::AppButton* LetterheadScreen::makeChoose(bool hasBackground) {
    // Primary while there is no letterhead, secondary once there is one to change.
    auto* button = new ui::AppButton(
        QString(), nullptr,
        {.variant = hasBackground ? ui::AppButtonVariant::secondary : ui::AppButtonVariant::primary,
         .icon = QStringLiteral("file_download")},
        column_);
    button->setObjectName(QStringLiteral("letterhead-choose"));
    chooseHasBackground_ = hasBackground;
    return button;
}

// Safe to repeat at any time: it reads the current state afresh and overwrites what the widgets
// show.
void LetterheadScreen::apply() {
    const PdfSettings& settings = inputs_.panel.settings->value();
    const bool online = inputs_.panel.online->value();
    // The variant is given at construction, so the button is rebuilt, but only when a letterhead
    // appears or disappears, not when one replaces another.
    if (settings.background.has_value() != chooseHasBackground_) {
        auto* next = makeChoose(settings.background.has_value());
        // replaceWidget() returns the old layout item, which the caller owns, and leaves the old
        // button alive; the two are deleted separately.
        delete buttons_->replaceWidget(choose_, next);
        delete choose_;
        choose_ = next;
    }
    const auto [top, bottom] = shownMargins();
    // Before the first layout the width can be smaller than the padding, which would make the
    // result negative; at least 1 keeps the page height positive.
    const int available =
        std::max(1, std::min(kMaxWidth, width() - 2 * ui::CollapsingScaffold::kBodyPadding));
    mockup_->setValues(GuideGeometry::forWidth(available), settings.background, top, bottom, online);
    const bool hasBackground = settings.background.has_value();
    offline_->setVisible(!online);
    remove_->setVisible(hasBackground);
    const bool canAct = online && !busy_;
    choose_->setOnPressed(canAct ? std::function<void()>([this] { choose(); }) : nullptr);
    choose_->setLoading(busy_);
    remove_->setOnPressed(canAct ? std::function<void()>([this] { remove(); }) : nullptr);
    if (pasteCommand_ != nullptr) {
        pasteCommand_->setEnabled(canAct);
    }
    // What needs no text is already up to date here; labels and stepper values wait for a strings
    // scope.
    if (l10n::StringsScope::find(this) == nullptr) {
        return;
    }
    const l10n::Strings s = l10n::StringsScope::of(this);
    dragHint_->setText(s.settingsPdfDragHint());
    offline_->setText(s.commonNeedsInternet());
    choose_->setLabel(hasBackground ? s.commonChange() : s.commonChoose());
    remove_->setLabel(s.commonRemove());
    formatHint_->setText(s.settingsPdfFormatHint());
    // Read after mockup_->setValues(), so the steppers get their limits from the same page size as
    // the guides.
    const GuideGeometry& geometry = mockup_->geometry();
    top_->setValues(s.settingsPdfMarginTop(), top, geometry.maxTop(bottom), online);
    bottom_->setValues(s.settingsPdfMarginBottom(), bottom, geometry.maxTop(top), online);
}

}  // namespace tobrix::statement
