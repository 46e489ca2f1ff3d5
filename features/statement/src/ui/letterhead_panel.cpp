/*
 * Shows the letterhead settings: a thumbnail, buttons to choose and remove the image, and two
 * margin steppers. Data flows one way: changes of the watched settings or online state, or of the
 * strings, lead to LetterheadPanel::apply(), which pushes everything into the child widgets. User
 * actions go the other way, through the letterhead coroutines or saveMargins() to the repository,
 * and do not touch the shown values themselves. A stepper likewise reports the wanted value and
 * waits for setValues() to show it. For assistive tools each stepper is a single spin box rather
 * than a row of parts.
 */
#include "features/statement/src/ui/letterhead_panel.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QBoxLayout>
#include <QPainter>
#include <QPainterPath>

#include "core/src/util/async.h"
#include "core/src/util/clock.h"
#include "data/src/online/online_monitor.h"
#include "features/offline/public/offline.h"
#include "features/statement/public/pdf_settings_repository.h"
#include "features/statement/public/saved_toast_rhythm.h"
#include "l10n/src/catalog/strings_scope.h"
#include "ui/src/overlays/toast.h"
#include "ui/src/theme/tokens.h"
#include "ui/src/typography/type_scale.h"
#include "ui/src/widgets/buttons.h"
#include "ui/src/widgets/cards.h"
#include "ui/src/widgets/icons.h"
#include "ui/src/widgets/small_components.h"
#include "ui/src/widgets/text_label.h"

namespace tobrix::statement {

namespace {

constexpr int kStepIcon = 20;
constexpr qreal kInertOpacity = 0.4;
constexpr int kPanelGap = 12;
constexpr int kCardPadding = 16;
constexpr int kPanelRowGap = 8;
constexpr int kThumbIcon = 22;
constexpr int kMediumWeight = 500;
constexpr int kSemiBoldWeight = 600;

// The round face of a stepper button.
class StepFace : public QWidget {
  public:
    explicit StepFace(QString icon) : icon_(std::move(icon)) {
        setFixedSize(MarginStepper::kButtonSize, MarginStepper::kButtonSize);
        setAttribute(Qt::WA_TranslucentBackground);
    }
    void setActive(bool active) {
        active_ = active;
        update();
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        const ui::TobrixTokens& tokens = ui::TobrixTokens::of(this);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // Set before anything is drawn, so the disc and the icon fade together.
        p.setOpacity(active_ ? 1.0 : kInertOpacity);
        p.setPen(Qt::NoPen);
        p.setBrush(tokens.surfaceRaised);
        p.drawEllipse(QRectF(rect()));
        const QRectF icon((width() - kStepIcon) / 2.0, (height() - kStepIcon) / 2.0, kStepIcon, kStepIcon);
        ui::paintIcon(p, icon_, icon, tokens.text);
    }

  private:
    QString icon_;
    bool active_ = true;
};

ui::TapTarget* stepButton(const QString& icon, std::function<void()> onTap, QWidget* parent) {
    auto* target = new ui::TapTarget(QString(), new StepFace(icon), std::move(onTap), parent);
    target->setFixedSize(MarginStepper::kButtonSize, MarginStepper::kButtonSize);
    return target;
}

void setStepActive(QWidget* target, bool active) {
    // The cast is unchecked, so this may be called just with widgets made by stepButton, as down_
    // and up_ are.
    auto* button = static_cast<ui::TapTarget*>(target);
    button->setEnabledState(active);
    button->findChild<QWidget*>()->setProperty("active", active);
    for (QObject* child : button->children()) {
        // StepFace has no Q_OBJECT macro, so qobject_cast and findChild cannot tell it from a
        // plain QWidget; dynamic_cast can.
        if (auto* face = dynamic_cast<StepFace*>(child)) {
            face->setActive(active);
        }
    }
    // An inactive button also leaves the Tab order, so keyboard users do not stop on a step that
    // cannot run.
    button->setFocusPolicy(active ? Qt::StrongFocus : Qt::NoFocus);
}

// One element with a value, its texts in millimetres and the two actions while they can run.
class SteppedAccessible : public QAccessibleWidget, public QAccessibleValueInterface {
  public:
    // Both arguments are the same object seen through two base types, as steppedFactory passes
    // them, so control_ is valid for as long as the widget is.
    SteppedAccessible(QWidget* widget, SteppedControl* control)
        : QAccessibleWidget(widget, QAccessible::SpinBox), control_(control) {}

    void* interface_cast(QAccessible::InterfaceType type) override {
        if (type == QAccessible::ValueInterface) {
            // The result travels as void*, so the cast to the value interface has to happen here:
            // it moves the pointer to the second base class. Returning plain this would hand Qt
            // the wrong part of the object.
            return static_cast<QAccessibleValueInterface*>(this);
        }
        return QAccessibleWidget::interface_cast(type);
    }
    QString text(QAccessible::Text t) const override {
        switch (t) {
            case QAccessible::Name:
                return control_->steppedLabel();
            case QAccessible::Value:
                return control_->millimetres(control_->steppedValue());
            default:
                return QAccessibleWidget::text(t);
        }
    }
    // Reporting no children hides the label and the two buttons from assistive tools, which would
    // otherwise read them beside the spin box that already stands for them.
    int childCount() const override { return 0; }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }

    // The list follows the current value: at the upper limit the increase action is missing, at
    // the lower one the decrease action.
    QStringList actionNames() const override {
        QStringList names;
        if (control_->canIncrease()) {
            names << increaseAction();
        }
        if (control_->canDecrease()) {
            names << decreaseAction();
        }
        return names;
    }
    void doAction(const QString& name) override {
        // The limits are tested again because the value may have changed since the names were
        // read; an action that is no longer possible does nothing.
        if (name == increaseAction() && control_->canIncrease()) {
            control_->increase();
        } else if (name == decreaseAction() && control_->canDecrease()) {
            control_->decrease();
        }
    }

    QVariant currentValue() const override { return control_->steppedValue(); }
    void setCurrentValue(const QVariant&) override {}
    QVariant maximumValue() const override { return control_->steppedMax(); }
    QVariant minimumValue() const override { return kMinPdfPad; }
    // Has to agree with the step of 2 used in stepDown() and upValue().
    QVariant minimumStepSize() const override { return 2; }

  private:
    SteppedControl* control_;
};

// Qt offers every object to the installed factories. A null answer means this one is not
// responsible and lets Qt look further, so all widgets but the stepped controls keep their usual
// interface. The second cast is dynamic because it crosses from the widget to a separate base
// class.
QAccessibleInterface* steppedFactory(const QString&, QObject* object) {
    if (auto* widget = qobject_cast<QWidget*>(object)) {
        if (auto* control = dynamic_cast<SteppedControl*>(widget)) {
            return new SteppedAccessible(widget, control);
        }
    }
    return nullptr;
}

}  // namespace

void installSteppedAccessibility() {
    // Every stepper calls this from its constructor; the static initialiser runs once, so the
    // factory is registered a single time.
    static const bool installed = [] {
        QAccessible::installFactory(steppedFactory);
        return true;
    }();
    (void)installed;
}

QString MarginStepper::millimetres(int value) const {
    // Without a strings scope above the widget there is no translated unit, so the bare number is
    // given, 12 as "12".
    return l10n::StringsScope::find(this) != nullptr ? l10n::StringsScope::of(this).settingsPdfMm(value)
                                                     : QString::number(value);
}

MarginStepper::MarginStepper(std::function<void(int)> onChanged, QWidget* parent)
    : QWidget(parent), onChanged_(std::move(onChanged)) {
    // Done first, so the factory is in place before anyone can ask for this stepper's interface.
    installSteppedAccessibility();
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    labelText_ =
        new ui::TextLabel(QString(), ui::TobrixTypeScale::of(this).body.withWeight(kMediumWeight), this);
    row->addWidget(labelText_, 1);
    down_ = stepButton(
        QStringLiteral("remove"), [this] { stepDown(); }, this);
    row->addWidget(down_);
    ui::TextStyle valueStyle = ui::TobrixTypeScale::of(this).body.withWeight(kSemiBoldWeight);
    // Digits of equal width, together with the fixed label width below, keep the buttons and the
    // number from shifting as the value changes.
    valueStyle.tabularFigures = true;
    valueText_ = new ui::TextLabel(QString(), valueStyle, this);
    // Keeps the number and its unit in the same order when the interface runs right to left.
    valueText_->setTextDirection(Qt::LeftToRight);
    valueText_->setAlignment(Qt::AlignCenter);
    valueText_->setFixedWidth(kValueWidth);
    row->addWidget(valueText_);
    up_ = stepButton(
        QStringLiteral("add"), [this] { stepUp(); }, this);
    row->addWidget(up_);
    l10n::StringsScope::bind(this, [this](const l10n::Strings&) { apply(); });
}

void MarginStepper::setValues(const QString& label, int value, int max, bool enabled) {
    // Compared before value_ is overwritten; afterwards the two would be equal every time and no
    // change would be announced.
    const bool changed = value != value_;
    label_ = label;
    value_ = value;
    max_ = max;
    enabled_ = enabled;
    apply();
    if (changed) {
        // Sent after apply(), so a screen reader that asks back on this event finds the new texts
        // already in place.
        QAccessibleValueChangeEvent event(this, value_);
        QAccessible::updateAccessibility(&event);
    }
}

int MarginStepper::upValue() const {
    // The step is limited twice, by the general bounds and by this stepper's own max_: at 9 with a
    // max_ of 10, the 11 is brought back to 10. The inner std::max keeps the upper bound from
    // falling below the lower one, for which std::clamp is undefined.
    return std::clamp(clampPdfPad(value_ + 2), kMinPdfPad, std::max(kMinPdfPad, max_));
}

void MarginStepper::stepDown() {
    if (canDown() && onChanged_) {
        // Reports the wanted value and leaves value_ alone. Until the owner answers with
        // setValues(), a second tap starts from the same value and asks for the same result.
        onChanged_(clampPdfPad(value_ - 2));
    }
}

void MarginStepper::stepUp() {
    if (canUp() && onChanged_) {
        // Uses the same function as the button's accessible name in apply(), so the announced
        // value is the one that is sent.
        onChanged_(upValue());
    }
}

void MarginStepper::apply() {
    labelText_->setText(label_);
    // The label becomes part of the object names, which tells the buttons of the two steppers in
    // one panel apart.
    down_->setObjectName(QStringLiteral("margin-down-") + label_);
    up_->setObjectName(QStringLiteral("margin-up-") + label_);
    setStepActive(down_, canDown());
    setStepActive(up_, canUp());
    // The label and the button states are set by now; what follows needs translated strings and
    // waits for a later apply() under a scope.
    if (l10n::StringsScope::find(this) == nullptr) {
        return;
    }
    const l10n::Strings s = l10n::StringsScope::of(this);
    valueText_->setText(s.settingsPdfMm(value_));
    setAccessibleName(label_);
    setAccessibleDescription(s.settingsPdfMm(value_));
    // Each button is named after the value a tap would lead to, not the present one, so a listener
    // knows the outcome beforehand.
    down_->setAccessibleName(label_ + QStringLiteral(": ") + s.settingsPdfMm(stepPdfPad(value_, -1)));
    up_->setAccessibleName(label_ + QStringLiteral(": ") + s.settingsPdfMm(upValue()));
}

LetterheadThumb::LetterheadThumb(QWidget* parent) : QWidget(parent) {
    setFixedSize(kWidth, kHeight);
    setAccessibleName(QString());
}

void LetterheadThumb::setImage(const std::optional<LetterheadImage>& image) {
    // The panel calls this on every refresh, including online and busy changes. Leaving early for
    // an equal image avoids decoding and scaling it again.
    if (image == image_) {
        return;
    }
    image_ = image;
    // Cleared before the new attempt, so an earlier unreadable image does not leave its error icon
    // behind.
    broken_ = false;
    if (!image_) {
        picture_ = QImage();
    } else {
        QImage decoded;
        if (decoded.loadFromData(image_->bytes())) {
            // Scaled once here rather than on each paint. Twice the widget's size leaves enough
            // pixels for a screen with a ratio of 2, and expanding makes the picture cover the box
            // in both directions.
            picture_ = decoded.scaled(QSize(kWidth, kHeight) * 2, Qt::KeepAspectRatioByExpanding,
                                      Qt::SmoothTransformation);
        } else {
            picture_ = QImage();
            // Data that cannot be decoded leaves the picture empty and makes paintEvent show the
            // error icon instead of the neutral one.
            broken_ = true;
        }
    }
    update();
}

void LetterheadThumb::paintEvent(QPaintEvent*) {
    const ui::TobrixTokens& tokens = ui::TobrixTokens::of(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    // Half a pixel inwards puts the one-pixel outline on pixel centres, so it stays sharp and
    // inside the widget.
    const QRectF frame = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath clip;
    clip.addRoundedRect(frame, kRadius, kRadius);
    p.fillPath(clip, tokens.surfaceRaised);
    if (!picture_.isNull()) {
        p.save();
        p.setClipPath(clip);
        // The picture covers the whole frame and is centred, with the excess cut by the clip: in a
        // frame of 40 by 50 a square picture is drawn 50 by 50 and loses 5 on the left and on the
        // right.
        const QSizeF shown = QSizeF(picture_.size()).scaled(frame.size(), Qt::KeepAspectRatioByExpanding);
        const QRectF target(frame.center().x() - shown.width() / 2, frame.center().y() - shown.height() / 2,
                            shown.width(), shown.height());
        p.drawImage(target, picture_);
        p.restore();
    } else {
        const QRectF icon(frame.center().x() - kThumbIcon / 2.0, frame.center().y() - kThumbIcon / 2.0,
                          kThumbIcon, kThumbIcon);
        ui::paintIcon(p, broken_ ? QStringLiteral("error_outline") : QStringLiteral("description"), icon,
                      tokens.textTertiary);
    }
    // Drawn last and after restore(), so the picture does not cover the outline and the clip does
    // not cut off its outer half.
    p.setPen(QPen(tokens.hairline, 1));
    p.setBrush(Qt::NoBrush);
    p.drawPath(clip);
}

LetterheadPanelInputs LetterheadPanelInputs::from(platform::ProviderContainer& container) {
    LetterheadPanelInputs inputs;
    inputs.services = LetterheadServices::from(container);
    auto notifier = container.read(pdfSettingsProvider);
    // This form of shared_ptr points at the settings inside the notifier but shares ownership of
    // the notifier itself. As long as the inputs exist, the watched value cannot be destroyed
    // under them.
    inputs.settings = std::shared_ptr<const platform::Watched<PdfSettings>>(notifier, &notifier->settings());
    auto online = container.read(offline::isOnlineProvider);
    inputs.online = std::shared_ptr<const platform::Watched<bool>>(online, &online->value());
    return inputs;
}

LetterheadPanel::LetterheadPanel(LetterheadPanelInputs inputs, std::function<void()> onChanged,
                                 QWidget* parent)
    : QWidget(parent), inputs_(std::move(inputs)), onChanged_(std::move(onChanged)) {
    setObjectName(QStringLiteral("letterhead-panel"));
    auto* content = new QWidget();
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(kPanelGap);

    auto* head = new QHBoxLayout();
    head->setSpacing(kPanelGap);
    thumb_ = new LetterheadThumb(content);
    head->addWidget(thumb_, 0, Qt::AlignTop);
    auto* textBox = new QWidget(content);
    auto* texts = new QVBoxLayout(textBox);
    texts->setContentsMargins(0, 0, 0, 0);
    texts->setSpacing(2);
    title_ =
        new ui::TextLabel(QString(), ui::TobrixTypeScale::of(this).body.withWeight(kSemiBoldWeight), textBox);
    hint_ = new ui::TextLabel(QString(), ui::TobrixTypeScale::of(this).footnote, textBox);
    hint_->setColorRole(&ui::TokenColors::textSecondary);
    hint_->setWordWrap(true);
    hint_->setMaxLines(0);
    texts->addWidget(title_);
    texts->addWidget(hint_);
    head->addWidget(textBox, 1, Qt::AlignTop);
    column->addLayout(head);

    auto* buttons = new QHBoxLayout();
    buttons->setSpacing(kPanelRowGap);
    // Created without text or handler; apply() supplies both, depending on the settings and the
    // online state.
    choose_ = new ui::AppButton(QString(), nullptr,
                                {.variant = ui::AppButtonVariant::secondary, .size = ui::AppButtonSize::sm},
                                content);
    choose_->setObjectName(QStringLiteral("letterhead-choose"));
    remove_ = new ui::AppButton(QString(), nullptr,
                                {.variant = ui::AppButtonVariant::dangerSoft,
                                 .size = ui::AppButtonSize::sm,
                                 .icon = QStringLiteral("delete")},
                                content);
    remove_->setObjectName(QStringLiteral("letterhead-remove"));
    buttons->addWidget(choose_);
    buttons->addWidget(remove_);
    buttons->addStretch();
    column->addLayout(buttons);

    formatHint_ = new ui::TextLabel(QString(), ui::TobrixTypeScale::of(this).footnote, content);
    formatHint_->setColorRole(&ui::TokenColors::textSecondary);
    formatHint_->setWordWrap(true);
    formatHint_->setMaxLines(0);
    column->addWidget(formatHint_);
    offline_ = new ui::TextLabel(QString(), ui::TobrixTypeScale::of(this).footnote, content);
    offline_->setColorRole(&ui::TokenColors::textSecondary);
    offline_->setObjectName(QStringLiteral("letterhead-offline"));
    column->addWidget(offline_);

    // A save covers both margins, so each stepper passes its new value along with the other
    // margin, read from the settings at the moment of the tap and not when the panel was built.
    top_ = new MarginStepper([this](int value) { saveMargins(value, inputs_.settings->value().padBottom); },
                             content);
    bottom_ = new MarginStepper([this](int value) { saveMargins(inputs_.settings->value().padTop, value); },
                                content);
    column->addWidget(top_);
    column->addWidget(bottom_);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(new ui::AppCard(
        content, {.padding = QMargins(kCardPadding, kCardPadding, kCardPadding, kCardPadding)}, this));

    // Both watchers ignore the value they are given, because apply() reads the settings and the
    // online state afresh.
    subscriptions_.push_back(inputs_.settings->changes(this, [this](const PdfSettings&) { apply(); }));
    subscriptions_.push_back(inputs_.online->changes(this, [this](const bool&) { apply(); }));
    l10n::StringsScope::bind(this, [this](const l10n::Strings&) { apply(); });
    // Fills the widgets for the first time without waiting for one of the watched values to
    // change.
    apply();
}

LetterheadPanel::~LetterheadPanel() {
    // The rhythm is made on first use, so there may be none. Its callbacks hold a plain this, so
    // it is disposed of while the panel still exists.
    if (rhythm_) {
        rhythm_->dispose();
    }
}

// Created at the first margin change and then kept, so that successive saves go through one
// object. Injected timers are used when the inputs carry them.
SavedToastRhythm& LetterheadPanel::rhythm() {
    if (!rhythm_) {
        auto onSaved = [this] {
            ui::Toast::show(this, l10n::StringsScope::of(this).settingsSaved(), ui::ToastKind::success);
            if (onChanged_) {
                onChanged_();
            }
        };
        auto onError = [this](std::exception_ptr error) {
            ui::Toast::show(this, letterheadErrorText(*l10n::StringsScope::translatorOf(this), error),
                            ui::ToastKind::error);
        };
        rhythm_ = inputs_.timers != nullptr
                      ? std::make_unique<SavedToastRhythm>(onSaved, onError, *inputs_.timers)
                      : std::make_unique<SavedToastRhythm>(onSaved, onError);
    }
    return *rhythm_;
}

void LetterheadPanel::saveMargins(int top, int bottom) {
    // setLetterheadMargins reports no failure itself, so its task goes to the rhythm, whose two
    // callbacks show the toasts.
    rhythm().savedAfter(setLetterheadMargins(inputs_.services.repository, top, bottom));
}

void LetterheadPanel::choose() {
    // Repeats the condition under which apply() attaches the handler, so a call that arrives after
    // the state has changed starts nothing.
    if (busy_ || !inputs_.online->value()) {
        return;
    }
    // The coroutine may finish after the panel is gone, so the callbacks hold a QPointer; a plain
    // this could dangle.
    auto setBusy = [panel = QPointer<LetterheadPanel>(this)](bool busy) {
        if (panel) {
            panel->busy_ = busy;
            panel->apply();
        }
    };
    auto onSaved = [panel = QPointer<LetterheadPanel>(this)] {
        if (panel) {
            ui::Toast::show(panel, l10n::StringsScope::of(panel).settingsSaved(), ui::ToastKind::success);
        }
    };
    core::runFor(
        this, chooseLetterhead(inputs_.services, this, setBusy, onSaved),
        [this](bool applied) {
            // A cancelled dialog and a failed file both give false, so the owner is told just
            // about a letterhead that was really stored.
            if (applied && onChanged_) {
                onChanged_();
            }
        },
        QStringLiteral("letterhead choose"));
}

void LetterheadPanel::remove() {
    if (busy_ || !inputs_.online->value()) {
        return;
    }
    auto setBusy = [panel = QPointer<LetterheadPanel>(this)](bool busy) {
        if (panel) {
            panel->busy_ = busy;
            panel->apply();
        }
    };
    // removeLetterhead shows its own success or error toast, so unlike in choose() no callback for
    // the saved message is passed.
    core::runFor(
        this, removeLetterhead(inputs_.services, this, setBusy),
        [this] {
            if (onChanged_) {
                onChanged_();
            }
        },
        QStringLiteral("letterhead remove"));
}

// The one place where state reaches the child widgets. It reads everything anew and can be called
// at any time and repeatedly, which is why each callback can simply call it.
void LetterheadPanel::apply() {
    const PdfSettings& settings = inputs_.settings->value();
    const bool online = inputs_.online->value();
    const bool hasBackground = settings.background.has_value();
    thumb_->setImage(settings.background);
    remove_->setVisible(hasBackground);
    offline_->setVisible(!online);
    const bool canAct = online && !busy_;
    // While offline or busy the button has no handler at all, and the next apply() after the
    // change puts it back.
    choose_->setOnPressed(canAct ? std::function<void()>([this] { choose(); }) : nullptr);
    choose_->setLoading(busy_);
    remove_->setOnPressed(canAct ? std::function<void()>([this] { remove(); }) : nullptr);
    // Pictures, visibility and handlers are up to date at this point. The texts, and with them the
    // stepper values, need a strings scope and are left for a later call.
    if (l10n::StringsScope::find(this) == nullptr) {
        return;
    }
    const l10n::Strings s = l10n::StringsScope::of(this);
    title_->setText(s.settingsPdfBackground());
    hint_->setText(s.settingsPdfBackgroundHint());
    choose_->setLabel(hasBackground ? s.commonChange() : s.commonChoose());
    remove_->setLabel(s.commonRemove());
    formatHint_->setText(s.settingsPdfFormatHint());
    offline_->setText(s.commonNeedsInternet());
    // The steppers depend on being online but not on busy_, so the margins can still be changed
    // while a letterhead is being applied or removed.
    top_->setValues(s.settingsPdfMarginTop(), settings.padTop, kMaxPdfPad, online);
    bottom_->setValues(s.settingsPdfMarginBottom(), settings.padBottom, kMaxPdfPad, online);
}

}  // namespace tobrix::statement
