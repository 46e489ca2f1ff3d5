/*
 * Builds the sheet that creates a wallet: a body of fields, a footer with the create button, and
 * the function that opens both. One NewWalletForm holds the entered values and is the state that
 * body and footer share. The fields and options write into it, its changed signal runs apply in
 * both halves, and the body's apply copies the form back into its widgets. Neither apply does
 * anything until the form and the strings are there. A press on the button gathers the outbox, the
 * online state and the user's currencies and hands them to createWallet along with a callback that
 * closes the sheet.
 */
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QVBoxLayout>

#include "api/src/session_source.h"
#include "core/src/format/currency.h"
#include "core/src/util/async.h"
#include "features/expense/public/text_controller.h"
#include "features/settle/public/party_flow.h"
#include "features/wallet/src/ui/wallet_sheet_views.h"
#include "l10n/src/catalog/strings_scope.h"
#include "platform/providers/watched.h"
#include "ui/src/forms/amount_field.h"
#include "ui/src/forms/form_controller.h"
#include "ui/src/forms/text_field.h"
#include "ui/src/overlays/adaptive_sheet.h"
#include "ui/src/overlays/toast.h"
#include "ui/src/pickers/chips.h"
#include "ui/src/theme/motion.h"
#include "ui/src/theme/tokens.h"
#include "ui/src/typography/type_scale.h"
#include "ui/src/widgets/icons.h"
#include "ui/src/widgets/text_label.h"

namespace tobrix::wallet {

namespace {

constexpr int kNewWalletSpacing = 14;
constexpr int kKindGap = 10;
constexpr int kKindPadding = 12;
constexpr qreal kKindRadius = 12;
constexpr int kKindMinHeight = 48;
constexpr int kKindInnerGap = 6;
constexpr int kKindIcon = 22;
constexpr int kKindTitleSize = 15;
constexpr int kKindHintSize = 13;
constexpr int kKindBold = 700;
constexpr qreal kKindTint = 0.10;
// Border width of the chosen option; paintEvent blends down to 1.0 for the other one.
constexpr qreal kKindSelectedBorder = 1.5;
// The rename prompt in wallet_detail_controller.cpp has its own limit of 60, so change both
// together.
constexpr int kNameLength = 60;

// Building the layout on the widget installs it there, so the widget owns it and later code can
// reach it through layout(), as the two slots do.
QVBoxLayout* walletColumn(QWidget* widget, int spacing) {
    auto* layout = new QVBoxLayout(widget);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    return layout;
}

// Linear blend of all four channels, alpha included: t = 0 gives from, t = 1 gives to, and alpha
// 1.0 to 0.10 at t = 0.5 gives 0.55. Keep t within 0 to 1, since fromRgbF expects channels in that
// range.
QColor mix(const QColor& from, const QColor& to, qreal t) {
    return QColor::fromRgbF(
        from.redF() + (to.redF() - from.redF()) * t, from.greenF() + (to.greenF() - from.greenF()) * t,
        from.blueF() + (to.blueF() - from.blueF()) * t, from.alphaF() + (to.alphaF() - from.alphaF()) * t);
}

// Turns the overlay's result into a task that ends when the sheet closes. The result itself is
// dropped, since callers only wait.
QCoro::Task<> newWalletClosed(ui::OverlayResult result) {
    co_await result;
}

}  // namespace

// -------------------------------------------------------------------------------------------------
// Kind option

KindOption::KindOption(const QString& icon, std::function<void()> onSelect, QWidget* parent)
    : ui::Clickable(parent), selection_(this, 0) {
    setMinimumHeight(kKindMinHeight);
    setAccessibleRole(QAccessible::RadioButton);
    setChecked(false);
    onTap = std::move(onSelect);
    refresh();
    setRingRadius(kKindRadius);

    auto* content = new QWidget(this);
    // The icon and labels lie over the option, so they let the mouse through and the tap reaches
    // the Clickable below.
    content->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto* column = walletColumn(content, kKindInnerGap);
    column->setContentsMargins(kKindPadding, kKindPadding, kKindPadding, kKindPadding);
    icon_ = new ui::IconGlyph(icon, kKindIcon, &ui::TokenColors::textTertiary, content);
    icon_->setFixedSize(kKindIcon, kKindIcon);
    const ui::TobrixTypeScale& scale = ui::TobrixTypeScale::of(this);
    title_ = new ui::TextLabel(QString(), scale.body.withSize(kKindTitleSize).withWeight(kKindBold), content);
    title_->setWordWrap(true);
    title_->setMaxLines(0);
    hint_ = new ui::TextLabel(QString(), scale.footnote.withSize(kKindHintSize), content);
    hint_->setColorRole(&ui::TokenColors::textSecondary);
    hint_->setWordWrap(true);
    hint_->setMaxLines(0);
    column->addWidget(icon_, 0, Qt::AlignLeading);
    column->addWidget(title_);
    column->addWidget(hint_);
    column->addStretch(1);
    setContent(content);
    // Each animation frame only asks for a repaint; paintEvent then reads the current value from
    // selection_.
    selection_.onFrame([this] { update(); });
}

void KindOption::setTexts(const QString& title, const QString& hint) {
    title_->setText(title);
    hint_->setText(hint);
    setAccessibleName(title);
    setAccessibleDescription(hint);
}

// The body's apply calls this every time it runs, so repeated calls with the same value are normal
// and must not start the animation again. The target is compared as well as the flag, so a flag
// that already matches cannot leave the animation heading for the other end.
void KindOption::setSelected(bool selected) {
    if (selected_ == selected && selection_.target() == (selected ? 1.0 : 0.0)) {
        return;
    }
    selected_ = selected;
    setChecked(selected);
    selection_.animateTo(selected ? 1.0 : 0.0, ui::TobrixMotion::duration(kSelectionMs));
    icon_->setColorRole(selected ? &ui::TokenColors::accent : &ui::TokenColors::textTertiary);
    update();
}

void KindOption::paintEvent(QPaintEvent*) {
    const ui::TobrixTokens& tokens = ui::TobrixTokens::of(this);
    // Runs from 0 for unselected to 1 for selected, and drives border width, fill and border
    // colour together so they change in step.
    const qreal t = selection_.value();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal border = kKindSelectedBorder * t + 1.0 * (1 - t);
    // A stroke is centred on its path, so the box is inset by half the border to keep the outer
    // half inside the widget. Halfway through the animation the border is 1.5 * 0.5 + 1.0 * 0.5 =
    // 1.25 and the inset 0.625.
    const QRectF box = QRectF(rect()).adjusted(border / 2, border / 2, -border / 2, -border / 2);
    QPainterPath path;
    path.addRoundedRect(box, kKindRadius, kKindRadius);
    painter.fillPath(path, mix(tokens.surface, ui::withAlphaF(tokens.accent, kKindTint), t));
    painter.setPen(QPen(mix(tokens.hairline, tokens.accent, t), border));
    painter.drawPath(path);
}

// -------------------------------------------------------------------------------------------------
// Body

NewWalletBody::NewWalletBody(NewWalletForm* form, const api::SessionSource* session, QWidget* parent)
    : QWidget(parent), form_(form) {
    setObjectName(QStringLiteral("new-wallet-body"));
    QVBoxLayout* layout = walletColumn(this, kNewWalletSpacing);

    ui::AppTextField::Options nameOptions;
    nameOptions.maxLength = kNameLength;
    nameOptions.nextOnEnter = true;
    nameOptions.textCapitalization = ui::TextCapitalization::sentences;
    nameOptions.onChanged = [this](const QString& text) {
        // apply writes form text back into the field, which may report it as a change. Comparing
        // first ends that round trip here.
        if (form_ && form_->name().text() != text) {
            form_->name().setText(text);
        }
    };
    name_ = new ui::AppTextField(nameOptions, this);
    name_->setObjectName(QStringLiteral("wallet-name"));
    layout->addWidget(name_);

    // An empty holder that keeps the picker's place in the column, so setUserCurrencies can
    // replace the picker without moving the fields around it.
    currencySlot_ = new QWidget(this);
    walletColumn(currencySlot_, 0);
    layout->addWidget(currencySlot_);

    auto* kinds = new QWidget(this);
    auto* row = new QHBoxLayout(kinds);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(kKindGap);
    // A tap only changes the form. The selected look comes back through changed and apply, which
    // sets both options from the same flag, so exactly one is shown as chosen.
    personal_ = new KindOption(
        QStringLiteral("payments"),
        [this] {
            if (form_) {
                form_->setSavings(false);
            }
        },
        kinds);
    personal_->setObjectName(QStringLiteral("wallet-kind-personal"));
    savings_ = new KindOption(
        QStringLiteral("savings"),
        [this] {
            if (form_) {
                form_->setSavings(true);
            }
        },
        kinds);
    savings_->setObjectName(QStringLiteral("wallet-kind-savings"));
    row->addWidget(personal_, 1);
    row->addWidget(savings_, 1);
    kindField_ = new ui::AppField(kinds, nullptr, this);
    layout->addWidget(kindField_);

    amountSlot_ = new QWidget(this);
    walletColumn(amountSlot_, 0);
    layout->addWidget(amountSlot_);

    connect(form, &NewWalletForm::changed, this, &NewWalletBody::apply);
    l10n::StringsScope::bind(this, [this](const l10n::Strings& s) {
        strings_.emplace(s);
        // The amount label is given to the field at construction, so new strings need a new field.
        // Clearing the kind makes rebuildAmount build one even though the kind is the same.
        amountKind_.reset();
        apply();
    });
    if (session) {
        session_ = session->sessionValue(this, [this](const api::SessionState& state) {
            setUserCurrencies(state.user ? state.user->currencies() : QString());
        });
    } else {
        // Without a session the picker must still be built, so the currencies are parsed from a
        // null string.
        setUserCurrencies(QString());
    }
}

// The form has no parent, so the body passes it on for disposal. The footer uses the same form and
// for that reason tests form_ before each use.
NewWalletBody::~NewWalletBody() {
    settle::disposeAfterSheet(form_);
}

// Replaces the currency picker when the user's list changes, because the list is given to it at
// construction. The test on currencies_ lets the first call through even when the new list equals
// the initial one.
void NewWalletBody::setUserCurrencies(const QString& currencies) {
    const QStringList next = core::parseCurrencies(currencies);
    if (next == userCurrencies_ && currencies_) {
        return;
    }
    userCurrencies_ = next;
    if (currencies_) {
        // deleteLater waits for the event loop, so the old picker is hidden at once and does not
        // show beside the new one.
        currencies_->hide();
        currencies_->deleteLater();
    }
    const QString shown = form_ ? form_->shownCurrency(userCurrencies_) : userCurrencies_.value(0);
    currencies_ = new ui::CurrencyPicker(
        userCurrencies_, shown,
        [this](const QString& code) {
            if (form_) {
                form_->setCurrency(code);
            }
        },
        currencySlot_);
    currencies_->setObjectName(QStringLiteral("wallet-currencies"));
    currencySlot_->layout()->addWidget(currencies_);
    // The form may show another currency for the new list, and the amount field has to follow it.
    apply();
}

// The amount field is made anew when the kind changes; its text lives in the form, so it stays.
void NewWalletBody::rebuildAmount() {
    if (!form_ || !strings_) {
        return;
    }
    // An empty amountKind_ equals neither true nor false, so the first call, and the one after a
    // language change, always go on to build the field.
    if (amountKind_ == form_->savings() && amount_) {
        return;
    }
    amountKind_ = form_->savings();
    if (amount_) {
        amount_->hide();
        amount_->deleteLater();
    }
    ui::AmountField::Options options;
    options.currency = form_->shownCurrency(userCurrencies_);
    options.label = newWalletAmountLabel(*strings_, form_->savings());
    options.onChanged = [this](const QString& text) {
        if (form_ && form_->amount().text() != text) {
            form_->amount().setText(text);
        }
    };
    amount_ = new ui::AmountField(options, amountSlot_);
    amount_->setObjectName(QStringLiteral("wallet-amount-") +
                           (form_->savings() ? QStringLiteral("true") : QStringLiteral("false")));
    // Carries the typed amount over from the form, so switching between personal and savings does
    // not lose it.
    amount_->setText(form_->amount().text());
    amountSlot_->layout()->addWidget(amount_);
}

// Brings the widgets in line with the form. It can run before the picker exists, which is why
// currencies_ is tested. The amount field needs no test, since rebuildAmount leaves one in place
// once the form and strings are there.
void NewWalletBody::apply() {
    if (!form_ || !strings_) {
        return;
    }
    name_->setLabel(strings_->walletWalletName());
    name_->setHint(strings_->walletNamePlaceholder());
    // Text is set only when it differs, so typing does not have its own text written back over it.
    if (name_->text() != form_->name().text()) {
        name_->setText(form_->name().text());
    }
    const QString shown = form_->shownCurrency(userCurrencies_);
    if (currencies_) {
        currencies_->setSelected(shown);
    }
    kindField_->setLabel(strings_->walletKind());
    personal_->setTexts(strings_->walletKindPersonal(), strings_->walletKindPersonalHint());
    savings_->setTexts(strings_->walletKindSavings(), strings_->walletKindSavingsHint());
    personal_->setSelected(!form_->savings());
    savings_->setSelected(form_->savings());
    rebuildAmount();
    amount_->setCurrency(shown);
    if (amount_->text() != form_->amount().text()) {
        amount_->setText(form_->amount().text());
    }
}

// -------------------------------------------------------------------------------------------------
// Footer

NewWalletFooter::NewWalletFooter(NewWalletForm* form, Inputs inputs, QWidget* parent)
    : QWidget(parent), form_(form), inputs_(std::move(inputs)) {
    auto* layout = walletColumn(this, 0);
    button_ = new ui::SubmitButton(QString(), nullptr, {}, this);
    button_->setObjectName(QStringLiteral("wallet-create"));
    layout->addWidget(button_);
    connect(form, &NewWalletForm::changed, this, &NewWalletFooter::apply);
    l10n::StringsScope::bind(this, [this](const l10n::Strings& s) {
        strings_.emplace(s);
        apply();
    });
}

void NewWalletFooter::apply() {
    if (!form_ || !strings_) {
        return;
    }
    const NewWalletFooterState state = newWalletFooterState(*form_, *strings_);
    button_->setLabel(strings_->commonCreate());
    button_->setDisabledReason(state.reason);
    // The handler is removed while the state is not enabled, so a press cannot reach createWallet
    // with a form that newWalletFooterState turns down.
    button_->setOnPressed(state.enabled ? std::function<void()>([this] { press(); }) : nullptr);
}

// Online state and session are read at the moment of the press, not when the sheet opened, so a
// change in between counts. With no online source the app is taken to be online, and with no
// session the currencies are parsed from a null string.
void NewWalletFooter::press() {
    if (!form_ || !strings_) {
        return;
    }
    WalletCreateContext context;
    context.outbox = inputs_.services.outbox;
    context.online = !inputs_.services.online || inputs_.services.online->value();
    const api::SessionState session =
        inputs_.services.session ? inputs_.services.session->current() : api::SessionState();
    context.userCurrencies = core::parseCurrencies(session.user ? session.user->currencies() : QString());
    context.toasts = inputs_.toasts;
    context.createdText = strings_->walletCreated();
    context.queuedText = strings_->pwaOfflineQueued();
    context.openWallet = inputs_.openWallet;
    context.notKeptText = strings_->pwaNotKept();
    // createWallet gets a callback that may run after the sheet has gone, so it holds the footer
    // weakly and then does nothing.
    QPointer<NewWalletFooter> self(this);
    context.kept = [self] {
        if (self) {
            ui::AdaptiveSheetScope::closeWith(self);
        }
    };
    createWallet(*form_, context);
}

// -------------------------------------------------------------------------------------------------

QCoro::Task<> showNewWalletSheet(QWidget* context, WalletSheetServices services,
                                 std::function<void(const QString& walletId)> openWallet) {
    // No parent: the body hands it to disposeAfterSheet when the sheet goes.
    auto* form = new NewWalletForm();
    // The sheet may ask isDirty after the form has been disposed of; the weak pointer then makes
    // the answer false.
    const QPointer<NewWalletForm> watched(form);
    NewWalletFooter::Inputs footer;
    footer.services = services;
    footer.toasts = ui::Toast::of(context);
    footer.openWallet = std::move(openWallet);
    const api::SessionSource* session = services.session;

    ui::SheetOptions sheet;
    sheet.title = l10n::StringsScope::of(context).walletNewWallet();
    sheet.isDirty = [watched] { return watched && watched->dirty(); };
    // Copies the inputs, including openWallet, into the builder, because the locals here end when
    // this function returns.
    sheet.footer = [form, footer](QWidget* parent) -> QWidget* {
        return new NewWalletFooter(form, footer, parent);
    };
    ui::AdaptiveSheet* opened = ui::openAdaptiveSheet(
        context,
        [form, session](QWidget* parent) -> QWidget* { return new NewWalletBody(form, session, parent); },
        sheet);
    // This function is no coroutine: the sheet is already open when it returns, and the task only
    // follows its closing.
    return newWalletClosed(opened->result());
}

}  // namespace tobrix::wallet
