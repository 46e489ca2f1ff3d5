/*
 * Builds the setup wizard's page and redraws it from the flow's state. A tap or key calls the
 * flow, the flow emits changed, and the screen then either rebuilds the current step with its
 * footer or just refreshes the busy look. The inputs supply the services behind the flow, the
 * locale functions and the optional currency sheets; a sheet that is not supplied has no row.
 * Widgets of a step are thrown away on each rebuild, so what must survive, such as the typed name,
 * lives in the flow's state.
 */
#include "features/setup/public/setup_screen.h"

#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QScrollArea>
#include <QUrl>
#include <QVBoxLayout>

#include "api/src/session_source.h"
#include "core/src/format/currency.h"
#include "features/auth/public/account_steps.h"
#include "features/auth/public/session_source.h"
#include "l10n/src/catalog/strings_scope.h"
#include "l10n/src/catalog/translator.h"
#include "l10n/src/generated/strings.h"
#include "l10n/src/l10n_providers.h"
#include "l10n/src/locale/l10n_controller.h"
#include "platform/desktop/system_locale.h"
#include "ui/src/forms/form_controller.h"
#include "ui/src/forms/text_field.h"
#include "ui/src/glass/surface_painters.h"
#include "ui/src/nav/list_detail.h"
#include "ui/src/overlays/toast.h"
#include "ui/src/theme/motion.h"
#include "ui/src/theme/tokens.h"
#include "ui/src/typography/type_scale.h"
#include "ui/src/widgets/buttons.h"
#include "ui/src/widgets/cards.h"
#include "ui/src/widgets/icons.h"
#include "ui/src/widgets/overlay_scroll_bar.h"
#include "ui/src/widgets/text_label.h"

namespace tobrix::setup {
namespace {

constexpr int kTopRowHeight = 48;
constexpr int kDotGap = 8;
constexpr int kDotSize = 8;
constexpr int kCurrentDotWidth = 22;
constexpr int kPadding = 20;
constexpr int kSectionGap = 16;
constexpr int kHeadingGap = 6;
constexpr int kDiscSize = 36;
constexpr int kMarkSize = 22;
constexpr int kNameMaxLength = 80;
constexpr int kCardInset = 6;

// A step change and a dot's change take this long.
int changeMs() {
    return ui::TobrixMotion::duration(ui::durations::kHover);
}

// The currency's symbol on a round disc, tinted when selected.
class SymbolDisc : public QWidget {
  public:
    SymbolDisc(QString symbol, bool highlighted, QWidget* parent)
        : QWidget(parent), symbol_(std::move(symbol)), highlighted_(highlighted) {
        setFixedSize(kDiscSize, kDiscSize);
        // Clicks pass through to the row underneath, so a tap on the disc selects the currency
        // too.
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        const ui::TobrixTokens& t = ui::TobrixTokens::of(this);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(highlighted_ ? t.accentSoft : t.surfaceRaised);
        p.drawEllipse(QRectF(rect()));
        QFont font = ui::TobrixTypeScale::of(this).subhead.withWeight(700).font();
        const QFontMetricsF metrics(font);
        // Leaves 28 of the disc's 36 pixels for the symbol. A wider one is drawn once at two
        // thirds of the size, for example 12 pixels instead of 18, but not below 9; it is not
        // measured again afterwards.
        if (metrics.horizontalAdvance(symbol_) > width() - 8) {
            font.setPixelSize(std::max(9, font.pixelSize() * 2 / 3));
        }
        p.setFont(font);
        p.setPen(highlighted_ ? t.accentStrong : t.text);
        p.drawText(rect(), Qt::AlignCenter, symbol_);
    }

  private:
    QString symbol_;
    bool highlighted_;
};

// The selection mark of a currency row: a filled check circle, or an empty ring.
class ChoiceMark : public QWidget {
  public:
    ChoiceMark(bool checked, QWidget* parent) : QWidget(parent), checked_(checked) {
        setFixedSize(kMarkSize, kMarkSize);
        setAttribute(Qt::WA_TransparentForMouseEvents);
        // The checked mark is a child icon and the unchecked one is painted below, so paintEvent
        // has nothing to draw when checked. The state is fixed at construction; a new selection
        // comes with a newly built row.
        if (checked_) {
            auto* icon = new ui::IconGlyph(QStringLiteral("check_circle"), kMarkSize,
                                           &ui::TokenColors::accentStrong, this);
            icon->setGeometry(rect());
        }
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        if (checked_) {
            return;
        }
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(ui::TobrixTokens::of(this).borderStrong, 2));
        // The inset of 3 turns the 22 pixel square into a 16 pixel circle and keeps the 2 pixel
        // pen, half of which falls outside the circle, from being cut off at the edge.
        p.drawEllipse(QRectF(rect()).adjusted(3, 3, -3, -3));
    }

  private:
    bool checked_;
};

// A card holding rows one under the other.
ui::AppCard* rowsCard(const QList<QWidget*>& rows, QWidget* parent) {
    // The rows arrive without a parent. Adding them to this layout makes the column their owner,
    // so callers must not delete them or put them in a second card.
    auto* column = new QWidget;
    auto* layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    for (QWidget* row : rows) {
        layout->addWidget(row);
    }
    return new ui::AppCard(
        column, ui::AppCard::Options{.padding = QMargins(kCardInset, kCardInset, kCardInset, kCardInset)},
        parent);
}

QWidget* heading(const QString& title, const QString& hint, QWidget* parent) {
    const ui::TobrixTypeScale& scale = ui::TobrixTypeScale::of(parent);
    auto* box = new QWidget(parent);
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(kHeadingGap);
    auto* titleLabel = new ui::TextLabel(title, scale.title1, box);
    titleLabel->setObjectName(QStringLiteral("setup-title"));
    titleLabel->setWordWrap(true);
    titleLabel->setMaxLines(0);
    titleLabel->setAccessibleName(title);
    titleLabel->setHeading(true);
    auto* hintLabel = new ui::TextLabel(hint, scale.callout, box);
    hintLabel->setColorRole(&ui::TokenColors::textSecondary);
    hintLabel->setWordWrap(true);
    hintLabel->setMaxLines(0);
    hintLabel->setAccessibleName(hint);
    layout->addWidget(titleLabel);
    layout->addWidget(hintLabel);
    return box;
}

ui::IconGlyph* accentIcon(const QString& name, QWidget* parent) {
    return new ui::IconGlyph(name, 24, &ui::TokenColors::accentStrong, parent);
}

// The flow belongs to the screen and can be gone by the time the sheet saves, hence the QPointer
// checked here. The arguments are taken by value so that the coroutine holds its own copies. The
// answer is true even when the flow has gone and nothing was kept.
QCoro::Task<bool> keepExtras(QPointer<SetupFlow> flow, QStringList codes) {
    if (flow) {
        flow->setSavedCurrencies(codes);
    }
    co_return true;
}

}  // namespace

// ---- dots ----

SetupDots::SetupDots(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("setup-dots"));
    setFocusPolicy(Qt::NoFocus);
    // The starting values are those of the first step at rest: its dot wide and lit, the others
    // small and muted.
    for (int i = 0; i < kSetupStepCount; ++i) {
        widths_.push_back(std::make_unique<ui::AnimatedValue>(this, i == 0 ? kCurrentDotWidth : kDotSize));
        lit_.push_back(std::make_unique<ui::AnimatedValue>(this, i == 0 ? 1 : 0));
    }
}

QSize SetupDots::sizeHint() const {
    // The width of the dots at rest: 22 for the current one plus 3 times 16 for the others with
    // their gaps, 70 by 8 pixels.
    return {kCurrentDotWidth + (kSetupStepCount - 1) * (kDotSize + kDotGap), kDotSize};
}

void SetupDots::setStep(int index, const QString& spokenLabel) {
    setAccessibleName(spokenLabel);
    // The same step again, for instance after a language change, needs the new spoken label but
    // must not restart the animations.
    if (index == step_) {
        update();
        return;
    }
    step_ = index;
    for (int i = 0; i < kSetupStepCount; ++i) {
        // Width marks the current step alone, while light also covers the steps already passed.
        // For index 2 the widths go to 8, 8, 22, 8 and the lights to 1, 1, 1, 0.
        widths_[static_cast<std::size_t>(i)]->animateTo(i == index ? kCurrentDotWidth : kDotSize, changeMs());
        lit_[static_cast<std::size_t>(i)]->animateTo(i <= index ? 1 : 0, changeMs());
    }
    update();
}

void SetupDots::paintEvent(QPaintEvent*) {
    const ui::TobrixTokens& t = ui::TobrixTokens::of(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    // The total is measured from the animated widths on each paint, so the row stays centred while
    // one dot shrinks and another grows. At rest it is 24 for the gaps plus 46 for the dots.
    qreal total = (kSetupStepCount - 1) * kDotGap;
    for (const auto& w : widths_) {
        total += w->value();
    }
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    qreal x = (width() - total) / 2;
    const qreal y = (height() - kDotSize) / 2.0;
    for (int i = 0; i < kSetupStepCount; ++i) {
        // Dots run in reading order: the first step at the start edge.
        const int index = rtl ? kSetupStepCount - 1 - i : i;
        const qreal w = widths_[static_cast<std::size_t>(index)]->value();
        const qreal lit = lit_[static_cast<std::size_t>(index)]->value();
        const QColor muted = t.surfaceStrong;
        const QColor accent = t.accent;
        // Blends each channel from the muted colour at 0 to the accent at 1, so a half-lit dot has
        // the colour midway between them. Alpha is not carried over; the result is opaque.
        const QColor colour = QColor::fromRgbF(muted.redF() + (accent.redF() - muted.redF()) * lit,
                                               muted.greenF() + (accent.greenF() - muted.greenF()) * lit,
                                               muted.blueF() + (accent.blueF() - muted.blueF()) * lit);
        QPainterPath dot;
        dot.addRoundedRect(QRectF(x, y, w, kDotSize), kDotSize / 2.0, kDotSize / 2.0);
        p.fillPath(dot, colour);
        x += w + kDotGap;
    }
}

// ---- inputs ----

SetupScreenInputs SetupScreenInputs::from(platform::ProviderContainer& container) {
    // Shared by the three lambdas below, so the actions live as long as some copy of those
    // functions does.
    auto actions = std::make_shared<SetupActions>(SetupBackend::from(container));
    const std::shared_ptr<api::SessionSource> session = auth::sessionSourceOf(container);
    // Kept as a plain pointer in peekInvite, so the container must outlive the returned inputs.
    // The same goes for the localisation controller used by the locale functions.
    platform::ProviderContainer* owner = &container;
    l10n::L10nController* localisation = container.read(l10n::l10nProvider).get();
    const platform::DeviceRegion* region = container.read(platform::deviceRegionProvider).get();
    // The leave function and the two currency sheets are not filled in here. The caller has to add
    // them; without the sheets the currency step leaves out the rows that open them.
    SetupScreenInputs inputs;
    inputs.flow.saveCurrencies = [actions](QStringList codes) { return actions->saveCurrencies(codes); };
    inputs.flow.saveName = [actions](QString name) { return actions->saveName(name); };
    inputs.flow.finish = [actions] { return actions->finish(); };
    // Asks the session at each call instead of storing the name, so a name changed during the
    // wizard is seen.
    inputs.flow.userName = [session]() -> std::optional<QString> {
        const api::SessionState state = session->current();
        return state.user ? state.user->name() : std::nullopt;
    };
    inputs.flow.peekInvite = [owner] { return auth::parkedInvite(*owner); };
    inputs.flow.inviteLocation = [](QString token) {
        // Encoding keeps the token one path segment: a token such as a/b becomes a%2Fb and adds no
        // extra level to the path.
        return QStringLiteral("/invite/") + QString::fromLatin1(QUrl::toPercentEncoding(token));
    };
    // The region is read once, here. The suggestions therefore stay the same for as long as the
    // wizard is open.
    inputs.region = (*region)();
    inputs.offeredLocales = [localisation] { return localisation->offeredLocales(); };
    inputs.currentLocale = [localisation] { return localisation->code(); };
    inputs.setLocale = [localisation](QString code) { return localisation->setLocale(code); };
    return inputs;
}

// ---- the screen ----

SetupScreen::SetupScreen(SetupScreenInputs inputs, SetupStep initialStep, QWidget* parent)
    : QWidget(parent), inputs_(std::move(inputs)), fade_(this, 1) {
    setObjectName(QStringLiteral("screen.setup"));
    SetupFlow::Services flowServices = inputs_.flow;
    // A leave function already set among the flow's services wins; the screen's own is the
    // fallback.
    if (!flowServices.leave) {
        flowServices.leave = inputs_.leave;
    }
    flow_ = new SetupFlow(std::move(flowServices), initialStep, inputs_.region, this);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* background = new ui::AmbientBackground(this);
    outer->addWidget(background);
    auto* backgroundLayout = new QVBoxLayout(background);
    backgroundLayout->setContentsMargins(0, 0, 0, 0);

    auto* column = new QWidget;
    auto* columnLayout = new QVBoxLayout(column);
    columnLayout->setContentsMargins(kPadding, 0, kPadding, kPadding);
    columnLayout->setSpacing(0);
    backgroundLayout->addWidget(new ui::ContentWidth(column, kMaxWidth, background));

    // Top row: back at the start edge, the dots in the middle.
    auto* top = new QWidget(column);
    top->setFixedHeight(kTopRowHeight);
    auto* topLayout = new QHBoxLayout(top);
    topLayout->setContentsMargins(0, 0, 0, 0);
    back_ = new ui::AppButton(
        QString(), [this] { flow_->back(); },
        ui::AppButton::Options{.variant = ui::AppButtonVariant::ghost, .size = ui::AppButtonSize::sm}, top);
    back_->setObjectName(QStringLiteral("setup-back"));
    // The hidden back button keeps its space in the row. Otherwise the dots would shift sideways
    // when it disappears on the first step or while a write runs.
    QSizePolicy keep = back_->sizePolicy();
    keep.setRetainSizeWhenHidden(true);
    back_->setSizePolicy(keep);
    dots_ = new SetupDots(top);
    topLayout->addWidget(back_, 0, Qt::AlignVCenter);
    topLayout->addStretch(1);
    topLayout->addWidget(dots_, 0, Qt::AlignVCenter);
    topLayout->addStretch(1);
    auto* balance = new QWidget(top);
    balance->setFixedWidth(back_->sizeHint().width());
    topLayout->addWidget(balance);
    columnLayout->addWidget(top);

    auto* scroll = new QScrollArea(column);
    // Not a tab stop of its own: the controls inside are.
    scroll->setFocusPolicy(Qt::NoFocus);
    scroll->setObjectName(QStringLiteral("setup-body"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    ui::OverlayScrollBar::attach(scroll);
    scroll->viewport()->setAutoFillBackground(false);
    body_ = new QWidget;
    body_->setAutoFillBackground(false);
    bodyLayout_ = new QVBoxLayout(body_);
    bodyLayout_->setContentsMargins(0, kSectionGap, 0, kSectionGap);
    // The stretch stays last in the body and takes the spare height. Render inserts each step at
    // index 0, above it, which keeps short steps at the top.
    bodyLayout_->addStretch(1);
    scroll->setWidget(body_);
    // The page's background shows through the scrolling body.
    scroll->setAutoFillBackground(false);
    body_->setAutoFillBackground(false);
    columnLayout->addWidget(scroll, 1);

    footer_ = new QWidget(column);
    footerLayout_ = new QVBoxLayout(footer_);
    footerLayout_->setContentsMargins(0, kSectionGap / 2, 0, 0);
    footerLayout_->setSpacing(kSectionGap / 2);
    columnLayout->addWidget(footer_);

    // Runs on each frame of the fade. The cast gives null when the current step was built without
    // a fade, and the frame is then ignored. Once the fade has ended the effect is removed, which
    // also deletes it, so the step is painted directly again.
    fade_.onFrame([this] {
        if (content_) {
            if (auto* effect = qobject_cast<QGraphicsOpacityEffect*>(content_->graphicsEffect())) {
                effect->setOpacity(fade_.value());
                if (!fade_.isRunning()) {
                    content_->setGraphicsEffect(nullptr);
                }
            }
        }
    });

    connect(flow_, &SetupFlow::changed, this, [this] {
        // The currency step shows the choices themselves, so each change there needs new rows. On
        // the other steps a change within the step must not rebuild: typing a name changes the
        // state as well, and a rebuild would replace the field under the user's cursor.
        if (shownStep_ != flow_->state().step || flow_->state().step == SetupStep::currency) {
            render();
        } else {
            applyBusy();
        }
    });
    connect(flow_, &SetupFlow::failed, this, [this](const QString& key) {
        // The flow reports a message key, which is translated here, in the language shown at the
        // moment of the error.
        ui::Toast::show(this, l10n::StringsScope::of(this).translator().t(key), ui::ToastKind::error);
    });
    // Every text, and the language step's check mark, follow the language.
    l10n::StringsScope::bind(this, [this](const l10n::Strings& s) {
        back_->setLabel(s.commonBack());
        render();
    });
}

void SetupScreen::keyPressEvent(QKeyEvent* event) {
    // The system's back: allowed on the first step only, elsewhere a step back.
    if (event->key() == Qt::Key_Escape ||
        (event->key() == Qt::Key_Left && event->modifiers() & Qt::AltModifier)) {
        if (flow_->stepIndex() >= 1) {
            flow_->back();
            event->accept();
            return;
        }
    }
    // On the first step the key is not handled here. The base class ignores it, so it goes on to
    // the parent widget.
    QWidget::keyPressEvent(event);
}

// Replaces the step's content and the footer with new widgets made from the flow's state. Runs on
// a step change, on a change within the currency step and when the language changes. The order
// matters: the footer and the step set the pointers that applyBusy and the focus code at the end
// rely on.
void SetupScreen::render() {
    const l10n::Strings s = l10n::StringsScope::of(this);
    const SetupFlow::State& state = flow_->state();
    // Must be worked out before shownStep_ is overwritten. On the first drawing there is no
    // earlier step, so the page appears without a fade and takes no focus.
    const bool stepChanged = shownStep_.has_value() && shownStep_ != state.step;
    shownStep_ = state.step;
    dots_->setStep(flow_->stepIndex(), s.setupStepOf(flow_->stepIndex() + 1, kSetupStepCount));

    // Rendering can start inside a tap on one of the old rows, as when choosing a currency, so the
    // old step is deleted later and not under its own handler. Hiding it takes it out of the
    // layout until then. The name field goes with it, so its pointer is cleared.
    if (content_) {
        content_->hide();
        content_->deleteLater();
        name_ = nullptr;
    }
    switch (state.step) {
        case SetupStep::language:
            content_ = languageStep(body_);
            break;
        case SetupStep::currency:
            content_ = currencyStep(body_);
            break;
        case SetupStep::profile:
            content_ = profileStep(body_);
            break;
        case SetupStep::start:
            content_ = startStep(body_);
            break;
    }
    content_->setObjectName(QStringLiteral("setup-step-") + stepName(state.step));
    bodyLayout_->insertWidget(0, content_);
    // The fade runs for a real step change and not for a redraw in place, which would make the
    // page blink at each chosen currency. With a duration of zero no effect is installed at all.
    if (stepChanged && changeMs() > 0) {
        auto* effect = new QGraphicsOpacityEffect(content_);
        effect->setOpacity(0);
        content_->setGraphicsEffect(effect);
        fade_.jumpTo(0);
        fade_.animateTo(1, changeMs());
    }
    renderFooter();
    applyBusy();
    // The field takes the focus when the user arrives at the profile step. A redraw for a new
    // language leaves the focus alone.
    if (name_ && stepChanged) {
        name_->editor()->setFocus(Qt::OtherFocusReason);
    }
}

void SetupScreen::renderFooter() {
    const l10n::Strings s = l10n::StringsScope::of(this);
    // takeAt hands over the layout item but not its widget, so both have to be released. The
    // widget goes later because its own click may have led here.
    while (QLayoutItem* item = footerLayout_->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            w->hide();
            w->deleteLater();
        }
        delete item;
    }
    // Cleared before the new buttons are made, so applyBusy can test which of them the current
    // step has.
    continue_ = nullptr;
    skip_ = nullptr;
    later_ = nullptr;
    // The start step has no continue button: its rows are the choices, and the footer offers the
    // way out without one.
    if (flow_->state().step == SetupStep::start) {
        later_ = new ui::AppButton(
            s.setupLater(), [this] { core::spawn(flow_->start(SetupStart::later)); },
            ui::AppButton::Options{
                .variant = ui::AppButtonVariant::ghost, .size = ui::AppButtonSize::lg, .expand = true},
            footer_);
        later_->setObjectName(QStringLiteral("setup-later"));
        footerLayout_->addWidget(later_);
        return;
    }
    continue_ = new ui::SubmitButton(
        s.setupContinue(), [this] { core::spawn(flow_->continueStep()); }, {}, footer_);
    continue_->setObjectName(QStringLiteral("setup-continue"));
    footerLayout_->addWidget(continue_);
    if (flow_->state().step == SetupStep::profile) {
        skip_ = new ui::AppButton(
            s.setupSkip(), [this] { flow_->skip(); },
            ui::AppButton::Options{
                .variant = ui::AppButtonVariant::ghost, .size = ui::AppButtonSize::lg, .expand = true},
            footer_);
        skip_->setObjectName(QStringLiteral("setup-skip"));
        footerLayout_->addWidget(skip_);
    }
}

// Brings the buttons and the name field in line with the busy flag without rebuilding them. Called
// after each render and for changes that need no new widgets, so each pointer may be null,
// depending on the step.
void SetupScreen::applyBusy() {
    const bool busy = flow_->state().busy;
    // Hidden on the first step and also while a write runs, when canGoBack is false.
    back_->setVisible(flow_->canGoBack());
    if (continue_) {
        continue_->setLoading(busy);
    }
    if (later_) {
        later_->setLoading(busy);
    }
    if (skip_) {
        // Skip shows no loading state. While busy its handler is replaced by an empty function,
        // and the real one is put back afterwards.
        skip_->setOnPressed(busy ? std::function<void()>()
                                 : std::function<void()>([this] { flow_->skip(); }));
    }
    if (name_) {
        name_->setEnabledState(!busy);
    }
}

QWidget* SetupScreen::languageStep(QWidget* parent) {
    const l10n::Strings s = l10n::StringsScope::of(this);
    auto* step = new QWidget(parent);
    auto* layout = new QVBoxLayout(step);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(kSectionGap);
    layout->addWidget(heading(s.setupLanguageTitle(), s.setupLanguageHint(), step));
    // Without a source of locales the step has an empty card, and without a current one no row is
    // marked.
    QList<l10n::LocaleMeta> locales =
        inputs_.offeredLocales ? inputs_.offeredLocales() : QList<l10n::LocaleMeta>();
    const QString current = inputs_.currentLocale ? inputs_.currentLocale() : QString();
    QList<QWidget*> rows;
    for (qsizetype i = 0; i < locales.size(); ++i) {
        const l10n::LocaleMeta& locale = locales[i];
        const bool selected = locale.code == current;
        // The tap handler outlives the local list, so it captures its own copy of the code.
        const QString code = locale.code;
        auto* row = new ui::ListRow(
            ui::ListRow::Options{
                .title = locale.label,
                .trailing = selected ? accentIcon(QStringLiteral("check"), nullptr) : nullptr,
                .onTap =
                    [this, code] {
                        // Nothing is redrawn here. The check mark moves when the language change
                        // reaches the binding made in the constructor, which renders the step
                        // again.
                        if (inputs_.setLocale) {
                            core::spawn(inputs_.setLocale(code), QStringLiteral("setup language"));
                        }
                    },
                .divider = i + 1 < locales.size(),
                .selected = selected,
            },
            nullptr);
        row->setObjectName(QStringLiteral("setup-language-") + code);
        row->setChecked(selected);
        rows.append(row);
    }
    layout->addWidget(rowsCard(rows, step));
    return step;
}

// Lists the flow's currency rows as a radio group, then the optional ways to pick others. The
// selection is fixed into each row as it is built; a tap goes to the flow, whose changed signal
// rebuilds the whole step.
QWidget* SetupScreen::currencyStep(QWidget* parent) {
    const l10n::Strings s = l10n::StringsScope::of(this);
    const SetupFlow::State& state = flow_->state();
    auto* step = new QWidget(parent);
    auto* layout = new QVBoxLayout(step);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(kSectionGap);
    layout->addWidget(heading(s.setupCurrencyTitle(), s.setupCurrencyHint(), step));

    QList<QWidget*> rows;
    const QStringList codes = flow_->currencyRows();
    // Decides both the extra row at the end and the divider under the last currency. With three
    // codes and the extra row all three have a divider; without it the third has none.
    const bool more = static_cast<bool>(inputs_.showMainCurrencySheet);
    for (qsizetype i = 0; i < codes.size(); ++i) {
        const QString code = codes[i];
        const core::Currency* known = core::findCurrency(code);
        // A code missing from the currency table still gets a row, with the code standing in for
        // both symbol and name.
        const QString symbol = known ? known->symbol : code;
        const QString name = known ? known->name : code;
        const bool selected = code == state.main;
        auto* row = new ui::ListRow(
            ui::ListRow::Options{
                .title = code,
                .leading = new SymbolDisc(symbol, selected, nullptr),
                .subtitle = name,
                .trailing = new ChoiceMark(selected, nullptr),
                .onTap = [this, code] { flow_->chooseMain(code); },
                .divider = i + 1 < codes.size() || more,
                .semanticsLabel = code + QLatin1Char(' ') + name,
            },
            nullptr);
        row->setObjectName(QStringLiteral("setup-currency-") + code);
        row->setAccessibleRole(QAccessible::RadioButton);
        row->setChecked(selected);
        rows.append(row);
    }
    if (more) {
        auto* row =
            new ui::ListRow(ui::ListRow::Options{.title = s.setupCurrencyMore(),
                                                 .leading = accentIcon(QStringLiteral("add"), nullptr),
                                                 .onTap = [this] { openMainSheet(); },
                                                 .showChevron = true},
                            nullptr);
        row->setObjectName(QStringLiteral("setup-more-currencies"));
        rows.append(row);
    }
    layout->addWidget(rowsCard(rows, step));

    // The extras have a card of their own, apart from the choice of the main currency. Its
    // subtitle lists the chosen codes, such as EUR, USD, or says that the choice is optional.
    if (inputs_.showCurrencySheet) {
        auto* also = new ui::ListRow(
            ui::ListRow::Options{.title = s.setupCurrencyAlsoUse(),
                                 .subtitle = state.extras.isEmpty() ? s.commonOptional()
                                                                    : state.extras.join(QStringLiteral(", ")),
                                 .onTap = [this] { openCurrencySheet(); },
                                 .showChevron = true},
            nullptr);
        also->setObjectName(QStringLiteral("setup-also-use"));
        layout->addWidget(rowsCard({also}, step));
    }
    return step;
}

QWidget* SetupScreen::profileStep(QWidget* parent) {
    const l10n::Strings s = l10n::StringsScope::of(this);
    auto* step = new QWidget(parent);
    auto* layout = new QVBoxLayout(step);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(kSectionGap);
    layout->addWidget(heading(s.setupProfileTitle(), s.setupProfileHint(), step));
    // Stored in the member because render focuses the field and applyBusy disables it. Each change
    // of text goes to the flow, and submitting the field does the same as the continue button.
    name_ = new ui::AppTextField(
        ui::AppTextField::Options{
            .kind = ui::FieldKind::text,
            .label = s.commonName(),
            .hint = s.commonName(),
            .maxLength = kNameMaxLength,
            .textCapitalization = ui::TextCapitalization::words,
            .semanticLabel = s.commonName(),
            .onChanged = [this](const QString& text) { flow_->setName(text); },
            .onSubmitted = [this](const QString&) { core::spawn(flow_->continueStep()); }},
        step);
    name_->setObjectName(QStringLiteral("setup-name"));
    // Restores what was typed before, so going back and forth or changing the language does not
    // lose it.
    name_->setText(flow_->state().nameText);
    layout->addWidget(name_);
    return step;
}

QWidget* SetupScreen::startStep(QWidget* parent) {
    const l10n::Strings s = l10n::StringsScope::of(this);
    auto* step = new QWidget(parent);
    auto* layout = new QVBoxLayout(step);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(kSectionGap);
    layout->addWidget(heading(s.setupStartTitle(), s.setupStartHint(), step));
    struct Choice {
        SetupStart start;
        QString label;
        const char* icon;
        const char* key;
    };
    const Choice choices[] = {
        {SetupStart::friend_, s.friendsAddFriend(), "person_add", "setup-start-friend"},
        {SetupStart::group, s.groupsNewGroup(), "group_add", "setup-start-group"},
        {SetupStart::join, s.inviteJoinWithCode(), "key", "setup-start-join"},
    };
    for (const Choice& choice : choices) {
        // Copied out for the tap handler, since the array of choices is gone once this method
        // returns.
        const SetupStart start = choice.start;
        auto* row = new ui::ListRow(
            ui::ListRow::Options{.title = choice.label,
                                 .leading = accentIcon(QString::fromLatin1(choice.icon), nullptr),
                                 .onTap = [this, start] { core::spawn(flow_->start(start)); },
                                 .showChevron = true},
            nullptr);
        row->setObjectName(QString::fromLatin1(choice.key));
        layout->addWidget(rowsCard({row}, step));
    }
    return step;
}

// Lets the user pick a main currency from outside the suggestions. The code goes through the same
// chooseMain as a tap on a row, so the redrawn step then lists it first.
void SetupScreen::openMainSheet() {
    if (!inputs_.showMainCurrencySheet) {
        return;
    }
    const QPointer<SetupFlow> flow(flow_);
    core::runFor(this, inputs_.showMainCurrencySheet(this, flow_->state().main),
                 [flow](const std::optional<QString>& code) {
                     // No code means that nothing was picked, and the main currency stays as it
                     // was. The flow is checked because the answer arrives later.
                     if (code && flow) {
                         flow->chooseMain(*code);
                     }
                 });
}

void SetupScreen::openCurrencySheet() {
    if (!inputs_.showCurrencySheet) {
        return;
    }
    const QPointer<SetupFlow> flow(flow_);
    // The sheet starts from one list with the main currency first: main USD with the extras EUR
    // and IQD gives USD, EUR, IQD. The saved list comes back through keepExtras in the same form,
    // and the flow takes the main currency out again.
    const QStringList start = savedCurrencies(flow_->state().main, flow_->state().extras);
    core::spawn(inputs_.showCurrencySheet(
                    this, [flow](QStringList codes) { return keepExtras(flow, codes); }, start),
                QStringLiteral("setup currencies"));
}

}  // namespace tobrix::setup
