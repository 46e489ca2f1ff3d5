/*
 * Opens the sheet that adds or edits a wallet transaction and reports when it closes.
 * showWalletTxSheet() makes one WalletTxForm that the body and the footer share. Controls write
 * the user's input into the form, and the form's changed signal runs apply() in both widgets,
 * which copies the form back into the controls and the button. A press goes to add(), which passes
 * the entry to addWalletTx(), or to edit(), which saves through the wallet writes. The body ends
 * the form's life: its destructor settles a fresh sheet's draft first and then disposes of the
 * form.
 */
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QVBoxLayout>

#include "api/src/session_source.h"
#include "core/src/format/currency.h"
#include "core/src/time/dates.h"
#include "core/src/util/async.h"
#include "core/src/util/clock.h"
#include "data/src/online/online_monitor.h"
#include "data/src/providers.h"
#include "features/auth/public/session_source.h"
#include "features/dashboard/public/dashboard_query.h"
#include "features/expense/public/text_controller.h"
#include "features/offline/public/offline.h"
#include "features/people/public/people_writes.h"
#include "features/settle/public/party_flow.h"
#include "features/wallet/public/wallet_providers.h"
#include "features/wallet/src/ui/wallet_sheet_views.h"
#include "l10n/src/catalog/strings_scope.h"
#include "platform/desktop/clock_provider.h"
#include "platform/preferences/preferences_store.h"
#include "platform/providers/watched.h"
#include "ui/src/forms/amount_field.h"
#include "ui/src/forms/form_controller.h"
#include "ui/src/forms/form_drafts.h"
#include "ui/src/forms/form_sheet.h"
#include "ui/src/forms/text_field.h"
#include "ui/src/overlays/adaptive_sheet.h"
#include "ui/src/overlays/toast.h"
#include "ui/src/pickers/chips.h"
#include "ui/src/pickers/date_field.h"
#include "ui/src/theme/tokens.h"
#include "ui/src/widgets/buttons.h"
#include "ui/src/widgets/cards.h"

namespace tobrix::wallet {

namespace {

constexpr int kTxCardSpacing = 14;
constexpr int kTxCardPadding = 16;
constexpr qreal kTxCardRadius = 24;
constexpr qreal kTxCardTint = 0.5;
constexpr int kTxNoteLength = 200;

// Takes the currencies as they are at the call. A missing session or user is passed on as an empty
// text, so callers need no check; the body follows later session changes by its own subscription.
QStringList txUserCurrencies(const api::SessionSource* session) {
    const api::SessionState state = session ? session->current() : api::SessionState();
    return core::parseCurrencies(state.user ? state.user->currencies() : QString());
}

}  // namespace

// The container, outbox, online, clock and session members are plain pointers to what the
// container provides, so the container must outlive these services and the sheets using them. The
// drafts and writes are shared pointers and keep their objects alive themselves.
WalletSheetServices WalletSheetServices::from(platform::ProviderContainer& container) {
    WalletSheetServices services;
    services.container = &container;
    services.outbox = container.read(data::outboxProvider).get();
    services.online = &container.read(offline::isOnlineProvider)->value();
    services.clock = container.read(platform::clockProvider).get();
    services.session = auth::sessionSourceOf(container).get();
    services.prefs = container.read(platform::sharedPreferencesProvider);
    // Takes the store that is current now. With a null store the sheet still works, but its body
    // neither offers nor settles a draft.
    services.drafts = container.read(offline::formDraftStoreProvider)->current().value();
    services.writes = container.read(walletWritesProvider);
    return services;
}

// -------------------------------------------------------------------------------------------------
// Amount card

AmountCard::AmountCard(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("wallet-amount-card"));
    // The card only sets up its column; the body fills it later through layout().
    auto* layout = ui::sheetColumn(this, kTxCardSpacing);
    layout->setContentsMargins(kTxCardPadding, kTxCardPadding, kTxCardPadding, kTxCardPadding);
}

void AmountCard::setIncome(bool income) {
    // apply() calls this on every form change, so an unchanged direction must not cause a repaint
    // for each typed digit.
    if (income_ != income) {
        income_ = income;
        update();
    }
}

void AmountCard::paintEvent(QPaintEvent*) {
    const ui::TobrixTokens& tokens = ui::TobrixTokens::of(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // A pen 1 wide is centred on its path. Moving each edge in by half a pixel puts the outline
    // wholly inside the widget: for a width of 300 the path runs from 0.5 to 299.5 and the line
    // covers 0 to 300.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath path;
    path.addRoundedRect(box, kTxCardRadius, kTxCardRadius);
    painter.fillPath(path, ui::fade(income_ ? tokens.positiveSoft : tokens.dangerSoft, kTxCardTint));
    painter.setPen(QPen(tokens.hairline, 1));
    painter.drawPath(path);
}

// -------------------------------------------------------------------------------------------------
// Body

WalletTxBody::WalletTxBody(WalletTxForm* form, WalletTxBodyInputs inputs, QWidget* parent)
    : QWidget(parent), form_(form), inputs_(std::move(inputs)) {
    setObjectName(QStringLiteral("wallet-tx-body"));
    const WalletTxOpening& opening = inputs_.opening;
    // Rows are added in the order they appear: the offer, the amount card, the currencies, the
    // category, the date and the note. The direction switch needs translated labels, so the
    // strings binding inserts it near the top later.
    QVBoxLayout* layout = ui::sheetColumn(this);

    // The draft store is read once; only a fresh sheet offers a draft, and only its own wallet's.
    if (opening.fresh() && inputs_.drafts) {
        offered_ = offeredWalletTxDraft(*inputs_.drafts, opening.walletId);
    }
    if (offered_) {
        offer_ = ui::offerKeptDraft(
            inputs_.drafts, kWalletTxDraftKey,
            [this] {
                if (form_ && offered_) {
                    form_->restore(*offered_);
                }
            },
            this);
        offer_->setObjectName(QStringLiteral("wallet-tx-draft"));
        layout->addWidget(offer_);
    }

    card_ = new AmountCard(this);
    ui::AmountField::Options amountOptions;
    amountOptions.currency = form->currency();
    amountOptions.nextOnEnter = true;
    amountOptions.onChanged = [this](const QString& text) {
        // apply() writes the form's text back into this field, so the same text can come round
        // again. Writing only a different text ends that circle.
        if (form_ && form_->amount().text() != text) {
            form_->amount().setText(text);
        }
    };
    amount_ = new ui::AmountField(amountOptions, card_);
    amount_->setObjectName(QStringLiteral("wallet-tx-amount"));
    amount_->setText(form->amount().text());
    card_->layout()->addWidget(amount_);
    // Quick amounts go with entries that are not being edited, queued ones included. Otherwise
    // quick_ stays null, which apply() checks.
    if (!opening.editing) {
        ui::QuickAmounts::Inputs quick;
        quick.scope = opening.scope;
        quick.global = inputs_.learned;
        quick.currency = form->currency();
        quick.fieldText = form->amount().text();
        quick.samplesKey = QString::number(form->quickKey());
        // A pick goes to the form and not to the field, so it takes the same way to the screen as
        // any other change of the form.
        quick.onPick = [this](const QString& text) {
            if (form_) {
                form_->amount().setText(text);
            }
        };
        quick_ = new ui::QuickAmounts(quick, card_);
        quick_->setObjectName(QStringLiteral("wallet-tx-quick"));
        card_->layout()->addWidget(quick_);
    }
    layout->addWidget(card_);

    currencies_ = ui::formCurrencyChoice(form, QStringLiteral("wallet-tx-currencies"), this);
    layout->addWidget(currencies_);

    // Only savings wallets have a category here. For others both category pointers stay null, and
    // apply() tests categories_ on behalf of the two.
    if (opening.savings) {
        categories_ = new ui::CategoryPicker(
            form->category(),
            [this](std::optional<QString> category) {
                if (form_) {
                    form_->setCategory(category);
                }
            },
            walletTxCategories(), true);
        categories_->setObjectName(QStringLiteral("wallet-tx-category"));
        categoryField_ = new ui::AppField(categories_, nullptr, this);
        layout->addWidget(categoryField_);
    }

    date_ = ui::formDateField(form, QStringLiteral("wallet-tx-date"), this);
    layout->addWidget(date_);

    ui::AppTextField::Options noteOptions;
    noteOptions.maxLength = kTxNoteLength;
    noteOptions.textCapitalization = ui::TextCapitalization::sentences;
    noteOptions.onChanged = [this](const QString& text) {
        // The same guard as for the amount, against the text that apply() writes back.
        if (form_ && form_->note().text() != text) {
            form_->note().setText(text);
        }
    };
    note_ = new ui::AppTextField(noteOptions, this);
    note_->setObjectName(QStringLiteral("wallet-tx-note"));
    note_->setText(form->note().text());
    layout->addWidget(note_);

    // Connected once the controls above exist, because apply() uses them without null checks.
    connect(form, &WalletTxForm::changed, this, &WalletTxBody::apply);
    l10n::StringsScope::bind(this, [this](const l10n::Strings& s) {
        strings_.emplace(s);
        // The direction can be chosen only for a new entry in a savings wallet. In the other cases
        // direction_ stays null and the form keeps the direction it was opened with.
        if (inputs_.opening.savings && !inputs_.opening.editing) {
            // The segment labels are texts: build the control again in the new language.
            delete direction_;
            std::vector<std::pair<QString, QString>> segments{
                {QStringLiteral("income"), s.walletAddIncome()},
                {QStringLiteral("expense"), s.walletAddExpense()}};
            // The selection is read from the form, so a change of language keeps the user's choice
            // although the control is new.
            direction_ = new ui::Segmented<QString>(segments, form_ ? form_->direction() : QString(),
                                                    [this](const QString& direction) {
                                                        if (form_) {
                                                            form_->setDirection(direction);
                                                        }
                                                    });
            direction_->setObjectName(QStringLiteral("wallet-tx-direction"));
            auto* column = static_cast<QVBoxLayout*>(this->layout());
            // The switch sits below the draft offer, at index 1, or at index 0 without one. offer_
            // is a guarded pointer, so an offer that has been deleted no longer counts.
            column->insertWidget(offer_ ? 1 : 0, direction_);
        }
        apply();
    });
    if (inputs_.session) {
        // Follows the session while the sheet is open, so currencies changed meanwhile reach the
        // choices.
        session_ = inputs_.session->sessionValue(this, [this](const api::SessionState& state) {
            setUserCurrencies(state.user ? state.user->currencies() : QString());
        });
    } else {
        setUserCurrencies(QString());
    }
}

WalletTxBody::~WalletTxBody() {
    // Settling reads the form, so it has to come before the form is disposed of. A sheet that did
    // not open fresh leaves the stored draft alone, just as the constructor offers none there.
    if (form_ && inputs_.opening.fresh() && inputs_.drafts) {
        settleWalletTxDraft(*inputs_.drafts, *form_, inputs_.opening.walletId);
    }
    settle::disposeAfterSheet(form_);
}

// Activates the offer's own button, so the call takes the same path as a user's click. Without an
// offer it does nothing. startOver() works the same way for the other button.
void WalletTxBody::continueDraft() {
    if (offer_) {
        offer_->continueButton()->activate();
    }
}

void WalletTxBody::startOver() {
    if (offer_) {
        offer_->startOverButton()->activate();
    }
}

void WalletTxBody::setUserCurrencies(const QString& currencies) {
    // Kept in a member because apply() also recomputes the choices, at times when no session
    // update is at hand.
    userCurrencies_ = core::parseCurrencies(currencies);
    syncCurrencies();
}

void WalletTxBody::syncCurrencies() {
    if (!form_) {
        return;
    }
    // The form's currency is used twice: it helps to shape the list of choices and it is the one
    // shown as selected. The list therefore has to be recomputed when the form's currency changes,
    // which apply() does.
    currencies_->setChoices(
        walletTxCurrencyChoices(inputs_.opening.walletCurrency, userCurrencies_, form_->currency()),
        form_->currency());
}

// Copies from the form to the controls, never the other way. It runs for each form change and each
// new language, and returns early until the first strings are there, since the labels are made
// from them.
void WalletTxBody::apply() {
    if (!form_ || !strings_) {
        return;
    }
    // direction_ is held by its base type, so the typed setter needs a cast. A null direction_
    // gives null here as well and the step is skipped.
    if (auto* segmented = dynamic_cast<ui::Segmented<QString>*>(direction_)) {
        segmented->setSelected(form_->direction());
    }
    // Only the exact text income gives the positive tint; any other direction is drawn as an
    // expense.
    card_->setIncome(form_->direction() == QLatin1String("income"));
    ui::showAmount(amount_, walletTxAmountLabel(*strings_, form_->currency()), form_->currency(),
                   form_->amount().text());
    if (quick_) {
        // setInputs() is given a complete set, so the pick callback is supplied again along with
        // the current currency, text and samples key.
        ui::QuickAmounts::Inputs quick;
        quick.scope = inputs_.opening.scope;
        quick.global = inputs_.learned;
        quick.currency = form_->currency();
        quick.fieldText = form_->amount().text();
        quick.samplesKey = QString::number(form_->quickKey());
        quick.onPick = [this](const QString& text) {
            if (form_) {
                form_->amount().setText(text);
            }
        };
        quick_->setInputs(quick);
    }
    syncCurrencies();
    if (categories_) {
        categoryField_->setLabel(strings_->commonCategory());
        categories_->setSelected(form_->category());
    }
    date_->setLabel(strings_->commonDate());
    date_->setValue(form_->day());
    note_->setLabel(strings_->commonNote() + QStringLiteral(" (") + strings_->commonOptional() +
                    QLatin1Char(')'));
    ui::showText(note_, form_->note().text());
}

// -------------------------------------------------------------------------------------------------
// Footer

WalletTxFooter::WalletTxFooter(WalletTxForm* form, Inputs inputs, QWidget* parent)
    : QWidget(parent), form_(form), inputs_(std::move(inputs)) {
    auto* layout = ui::sheetColumn(this, 0);
    // The button starts with no label and no action; apply() supplies both once the strings have
    // arrived.
    button_ = new ui::SubmitButton(QString(), nullptr, {}, this);
    button_->setObjectName(QStringLiteral("wallet-tx-save"));
    layout->addWidget(button_);
    connect(form, &WalletTxForm::changed, this, &WalletTxFooter::apply);
    l10n::StringsScope::bind(this, [this](const l10n::Strings& s) {
        strings_.emplace(s);
        apply();
    });
    if (inputs_.services.online) {
        // The footer's state depends on the connection, so it is worked out again even when the
        // form has not changed.
        onlineWatch_ = inputs_.services.online->changes(this, [this](const bool&) { apply(); });
    }
}

// A missing connection source counts as online.
bool WalletTxFooter::online() const {
    return !inputs_.services.online || inputs_.services.online->value();
}

void WalletTxFooter::apply() {
    if (!form_ || !strings_) {
        return;
    }
    state_ = walletTxFooterState(*form_, *strings_, inputs_.savings, inputs_.editing.has_value(), online());
    button_->setLabel(state_.label);
    button_->setLoading(state_.loading);
    button_->setDisabledReason(state_.reason);
    // The action is taken away while the state is not enabled, so a click then has nothing to run.
    button_->setOnPressed(state_.enabled ? std::function<void()>([this] { press(); }) : nullptr);
}

void WalletTxFooter::press() {
    // A queued entry is not an edit in this sense: it goes to add(), which passes its queuedId
    // along.
    if (inputs_.editing) {
        edit();
    } else {
        add();
    }
}

void WalletTxFooter::add() {
    if (!form_ || !strings_) {
        return;
    }
    WalletTxAddContext context;
    context.outbox = inputs_.services.outbox;
    context.prefs = inputs_.services.prefs.get();
    context.clock = inputs_.services.clock;
    // Read once and used again for doneText below, so the message agrees with the connection state
    // that addWalletTx() is given.
    context.online = online();
    context.savings = inputs_.savings;
    context.walletId = inputs_.walletId;
    context.queuedId = inputs_.queuedId;
    context.toasts = inputs_.toasts;
    context.doneText = walletTxAddedText(*strings_, inputs_.savings, form_->direction(), context.online);
    context.alreadySentText = strings_->pwaAlreadySent();
    context.notKeptText = strings_->pwaNotKept();
    // The callback may run after the footer has gone, so it holds a guarded pointer instead of
    // this.
    QPointer<WalletTxFooter> self(this);
    context.kept = [self] {
        if (self) {
            ui::AdaptiveSheetScope::closeWith(self);
        }
    };
    addWalletTx(*form_, context);
}

// press() calls this only when an entry is being edited, and the code below dereferences that
// entry without another test.
void WalletTxFooter::edit() {
    // press() is public and can be called without the button, so the conditions are tested here
    // too. saving() stops a second press from sending the same edit twice, and an amount of 0 or
    // less is not sent.
    if (!form_ || !strings_ || !inputs_.services.clock || !inputs_.services.writes || form_->saving() ||
        form_->amountCents() <= 0) {
        return;
    }
    const api::WalletTxUpdate update =
        walletTxUpdateBody(form_->amountCents(), form_->category(), form_->currency(), form_->day(),
                           form_->note().text(), *inputs_.services.clock, *inputs_.editing);
    // Set before the task starts, so that a press during the save meets the check above.
    form_->setSaving(true);
    WalletTxEditContext context;
    // Shared with the lambda, so the request can finish even if the footer is destroyed in the
    // meantime.
    std::shared_ptr<WalletWrites> writes = inputs_.services.writes;
    context.update = [writes](QString walletId, QString txId, api::WalletTxUpdate body) {
        return writes->updateTx(std::move(walletId), std::move(txId), std::move(body));
    };
    context.walletId = inputs_.walletId;
    context.txId = inputs_.editing->id();
    context.toasts = inputs_.toasts;
    context.updatedText = strings_->walletTransactionUpdated();
    // A copy, since the error text may be needed after the footer and its strings_ have gone.
    const l10n::Strings strings = *strings_;
    context.errorText = [strings](std::exception_ptr error) {
        return people::writeErrorText(strings.translator(), error, strings.errorsGeneric());
    };
    // Saving stays set on success: the sheet closes.
    core::runFor(
        this, saveWalletTxEdit(update, context),
        [this](bool saved) {
            if (!form_) {
                return;
            }
            if (saved) {
                // Marked before the sheet is asked to close, so that whatever looks at the form
                // during closing already finds it submitted.
                form_->submitted = true;
                ui::AdaptiveSheetScope::closeWith(this);
            } else {
                // The sheet stays open with the user's input, and releasing the flag allows
                // another try.
                form_->setSaving(false);
            }
        },
        [](std::exception_ptr error) {
            core::reportUnhandledError(QStringLiteral("save wallet entry"), error);
        },
        QStringLiteral("save wallet entry"));
}

// -------------------------------------------------------------------------------------------------
// Opening

QCoro::Task<> showWalletTxSheet(QWidget* context, WalletSheetServices services, bool savings,
                                QString walletCurrency, QString walletId, WalletTxSheetOptions options) {
    // This is a plain function that returns a task. All the set-up below runs during the call, and
    // only the returned task waits for the sheet to close.
    const l10n::Strings strings = l10n::StringsScope::of(context);
    const QString language = ui::sheetLanguage(context);
    // Without a clock in the services the system clock is used. The day is worked out once, so a
    // sheet left open past midnight keeps the day on which it was opened.
    const core::Clock& clock = services.clock ? *services.clock : core::SystemClock::instance();
    const QString today = core::todayISO(clock);
    const QStringList userCurrencies = txUserCurrencies(services.session);

    WalletTxOpening opening;
    opening.savings = savings;
    opening.walletCurrency = walletCurrency;
    opening.walletId = walletId;
    opening.direction = options.direction;
    opening.editing = options.editing;
    opening.queued = options.queued;
    opening.scope = options.scope;
    // Without stored preferences the entry starts in the wallet's currency, with the direction
    // asked for, or income if none was given.
    const WalletTxDefaults defaults =
        services.prefs
            ? walletTxDefaults(*services.prefs, userCurrencies, options.direction, walletCurrency, walletId)
            : WalletTxDefaults{walletCurrency, options.direction.value_or(QStringLiteral("income"))};
    // No parent: the body hands it to disposeAfterSheet when the sheet goes.
    auto* form = new WalletTxForm(walletTxFormFields(opening, defaults, today, language, clock));
    // The sheet's callbacks below can run when the body has already disposed of the form, so they
    // go through this guarded pointer.
    const QPointer<WalletTxForm> watched(form);

    WalletTxBodyInputs inputs;
    inputs.opening = opening;
    if (services.container) {
        for (const auto& [code, amounts] : dashboard::cachedWalletAmounts(*services.container)) {
            // Codes are stored in upper case, so amounts cached under eur are found as EUR. If two
            // codes differ only in case, the later one replaces the earlier.
            inputs.learned.insert(code.toUpper(), amounts);
        }
    }
    inputs.session = services.session;
    // Other sheets get no store at all, so they can neither offer a draft nor overwrite one.
    inputs.drafts = opening.fresh() ? services.drafts : nullptr;

    WalletTxFooter::Inputs footer;
    footer.savings = savings;
    footer.walletId = walletId;
    footer.editing = options.editing;
    footer.queuedId = options.queued ? std::optional<QString>(options.queued->id) : std::nullopt;
    footer.services = services;
    footer.toasts = ui::Toast::of(context);

    ui::SheetOptions sheet;
    // Worked out once from the opening direction; switching the direction inside the sheet does
    // not set this title again.
    sheet.title = walletTxSheetTitle(strings, savings, opening.editing.has_value(), form->direction());
    sheet.size = ui::SheetSize::detents;
    const bool fresh = opening.fresh();
    // A sheet that did not open fresh never counts as dirty, however much was typed into it, and
    // neither does one whose form has gone.
    sheet.isDirty = [watched, fresh] { return fresh && watched && watched->dirty(); };
    // Only marks the form. The stored draft is dealt with later, when the body's destructor passes
    // the form to settleWalletTxDraft().
    sheet.onDiscarded = [watched] {
        if (watched) {
            watched->discarded = true;
        }
    };
    sheet.footer = [form, footer](QWidget* parent) -> QWidget* {
        return new WalletTxFooter(form, footer, parent);
    };
    // Both builders receive the same form. The body builder is meant to run once, because each
    // WalletTxBody disposes of the form when it goes.
    return ui::showSheetUntilClosed(
        context,
        [form, inputs](QWidget* parent) -> QWidget* { return new WalletTxBody(form, inputs, parent); },
        sheet);
}

}  // namespace tobrix::wallet
