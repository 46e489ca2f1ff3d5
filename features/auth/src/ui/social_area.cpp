/*
 * Draws the Google and Apple sign-in buttons and runs the sign-in they start. The area asks its
 * services for the available providers when it is built and stays hidden until a non-empty list
 * arrives; showProviders() then creates the buttons. A press passes the provider to run_, whose
 * changed signal leads to apply(): one button shows a spinner, all of them lose their action, and
 * a hint with a cancel link appears while the browser is awaited. Failures end in a toast. Each
 * button paints itself, so its size hint, spinner placement and painting have to agree on one
 * geometry.
 */
#include "features/auth/src/ui/social_area.h"

#include <QAccessible>
#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

#include "features/auth/public/auth_layout.h"
#include "l10n/src/catalog/strings_scope.h"
#include "l10n/src/catalog/translator.h"
#include "l10n/src/generated/strings.h"
#include "ui/src/overlays/toast.h"
#include "ui/src/theme/brand_colours.h"
#include "ui/src/theme/tokens.h"
#include "ui/src/typography/type_scale.h"
#include "ui/src/widgets/loading.h"
#include "ui/src/widgets/logo_glyph.h"
#include "ui/src/widgets/text_label.h"

namespace tobrix::auth {
namespace {

constexpr int kAreaGap = 20;
constexpr int kButtonGap = 12;
constexpr int kButtonPadding = 22;
constexpr int kMarkGap = 10;
constexpr int kLabelSize = 17;
// Side of the square in which the mark's path coordinates are written. It belongs to the path
// data: changing it alone would change the drawn size.
constexpr qreal kGoogleViewSize = 48;
constexpr qreal kAppleViewSize = 24;

// Google's "G", one path per colour.
const char* const kGooglePaths[] = {
    "M24 9.5c3.54 0 6.71 1.22 9.21 3.6l6.85-6.85C35.9 2.38 30.47 0 24 0 14.62 0 6.51 5.38 2.56 "
    "13.22l7.98 6.19C12.43 13.72 17.74 9.5 24 9.5z",
    "M46.98 24.55c0-1.57-.15-3.09-.38-4.55H24v9.02h12.94c-.58 2.96-2.26 5.48-4.78 7.18l7.73 6c4.51-4.18 "
    "7.09-10.36 7.09-17.65z",
    "M10.53 28.59c-.48-1.45-.76-2.99-.76-4.59s.27-3.14.76-4.59l-7.98-6.19C.92 16.46 0 20.12 0 24c0 3.88.92 "
    "7.54 2.56 10.78l7.97-6.19z",
    "M24 48c6.48 0 11.93-2.13 15.89-5.81l-7.73-6c-2.15 1.45-4.92 2.3-8.16 2.3-6.26 "
    "0-11.57-4.22-13.47-9.91l-7.98 "
    "6.19C6.51 42.62 14.62 48 24 48z",
};

// Adjacent literals join into one string before parsing, and a break can fall inside a number, so
// the pieces have to keep their order and get no separators.
const char* const kApplePath =
    "M16.365 1.43c0 1.14-.493 2.27-1.177 3.08-.744.9-1.99 1.57-2.987 1.57-.12 "
    "0-.23-.02-.3-.03-.01-.06-.04-.22-.04-"
    ".39 0-1.15.572-2.27 1.206-2.98.804-.94 2.142-1.64 3.248-1.68.03.13.05.28.05.43zm4.565 "
    "15.71c-.03.07-.463 "
    "1.58-1.518 3.12-.945 1.34-1.94 2.71-3.43 2.71-1.517 0-1.9-.88-3.63-.88-1.698 0-2.302.91-3.67.91-1.377 "
    "0-2.332-1.26-3.428-2.8-1.287-1.82-2.323-4.63-2.323-7.28 0-4.28 2.797-6.55 5.552-6.55 1.448 0 2.675.95 "
    "3.6.95.865 0 2.222-1.01 3.902-1.01.613 0 2.886.06 4.374 2.19-.13.09-2.383 1.37-2.383 4.19 0 3.26 2.854 "
    "4.42 2.955 4.45z";

// Parsed on the first call and kept for the life of the program, so repaints do not parse the text
// again and the returned reference stays valid.
const std::vector<QPainterPath>& googlePaths() {
    static const std::vector<QPainterPath> paths = [] {
        std::vector<QPainterPath> parsed;
        for (const char* data : kGooglePaths) {
            parsed.push_back(ui::parseSvgPath(QString::fromLatin1(data)));
        }
        return parsed;
    }();
    return paths;
}

const QPainterPath& applePath() {
    static const QPainterPath path = ui::parseSvgPath(QString::fromLatin1(kApplePath));
    return path;
}

// Whatever is not Google gets the Apple brand here, so a further provider would need its own
// branch.
const ui::brand::ButtonBrand& brandOf(SocialProvider provider, bool dark) {
    if (provider == SocialProvider::google) {
        return dark ? ui::brand::kGoogleDark : ui::brand::kGoogleLight;
    }
    return dark ? ui::brand::kAppleDark : ui::brand::kAppleLight;
}

// sizeHint(), place() and paintEvent() all take their font from here, which keeps measured and
// painted widths equal. The line height is 17 * 1.3 = 22.1.
QFont buttonFont(const QWidget* place) {
    return ui::TobrixTypeScale::of(place)
        .subhead.withSize(kLabelSize)
        .withWeight(600)
        .withLineHeight(kLabelSize * 1.3)
        .font();
}

}  // namespace

// ---- marks ----

ProviderMark::ProviderMark(qreal viewSize, std::vector<MarkPart> parts, QWidget* parent)
    : QWidget(parent), viewSize_(viewSize), parts_(std::move(parts)) {
    setFixedSize(kSize, kSize);
    // Lets clicks pass through to the widget underneath, so the mark does not leave a dead spot on
    // a button.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    // Decoration: the button says who it is.
    setAccessibleName(QString());
    setFocusPolicy(Qt::NoFocus);
}

void ProviderMark::setParts(std::vector<MarkPart> parts) {
    // The sizes are compared first, since std::equal with three iterators would read past the end
    // of a shorter parts_. Paths are not compared: a new set with equal colours is stored without
    // a repaint. The test has to come before the move, which empties parts.
    const bool differs = parts.size() != parts_.size() ||
                         !std::equal(parts.begin(), parts.end(), parts_.begin(),
                                     [](const MarkPart& a, const MarkPart& b) { return a.color == b.color; });
    parts_ = std::move(parts);
    if (differs) {
        update();
    }
}

// Works without a widget of its own, so SocialButton can draw a mark straight into its own
// painter. save() and restore() keep the shift and scale from leaking into what the caller draws
// next.
void ProviderMark::paint(QPainter& painter, const QRectF& square, qreal viewSize,
                         const std::vector<MarkPart>& parts) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.translate(square.topLeft());
    // A mark written on a side of 48 and drawn into a square 24 wide is scaled by 24 / 48 = 0.5.
    // The width alone counts, so the target has to be square.
    const qreal scale = square.width() / viewSize;
    painter.scale(scale, scale);
    painter.setPen(Qt::NoPen);
    for (const MarkPart& part : parts) {
        painter.fillPath(part.path, part.color);
    }
    painter.restore();
}

void ProviderMark::paintEvent(QPaintEvent*) {
    QPainter p(this);
    paint(p, QRectF(rect()), viewSize_, parts_);
}

std::vector<MarkPart> googleMarkParts() {
    const std::vector<QPainterPath>& paths = googlePaths();
    // Paired with the paths by index, so both lists need the same order and there must be a colour
    // for each path: four of each.
    const QRgb colours[] = {ui::brand::kGoogleRed, ui::brand::kGoogleBlue, ui::brand::kGoogleYellow,
                            ui::brand::kGoogleGreen};
    std::vector<MarkPart> parts;
    for (std::size_t i = 0; i < paths.size(); ++i) {
        parts.push_back(MarkPart{QColor::fromRgba(colours[i]), paths[i]});
    }
    return parts;
}

// The single path takes its colour from the caller, which lets the mark follow the button's text.
std::vector<MarkPart> appleMarkParts(const QColor& color) {
    return {MarkPart{color, applePath()}};
}

ProviderMark* makeGoogleMark(QWidget* parent) {
    return new ProviderMark(kGoogleViewSize, googleMarkParts(), parent);
}

ProviderMark* makeAppleMark(const QColor& color, QWidget* parent) {
    return new ProviderMark(kAppleViewSize, appleMarkParts(color), parent);
}

// ---- one button ----

SocialButton::SocialButton(SocialProvider provider, std::function<void()> action, QWidget* parent)
    : ui::Clickable(parent), provider_(provider), action_(std::move(action)) {
    setObjectName(provider == SocialProvider::google ? QStringLiteral("social.google")
                                                     : QStringLiteral("social.apple"));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // Half the height matches the capsule drawn in paintEvent(), so the ring follows its round
    // ends.
    setRingRadius(kHeight / 2.0);
    spinner_ = new ui::AppSpinner(16, this);
    spinner_->hide();
    // action_ keeps the callback apart from onTap, because setAvailable() clears onTap and later
    // has to restore it.
    onTap = action_;
    refresh();
}

void SocialButton::setLabel(const QString& label) {
    label_ = label;
    setAccessibleName(label);
    // The label is part of sizeHint(), so the layout has to measure again.
    updateGeometry();
    update();
}

void SocialButton::setRunning(bool running) {
    if (running_ == running) {
        return;
    }
    running_ = running;
    spinner_->setVisible(running);
    // Placed again on each change, as the label may have changed the content width since the last
    // resize.
    place();
    update();
}

// Unavailable means an empty onTap, so a press has nothing to call; the saved action comes back
// with availability.
void SocialButton::setAvailable(bool available) {
    available_ = available;
    onTap = available ? action_ : nullptr;
    refresh();
    update();
}

QSize SocialButton::sizeHint() const {
    const QFontMetricsF metrics(buttonFont(this));
    // Rounded up so that the label is not cut by a fraction: a text width of 180.2 counts as 181,
    // plus 10 for the gap and 44 for the padding, plus the mark.
    const int content = static_cast<int>(std::ceil(metrics.horizontalAdvance(label_))) + ProviderMark::kSize +
                        kMarkGap + 2 * kButtonPadding;
    return {content, kHeight};
}

void SocialButton::resizeEvent(QResizeEvent* event) {
    ui::Clickable::resizeEvent(event);
    place();
}

// Repeats the row calculation of paintEvent() with the full label. With a width of 300 and a
// content of 200 the row starts at 50; a content too wide for the button starts at the padding of
// 22.
void SocialButton::place() {
    // The spinner takes the mark's place, at the centre of the content row.
    const QFontMetricsF metrics(buttonFont(this));
    const qreal content = ProviderMark::kSize + kMarkGap + metrics.horizontalAdvance(label_);
    const qreal start = std::max<qreal>(kButtonPadding, (width() - content) / 2);
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    const qreal x = rtl ? width() - start - ProviderMark::kSize : start;
    spinner_->setGeometry(QRectF(x + 1, (height() - 16) / 2.0, 16, 16).toRect());
}

void SocialButton::paintEvent(QPaintEvent*) {
    const bool dark = ui::TobrixTokens::of(this).isDark();
    const ui::brand::ButtonBrand& brand = brandOf(provider_, dark);
    // While a sign-in runs, no button is available. The running one keeps full strength with its
    // spinner, and the others fade to half.
    const qreal alpha = available_ || running_ ? 1.0 : 0.5;
    QColor background = QColor::fromRgba(brand.background);
    QColor text = QColor::fromRgba(brand.text);
    background.setAlphaF(alpha);
    text.setAlphaF(alpha);
    // Set during painting, so the spinner follows the theme and the fading together with the text.
    spinner_->setColor(text);

    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF body = QRectF(rect());
    const qreal radius = body.height() / 2;
    QPainterPath capsule;
    capsule.addRoundedRect(body, radius, radius);
    p.fillPath(capsule, background);
    if (brand.hasBorder) {
        QColor border = QColor::fromRgba(brand.border);
        border.setAlphaF(alpha);
        p.setPen(QPen(border, 1));
        QPainterPath inner;
        // A pen of width 1 is centred on its path, so moving the path in by half a unit keeps the
        // whole stroke inside the capsule.
        inner.addRoundedRect(body.adjusted(0.5, 0.5, -0.5, -0.5), radius - 0.5, radius - 0.5);
        p.drawPath(inner);
    }

    const QFont font = buttonFont(this);
    const QFontMetricsF metrics(font);
    // What is left for the label after padding, mark and gap. It can be negative on a very narrow
    // button, hence the clamp to zero before eliding.
    const qreal available = body.width() - 2 * kButtonPadding - ProviderMark::kSize - kMarkGap;
    const QString shown = metrics.elidedText(label_, Qt::ElideRight, std::max<qreal>(0, available));
    const qreal textWidth = metrics.horizontalAdvance(shown);
    const qreal content = ProviderMark::kSize + kMarkGap + textWidth;
    const qreal start = std::max<qreal>(kButtonPadding, (body.width() - content) / 2);
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    const qreal markX = rtl ? body.width() - start - ProviderMark::kSize : start;
    // Right to left, the text ends one gap before the mark, so its start depends on the width of
    // the elided text and not of the full label.
    const qreal textX = rtl ? markX - kMarkGap - textWidth : markX + ProviderMark::kSize + kMarkGap;
    // The spinner stands here while running. The mark's space stays reserved in the sums above, so
    // the label does not jump.
    if (!running_) {
        const QRectF mark(markX, (body.height() - ProviderMark::kSize) / 2, ProviderMark::kSize,
                          ProviderMark::kSize);
        if (provider_ == SocialProvider::google) {
            // A fresh copy per paint, so fading its colours leaves the shared paths alone. The
            // Apple mark below needs no such step, because the text colour already carries the
            // alpha.
            std::vector<MarkPart> parts = googleMarkParts();
            if (alpha < 1.0) {
                for (MarkPart& part : parts) {
                    part.color.setAlphaF(alpha);
                }
            }
            ProviderMark::paint(p, mark, kGoogleViewSize, parts);
        } else {
            ProviderMark::paint(p, mark, kAppleViewSize, appleMarkParts(text));
        }
    }
    p.setFont(font);
    p.setPen(text);
    // AlignAbsolute keeps AlignLeft on the left in a right-to-left layout; textX is already
    // mirrored, and a second mirroring would misplace the text. The extra unit of width leaves
    // room for rounding.
    p.drawText(QRectF(textX, 0, textWidth + 1, body.height()),
               Qt::AlignVCenter | Qt::AlignLeft | Qt::AlignAbsolute, shown);
}

// ---- the buttons ----

SocialButtons::SocialButtons(const QList<SocialProvider>& providers,
                             std::function<void(SocialProvider)> onPressed, QWidget* parent)
    : QWidget(parent) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(kButtonGap);
    for (const SocialProvider provider : providers) {
        // The lambda holds its own copies of the callback and the provider, so it does not depend
        // on the constructor's arguments staying alive.
        auto* button = new SocialButton(
            provider,
            [onPressed, provider] {
                if (onPressed) {
                    onPressed(provider);
                }
            },
            this);
        layout->addWidget(button);
        buttons_.append(button);
    }
}

// Returns null for a provider that was not offered, so callers have to check.
SocialButton* SocialButtons::button(SocialProvider provider) const {
    for (SocialButton* button : buttons_) {
        if (button->provider() == provider) {
            return button;
        }
    }
    return nullptr;
}

void SocialButtons::retranslate(const QString& google, const QString& apple) {
    for (SocialButton* button : std::as_const(buttons_)) {
        button->setLabel(button->provider() == SocialProvider::google ? google : apple);
    }
}

void SocialButtons::setRunning(std::optional<SocialProvider> running) {
    for (SocialButton* button : std::as_const(buttons_)) {
        // An empty optional equals no provider. With Google running, its button gets true and the
        // others false, and all become unavailable; with nothing running, all spinners stop and
        // all actions return.
        button->setRunning(running == button->provider());
        button->setAvailable(!running);
    }
}

// ---- the area ----

SocialAuthArea::SocialAuthArea(SocialServices services, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("social-area"));
    // A text supplied by the caller wins. The default has to be set before services is moved into
    // run_, and it looks up the strings when called, so it follows the language in force then.
    if (!services.browserDoneText) {
        // Handed to the browser: the plain text, without isolation marks.
        services.browserDoneText = [this] {
            return l10n::StringsScope::find(this)
                       ? l10n::StringsScope::of(this).translator().tPlain(QStringLiteral("auth.browserDone"))
                       : QString();
        };
    }
    run_ = new SocialRun(std::move(services), this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    divider_ = new OrDivider(this);
    layout->addWidget(divider_);
    layout->addSpacing(kAreaGap);
    column_ = new QWidget(this);
    auto* columnLayout = new QVBoxLayout(column_);
    columnLayout->setContentsMargins(0, 0, 0, 0);
    columnLayout->setSpacing(0);
    layout->addWidget(column_);

    hint_ = new QWidget(this);
    hint_->setObjectName(QStringLiteral("social-browser-hint"));
    auto* hintLayout = new QVBoxLayout(hint_);
    hintLayout->setContentsMargins(0, kButtonGap, 0, 0);
    hintLayout->setSpacing(4);
    hintText_ = new ui::TextLabel(QString(), ui::TobrixTypeScale::of(this).subhead, hint_);
    hintText_->setColorRole(&ui::TokenColors::textSecondary);
    hintText_->setAlignment(Qt::AlignHCenter);
    hintText_->setWordWrap(true);
    hintText_->setMaxLines(0);
    hintLayout->addWidget(hintText_);
    // Asks the run to stop waiting; the hint itself goes away in apply(), once the state no longer
    // reports waiting.
    cancel_ = new AuthLink([this] { run_->stopWaiting(); }, hint_);
    cancel_->setObjectName(QStringLiteral("social-cancel"));
    hintLayout->addWidget(cancel_, 0, Qt::AlignHCenter);
    layout->addWidget(hint_);
    hint_->hide();
    // Nothing, and no space, until there is a provider to offer.
    hide();

    connect(run_, &SocialRun::changed, this, [this] { apply(); });
    connect(run_, &SocialRun::failed, this, [this](const QString& key) {
        // Without a strings scope the key cannot be translated, so no toast is shown.
        if (!l10n::StringsScope::find(this)) {
            return;
        }
        const l10n::Strings& strings = l10n::StringsScope::of(this);
        ui::Toast::show(this, strings.translator().t(key), ui::ToastKind::error);
    });
    l10n::StringsScope::bind(this, [this](const l10n::Strings&) { retranslate(); });

    const std::shared_ptr<SocialSignIn> social = run_->services().social;
    if (social) {
        // Comes last, when the widgets and connections that showProviders() relies on are in
        // place. An error is swallowed and leaves the area hidden, as does a missing sign-in
        // service: social sign-in is an extra beside the form.
        core::runFor(
            this, social->available(),
            [this](const QList<SocialProvider>& providers) { showProviders(providers); },
            [](const std::exception_ptr&) {}, QStringLiteral("social providers"));
    }
}

void SocialAuthArea::setDividerLabel(const QString& label) {
    divider_->setLabel(label);
}

// Adds buttons and does not replace earlier ones, so it is meant to run once per area, as the
// constructor's lookup does.
void SocialAuthArea::showProviders(const QList<SocialProvider>& providers) {
    providers_ = providers;
    if (providers.isEmpty()) {
        // An empty list is an answer too: listeners are told, while the area stays hidden and
        // takes no space.
        Q_EMIT providersKnown();
        return;
    }
    buttons_ = new SocialButtons(
        providers,
        [this](SocialProvider provider) {
            core::spawn(run_->run(provider), QStringLiteral("social sign-in"));
        },
        column_);
    column_->layout()->addWidget(buttons_);
    // The strings callback may have run before the buttons existed, so they are labelled now.
    // Without a scope, the labels wait for that callback.
    if (l10n::StringsScope::find(this)) {
        retranslate();
    }
    // Gives the new buttons the current run state before the area is shown; the signal follows
    // last, when listeners can find the buttons in place.
    apply();
    show();
    Q_EMIT providersKnown();
}

void SocialAuthArea::retranslate() {
    const l10n::Strings& s = l10n::StringsScope::of(this);
    // There are no buttons until the providers are known, but the hint and the cancel link exist
    // from the start and get their texts anyway.
    if (buttons_) {
        buttons_->retranslate(s.authContinueWithGoogle(), s.authContinueWithApple());
    }
    hintText_->setText(s.authContinueInBrowser());
    hint_->setAccessibleName(s.authContinueInBrowser());
    cancel_->setLabel(s.commonCancel());
}

void SocialAuthArea::apply() {
    const SocialRun::State& state = run_->state();
    // Comes before the early return below, as the running provider can change while the waiting
    // flag does not.
    if (buttons_) {
        buttons_->setRunning(state.running);
    }
    const bool waiting = state.waitingInBrowser;
    // announced_ holds the waiting value last put on show. Repeated changed signals during one
    // wait stop here, so the alert is raised once per wait and not once per signal.
    if (waiting == announced_) {
        return;
    }
    announced_ = waiting;
    hint_->setVisible(waiting);
    if (waiting) {
        // Raised after the hint is made visible, since the text appears without taking the focus
        // and a screen reader would otherwise have no cue.
        QAccessibleEvent alert(hintText_, QAccessible::Alert);
        QAccessible::updateAccessibility(&alert);
    }
}

}  // namespace tobrix::auth
