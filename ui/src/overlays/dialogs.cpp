/*
 * Asks the user a yes/no question in a centred card, or for a single value in a sheet, and hands
 * the answer back through the result of the layer that showed it. In the question, the two
 * buttons, Enter and a back request all end in answer(), which finishes the layer with a bool. In
 * the prompt, the save button and the field's own submit share one state object and both end in
 * submitPrompt(), which either shows an error or closes the sheet with the text. The show
 * functions await those results and read them back by exact type, so the type stored on closing
 * and the type read must stay the same.
 */
#include "ui/src/overlays/dialogs.h"

#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QVBoxLayout>
#include <algorithm>
#include <memory>

#include "ui/src/bidi/user_text.h"
#include "ui/src/forms/text_field.h"
#include "ui/src/glass/surface_painters.h"
#include "ui/src/input/clickable.h"
#include "ui/src/l10n/ui_texts.h"
#include "ui/src/overlays/adaptive_sheet.h"
#include "ui/src/theme/haptics.h"
#include "ui/src/theme/platform_appearance.h"
#include "ui/src/theme/tokens.h"
#include "ui/src/typography/type_scale.h"
#include "ui/src/widgets/buttons.h"

namespace tobrix::ui {

namespace {

constexpr int kCardWidth = 320;
// Used for both the card's outline and the shadow the layer paints under it, so the two curves
// stay aligned.
constexpr qreal kCardRadius = 14;

// Only the rounded shape is painted, so the four corners stay transparent and show the layer's
// shadow behind them.
class AlertCard : public QWidget {
  public:
    explicit AlertCard(QWidget* parent) : QWidget(parent) {
        setObjectName(QStringLiteral("confirmDialog"));
        setAttribute(Qt::WA_TranslucentBackground);
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        const TobrixTokens& t = TobrixTokens::of(this);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setBrush(t.surface);
        p.setPen(QPen(PlatformAppearance::instance().highContrast() ? t.borderStrong : t.hairline, 1));
        // Insetting by half the 1 px pen keeps the whole stroke inside the widget: at a width of
        // 320 the path runs from 0.5 to 319.5 and the line covers 0 to 320 without being cut off.
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), kCardRadius, kCardRadius);
    }
};

class Hairline : public QWidget {
  public:
    Hairline(Qt::Orientation o, QWidget* parent) : QWidget(parent) {
        if (o == Qt::Horizontal) {
            setFixedHeight(1);
        } else {
            setFixedWidth(1);
        }
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter(this).fillRect(rect(), TobrixTokens::of(this).hairline);
    }
};

// One action of the question: a text button across half the card.
class AlertAction : public Clickable {
  public:
    AlertAction(const QString& label, bool emphasised, bool destructive, std::function<void()> onTap,
                QWidget* parent)
        : Clickable(parent), label_(label), emphasised_(emphasised), destructive_(destructive) {
        setMinimumHeight(48);
        setRingRadius(0);
        setAccessibleName(label);
        // The parameter hides the member of the same name, so this-> is needed to store the
        // handler in the base class.
        this->onTap = std::move(onTap);
        onHover = [this](bool h) {
            hovered_ = h;
            update();
        };
        onTapDown = [this](QPoint) {
            pressed_ = true;
            update();
        };
        onTapUp = [this](QPoint) {
            pressed_ = false;
            update();
        };
        // Clears the pressed fill when a press ends without a tap; otherwise the button would stay
        // lit.
        onTapCancel = [this] {
            pressed_ = false;
            update();
        };
        refresh();
    }
    QString label() const { return label_; }
    QSize sizeHint() const override { return {120, 48}; }

  protected:
    void paintEvent(QPaintEvent*) override {
        const TobrixTokens& t = TobrixTokens::of(this);
        QPainter p(this);
        if (pressed_ || hovered_) {
            p.fillRect(rect(), t.surfaceRaised);
        }
        const TobrixTypeScale& scale = TobrixTypeScale::of(this);
        p.setFont(scale.body.withSize(16).withWeight(emphasised_ ? 600 : 400).font());
        p.setPen(destructive_ ? t.danger : t.accentStrong);
        p.drawText(rect().adjusted(8, 0, -8, 0), Qt::AlignCenter | Qt::TextSingleLine, label_);
    }

  private:
    QString label_;
    bool emphasised_;
    bool destructive_;
    bool hovered_ = false;
    bool pressed_ = false;
};

// Applies one step of the card's fade. Below 1 a single opacity effect is created once and then
// reused, with values under 0 held at 0; at 1 or more it is removed, so a settled card is painted
// directly. For example, 0.4 sets opacity 0.4, and 1 drops the effect.
void fadeCard(QWidget* card, double t) {
    if (t < 1) {
        auto* fade = qobject_cast<QGraphicsOpacityEffect*>(card->graphicsEffect());
        if (fade == nullptr) {
            fade = new QGraphicsOpacityEffect(card);
            card->setGraphicsEffect(fade);
        }
        fade->setOpacity(std::max(0.0, t));
    } else if (card->graphicsEffect() != nullptr) {
        // Qt deletes the effect when it is replaced, which is why a later fade looks it up again
        // and makes a new one.
        card->setGraphicsEffect(nullptr);
    }
}

}  // namespace

ConfirmDialog::ConfirmDialog(QWidget* context, const ConfirmOptions& options)
    : ModalLayer(context), options_(options) {
    setObjectName(QStringLiteral("confirmDialogLayer"));
    // The default goes into the dialog's own copy of the options, and must be there before the
    // cancel button is built from it.
    if (options_.cancelLabel.isEmpty()) {
        options_.cancelLabel = uiText(context, QStringLiteral("common.cancel"));
    }
    card_ = new AlertCard(this);
    auto* column = new QVBoxLayout(card_);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* texts = new QVBoxLayout;
    texts->setContentsMargins(20, 20, 20, 16);
    texts->setSpacing(6);
    const TobrixTypeScale& scale = TobrixTypeScale::of(context);
    auto* title = new UserText(options_.title, scale.headline.withSize(17).withWeight(600), card_);
    title->setObjectName(QStringLiteral("confirmTitle"));
    title->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
    title->setMaxLines(0);
    title->setWordWrap(true);
    texts->addWidget(title);
    if (!options_.message.isEmpty()) {
        auto* message = new UserText(options_.message, scale.footnote.withSize(14), card_);
        message->setObjectName(QStringLiteral("confirmMessage"));
        message->setColorRole(&TokenColors::textSecondary);
        message->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
        message->setMaxLines(0);
        message->setWordWrap(true);
        texts->addWidget(message);
    }
    column->addLayout(texts);
    column->addWidget(new Hairline(Qt::Horizontal, card_));
    auto* actions = new QHBoxLayout;
    actions->setSpacing(0);
    // Cancel is the emphasised button whatever the options say, while only confirm can take the
    // danger colour. Both have stretch 1 in the row, so they share the width left beside the 1 px
    // divider.
    cancel_ = new AlertAction(
        options_.cancelLabel, true, false, [this] { answer(false); }, card_);
    cancel_->setObjectName(QStringLiteral("confirmCancel"));
    confirm_ = new AlertAction(
        options_.confirmLabel, false, options_.destructive, [this] { answer(true); }, card_);
    confirm_->setObjectName(QStringLiteral("confirmAccept"));
    actions->addWidget(cancel_, 1);
    actions->addWidget(new Hairline(Qt::Vertical, card_));
    actions->addWidget(confirm_, 1);
    column->addLayout(actions);
    setAccessibleName(options_.title);
    setAccessibleDescription(options_.message);
}

// The single exit for every answer. Once the layer is closing, further calls are ignored, so a tap
// followed by Enter during the fade-out neither changes the first answer nor plays the haptic
// twice.
void ConfirmDialog::answer(bool confirmed) {
    if (isClosing()) {
        return;
    }
    if (confirmed && options_.destructive && context() != nullptr) {
        HapticsScope::play(context());
    }
    finish(confirmed);
}

void ConfirmDialog::backRequested() {
    answer(false);
}

QRect ConfirmDialog::surfaceRect() const {
    return card_->geometry();
}

// The width is settled first because the wrapped texts make the height depend on it. At least 24
// px stay free on each side: a window 340 wide gives a card of 292 at x = 24, and one 800 wide
// gives 320 at x = 240.
void ConfirmDialog::place() {
    if (card_ == nullptr) {
        return;
    }
    const int w = std::min(kCardWidth, width() - 48);
    const int h = card_->layout()->totalHeightForWidth(w);
    card_->setGeometry((width() - w) / 2, (height() - h) / 2, w, h);
}

// The opacity effect covers only the card, so the layer is repainted too, letting its shadow
// follow the same progress.
void ConfirmDialog::transitionChanged() {
    fadeCard(card_, progress());
    update();
}

void ConfirmDialog::paintEvent(QPaintEvent* event) {
    ModalLayer::paintEvent(event);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setOpacity(std::clamp(progress(), 0.0, 1.0));
    paintOuterShadow(p, QRectF(card_->geometry()), kCardRadius,
                     {BoxShadow{.color = QColor(0, 0, 0, 51), .offset = QPointF(0, 12), .blur = 32}});
}

void ConfirmDialog::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        // Accepted even for a repeat, so a held key stops here and is not passed on as unhandled.
        event->accept();
        // A held key (from the field or button that opened the question) repeats: never an answer.
        if (!event->isAutoRepeat()) {
            answer(true);
        }
        return;
    }
    ModalLayer::keyPressEvent(event);
}

ConfirmDialog* openConfirmDialog(QWidget* context, const ConfirmOptions& options) {
    auto* dialog = new ConfirmDialog(context, options);
    dialog->open();
    return dialog;
}

QCoro::Task<bool> showConfirmDialog(QWidget* context, ConfirmOptions options) {
    const OverlayResult result = openConfirmDialog(context, options)->result();
    const std::optional<std::any> value = co_await result;
    // A cancel arrives as a stored false and a close without a value as none; both become false.
    co_return detail::overlayValue<bool>(value).value_or(false);
}

namespace {

// Links the footer button to the field, which separate builders create. The pointer is weak, so
// the handlers that hold this state neither own the field nor form a cycle with it.
struct PromptState {
    QPointer<AppTextField> field;
};

void submitPrompt(const std::shared_ptr<PromptState>& state) {
    AppTextField* field = state->field;
    if (field == nullptr) {
        return;
    }
    // Surrounding white space is dropped before the check, so "  12 " closes the sheet with "12",
    // while three spaces count as empty and only set the error.
    const QString text = field->text().trimmed();
    if (text.isEmpty()) {
        field->setError(uiText(field, QStringLiteral("common.required")));
        return;
    }
    AdaptiveSheetScope::closeWith(field, std::optional<std::any>(text));
}

}  // namespace

AdaptiveSheet* openPromptSheet(QWidget* context, const PromptOptions& options) {
    auto state = std::make_shared<PromptState>();
    SheetOptions sheet;
    sheet.title = options.title;
    sheet.footer = [state](QWidget* parent) -> QWidget* {
        return new AppButton(
            uiText(parent, QStringLiteral("common.save")), [state] { submitPrompt(state); },
            {.variant = AppButtonVariant::primary, .size = AppButtonSize::lg, .expand = true}, parent);
    };
    const SheetBuilder body = [state, options](QWidget* parent) -> QWidget* {
        AppTextField::Options o;
        // The kind only selects the field's input type; the result is text in both cases, and a
        // decimal is not parsed here.
        o.kind = options.kind == PromptKind::decimal ? FieldKind::amount : FieldKind::text;
        o.label = options.label;
        o.maxLines = 1;
        o.maxLength = options.maxLength;
        o.onSubmitted = [state](const QString&) { submitPrompt(state); };
        auto* field = new AppTextField(o, parent);
        field->setObjectName(QStringLiteral("promptField"));
        // Set before the change handler is installed, so filling in the initial value does not run
        // it.
        field->setText(options.initialValue);
        // Typing clears a shown error.
        field->setOnChanged([state](const QString&) {
            if (state->field && state->field->isInvalid()) {
                state->field->setError(std::nullopt);
            }
        });
        state->field = field;
        return field;
    };
    AdaptiveSheet* opened = openAdaptiveSheet(context, body, sheet);
    // The field exists only once the body builder has run, hence the check before moving the focus
    // into it.
    if (state->field) {
        state->field->editor()->setFocus(Qt::PopupFocusReason);
    }
    return opened;
}

QCoro::Task<std::optional<QString>> showPromptSheet(QWidget* context, PromptOptions options) {
    const OverlayResult result = openPromptSheet(context, options)->result();
    const std::optional<std::any> value = co_await result;
    co_return detail::overlayValue<QString>(value);
}

}  // namespace tobrix::ui
