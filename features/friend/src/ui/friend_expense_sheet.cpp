/*
 * Builds the sheet for entering or editing an expense with one friend, and the editors that reopen
 * queued expenses and payments. The body, the footer and the sheet's own callbacks share one
 * FriendExpenseForm: a control writes to the form, the form emits changed, and both apply()
 * methods redraw from it. Saving starts in the footer, which completes a FriendSaveContext and
 * passes it on with the form. When the body is destroyed it keeps a draft if the entry is new,
 * then gives the form up for disposal. A queued item is turned back into a draft or prefill and
 * goes through the same sheets.
 */
#include <QDate>
#include <QPointer>
#include <QVBoxLayout>

#include "api/src/session_source.h"
#include "core/src/time/dates.h"
#include "core/src/util/async.h"
#include "data/src/outbox/outbox.h"
#include "data/src/providers.h"
#include "data/src/query/query_client.h"
#include "features/auth/public/session_source.h"
#include "features/friend/public/friend_expense.h"
#include "features/friend/src/state/friend_expense_form.h"
#include "features/friend/src/ui/friend_sheet_views.h"
#include "features/offline/public/offline.h"
#include "features/people/public/friend_view.h"
#include "features/people/public/people_lists.h"
#include "features/settle/public/party_flow.h"
#include "features/settle/public/settle_sheets.h"
#include "l10n/src/catalog/strings_scope.h"
#include "l10n/src/catalog/translator.h"
#include "platform/desktop/clock_provider.h"
#include "platform/providers/provider.h"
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
#include "ui/src/widgets/cards.h"

namespace tobrix::friends {

namespace {

constexpr int kFriendFlowAvatar = 36;
constexpr int kDescriptionMax = 120;

}  // namespace

// -------------------------------------------------------------------------------------------------
// Body

FriendExpenseBody::FriendExpenseBody(FriendExpenseForm* form, FriendBodyInputs inputs, QWidget* parent)
    : QWidget(parent), form_(form), inputs_(std::move(inputs)) {
    setObjectName(QStringLiteral("friend-expense-body"));
    QVBoxLayout* layout = ui::sheetColumn(this);

    // An offer row appears only if offeredDraft() returns a draft for this friend and mode. The
    // form isn't touched until the user accepts the offer.
    if (const std::optional<FriendFormDraft> draft =
            offeredDraft(inputs_.store.get(), inputs_.friendId, inputs_.editing)) {
        // A copy for the callback, because the optional's scope ends before the user can answer
        // the offer.
        const FriendFormDraft found = *draft;
        offer_ = ui::offerKeptDraft(
            inputs_.store, kExpenseDraftKey,
            [this, found] {
                if (form_) {
                    form_->restore(found);
                }
            },
            this);
        offer_->setObjectName(QStringLiteral("friend-expense-offer"));
        layout->addWidget(offer_);
    }

    // Holds the place of the direction switch in the column. The switch needs translated labels,
    // so apply() creates it later inside this slot.
    directionSlot_ = new QWidget(this);
    ui::sheetColumn(directionSlot_, 0);
    layout->addWidget(directionSlot_);

    auto* cardContent = new QWidget();
    QVBoxLayout* cardColumn = ui::sheetColumn(cardContent, 12);
    // Both names start out empty; apply() fills them in, ordered by who gives.
    flow_ = new settle::PartyFlow(QString(), QString(), kFriendFlowAvatar, cardContent);
    cardColumn->addWidget(flow_);
    amount_ = ui::formAmountField(form, QStringLiteral("friend-expense-amount"), true, cardContent);
    cardColumn->addWidget(amount_);
    // quickInputs() reads form_ and inputs_, which the initializer list has already set at this
    // point.
    quick_ = new ui::QuickAmounts(quickInputs(), cardContent);
    quick_->setObjectName(QStringLiteral("friend-expense-quick"));
    cardColumn->addWidget(quick_);
    layout->addWidget(new ui::AppCard(cardContent, {}, this));

    currencies_ = ui::formCurrencyChoice(form, QStringLiteral("friend-expense-currencies"), this);
    layout->addWidget(currencies_);

    ui::AppTextField::Options descriptionOptions;
    descriptionOptions.maxLength = kDescriptionMax;
    descriptionOptions.textCapitalization = ui::TextCapitalization::sentences;
    descriptionOptions.onChanged = [this](const QString& text) {
        if (form_) {
            form_->setDescription(text);
        }
    };
    description_ = new ui::AppTextField(descriptionOptions, this);
    description_->setObjectName(QStringLiteral("friend-expense-description"));
    description_->setText(form->description());
    layout->addWidget(description_);

    date_ = ui::formDateField(form, QStringLiteral("friend-expense-date"), this);
    layout->addWidget(date_);

    // Connected after the controls exist, because apply() uses them without null checks. A new
    // control that apply() touches must be created above this line.
    connect(form, &FriendExpenseForm::changed, this, &FriendExpenseBody::apply);
    if (inputs_.session) {
        // The user's currencies feed the currency choice, so a session change redraws it. With no
        // signed-in user the text is empty. Should this callback run before the strings are bound
        // below, apply() returns without doing anything.
        session_ = inputs_.session->sessionValue(this, [this](const api::SessionState& state) {
            userCurrencies_ = state.user ? state.user->currencies() : QString();
            apply();
        });
    }
    // The direction switch gets its labels at construction, so new strings mean a new switch.
    // Clearing the pointer makes apply() create it again; left set, apply() would call into a
    // deleted widget.
    l10n::StringsScope::bind(this, [this](const l10n::Strings& s) {
        strings_.emplace(s);
        delete segmented_;
        segmented_ = nullptr;
        apply();
    });
}

// The draft has to be kept before disposeAfterSheet() takes the form, since it is read from that
// form. An edit of a queued entry is left out, so it can't replace the draft of a new expense.
FriendExpenseBody::~FriendExpenseBody() {
    if (form_ && inputs_.store && !inputs_.editing) {
        keepDraft(*inputs_.store, *form_, inputs_.friendId);
    }
    settle::disposeAfterSheet(form_);
}

// Collects what the quick amounts depend on: the fixed scope and global amounts plus the form's
// present currency, direction and text. apply() calls it again after a change, so the suggestions
// follow the form.
ui::QuickAmounts::Inputs FriendExpenseBody::quickInputs() const {
    ui::QuickAmounts::Inputs quick;
    quick.scope = inputs_.scope;
    quick.global = inputs_.global;
    if (form_) {
        quick.currency = form_->currency();
        quick.direction = form_->youGive() ? core::AmountDirection::give : core::AmountDirection::get;
        quick.fieldText = form_->amountText();
        quick.samplesKey = form_->samplesKey();
    }
    // The method is const, but a pick must change the form, hence the cast. The guarded pointer
    // covers a pick that arrives after the body is destroyed.
    QPointer<FriendExpenseBody> self = const_cast<FriendExpenseBody*>(this);
    quick.onPick = [self](const QString& text) {
        if (self && self->form_) {
            self->form_->setAmountText(text);
        }
    };
    return quick;
}

// Copies the form's state into the controls. It runs on form changes, session changes and new
// strings, so it has to be repeatable and must not assume which of these called it. Without a form
// or strings it does nothing.
void FriendExpenseBody::apply() {
    if (!form_ || !strings_) {
        return;
    }
    const l10n::Strings& s = *strings_;
    const QString you = s.commonYou();
    // The giver goes first: when you give, the names are you then the friend, otherwise the friend
    // then you.
    if (form_->youGive()) {
        flow_->setNames(you, inputs_.friendName);
    } else {
        flow_->setNames(inputs_.friendName, you);
    }
    // Created on the first run with strings and again after a language change; on other runs the
    // existing switch is kept.
    if (!segmented_) {
        std::vector<std::pair<bool, QString>> segments{{true, s.expensesYouGive()},
                                                       {false, s.expensesYouGet()}};
        segmented_ = new ui::Segmented<bool>(
            segments, form_->youGive(),
            [this](const bool& youGive) {
                if (form_) {
                    form_->setYouGive(youGive);
                }
            },
            {}, directionSlot_);
        segmented_->setObjectName(QStringLiteral("friend-expense-direction"));
        directionSlot_->layout()->addWidget(segmented_);
    }
    // segmented_ is declared with a more general type. The cast holds because the block above is
    // where the switch is created, as a Segmented<bool>; creating it with another value type would
    // break this line.
    static_cast<ui::Segmented<bool>*>(segmented_)->setSelected(form_->youGive());
    ui::showAmount(amount_, friendAmountLabel(s.commonAmount(), form_->currency()), form_->currency(),
                   form_->amountText());
    quick_->setInputs(quickInputs());
    // The choices depend on the form's currency as well as the user's list, so they are worked out
    // again on each run.
    currencies_->setChoices(friendCurrencyOptions(form_->currency(), userCurrencies_), form_->currency());
    // The picker shows nothing for a single currency; neither does its slot.
    currencies_->setVisible(currencies_->codes().size() >= 2);
    description_->setLabel(s.commonDescription() + QStringLiteral(" (") + s.commonOptional() +
                           QLatin1Char(')'));
    description_->setHint(s.expensesDescriptionPlaceholder());
    ui::showText(description_, form_->description());
    date_->setLabel(s.commonDate());
    date_->setValue(form_->day());
}

// -------------------------------------------------------------------------------------------------
// Footer

FriendExpenseFooter::FriendExpenseFooter(FriendExpenseForm* form, FriendSaveContext context,
                                         const platform::Watched<bool>* online, QWidget* parent)
    : ui::SaveFooter(QStringLiteral("friend-expense-save"), parent),
      form_(form),
      context_(std::move(context)),
      online_(online) {
    // The form's signal keeps the button in step while the user types, and bindTexts() brings in
    // the labels apply() needs.
    connect(form, &FriendExpenseForm::changed, this, &FriendExpenseFooter::apply);
    bindTexts();
}

void FriendExpenseFooter::apply() {
    if (!strings()) {
        return;
    }
    // The button is offered only for a form that is ready and not yet submitted, which keeps a
    // second press from saving the same entry twice.
    offer(strings()->expensesSaveExpense(), form_ && form_->ready() && !form_->submitted(),
          [this] { save(); });
}

void FriendExpenseFooter::save() {
    if (!form_ || !strings()) {
        return;
    }
    // Works on a copy, so context_ keeps the values from opening while the online state and the
    // texts are taken at the moment of saving.
    FriendSaveContext context = context_;
    // With no online source the save counts as online.
    context.online = !online_ || online_->value();
    context.genericDescription = strings()->categoriesGeneral();
    context.createdText = strings()->expensesCreated();
    context.queuedText = strings()->pwaOfflineQueued();
    context.alreadySentText = strings()->pwaAlreadySent();
    context.notKeptText = strings()->pwaNotKept();
    QPointer<FriendExpenseFooter> self(this);
    // Closes the sheet by way of the footer's place in it. The footer may already be gone when
    // this is called, hence the guard.
    context.kept = [self] {
        if (self) {
            ui::AdaptiveSheetScope::closeWith(self);
        }
    };
    saveFriendExpense(*form_, context);
}

// -------------------------------------------------------------------------------------------------
// Opening

QCoro::Task<> showFriendExpenseSheet(QWidget* context, FriendSheetServices services, QString currency,
                                     QString friendId, QString friendName, QString myId,
                                     FriendSheetOptions options) {
    // The day comes from the injected clock if there is one, otherwise from the system date, as
    // ISO text such as 2024-03-09.
    const QString today =
        services.clock ? core::todayISO(*services.clock) : QDate::currentDate().toString(Qt::ISODate);
    // A draft in the options is the sole sign of an edit. It also turns off the draft store,
    // through the body's destructor, and the unsaved-changes check below.
    const bool editing = options.draft.has_value();
    const FriendSheetStart start =
        friendSheetStart(currency, options.draft, options.prefill, today, ui::sheetLanguage(context));
    // No parent: the body hands it to disposeAfterSheet when the sheet goes.
    auto* form = new FriendExpenseForm(start, today);

    FriendBodyInputs inputs;
    inputs.friendId = friendId;
    inputs.friendName = friendName;
    inputs.scope = options.scope;
    inputs.global = options.global;
    inputs.editing = editing;
    inputs.session = services.session;
    // The store is read once, at opening. The body uses that same one both to offer a draft and to
    // keep it on closing.
    if (services.drafts) {
        inputs.store = services.drafts->current().value();
    }

    FriendSaveContext save;
    save.outbox = services.outbox;
    save.myId = myId;
    save.friendId = friendId;
    save.clock = services.clock;
    save.counterpartRegistered = options.counterpartRegistered;
    // Set only for an edit, to the id of the draft being changed.
    save.editingId = editing ? std::optional<QString>(options.draft->id) : std::nullopt;
    save.sharedAction = services.sharedAction;
    save.toasts = ui::Toast::of(context);
    const platform::Watched<bool>* online = services.online;

    // The sheet's callbacks may run after the body has given the form up, so they go through a
    // guarded pointer. The builders for body and footer take the raw pointer because they need a
    // live form to connect to.
    QPointer<FriendExpenseForm> guarded = form;
    ui::SheetOptions sheet;
    sheet.title = l10n::StringsScope::of(context).expensesFriendTitle();
    sheet.footer = [form, save, online](QWidget* parent) -> QWidget* {
        return new FriendExpenseFooter(form, save, online, parent);
    };
    // An edit never counts as dirty, and neither does a form that was already submitted.
    sheet.isDirty = [guarded, editing] {
        return !editing && guarded && guarded->dirty() && !guarded->submitted();
    };
    // Marks the form before the body's destructor passes it to keepDraft(), so that step can see
    // that the user discarded the entry.
    sheet.onDiscarded = [guarded] {
        if (guarded) {
            guarded->markDiscarded();
        }
    };
    return ui::showSheetUntilClosed(
        context,
        [form, inputs](QWidget* parent) -> QWidget* { return new FriendExpenseBody(form, inputs, parent); },
        sheet);
}

// -------------------------------------------------------------------------------------------------
// Outbox editors

namespace {

// An empty id stands for both a missing session source and a signed-out user.
QString signedInId(const api::SessionSource* session) {
    if (!session) {
        return QString();
    }
    const api::SessionState state = session->current();
    return state.user ? state.user->id() : QString();
}

// Wraps the text as a date value for localDayOf() and passes a missing instant on as missing, so
// that function decides the result for both.
QString localDayText(const std::optional<QString>& instant) {
    return people::localDayOf(instant ? std::optional<core::DateValue>(core::DateValue(*instant))
                                      : std::nullopt);
}

// Without services, container or page it returns a finished task, so the caller can await it
// either way. The user's id is needed to read the stored request body from this user's side.
QCoro::Task<> openQueuedExpense(std::optional<FriendEditorServices> services, QWidget* context,
                                data::OutboxItem item) {
    if (!services || !services->container || !context) {
        return core::ready();
    }
    const QString me = signedInId(services->sheet.session);
    const l10n::Strings s = l10n::StringsScope::of(context);
    const QueuedFriendExpense queued =
        queuedFriendExpense(item.request.id(), item.request.body(), me, s.categoriesGeneral(), localDayText);
    FriendSheetOptions options;
    // Setting the draft puts the sheet in edit mode, with the draft's id as the entry to change.
    options.draft = queued.draft;
    return showFriendExpenseSheet(context, services->sheet, queued.draft.currency, queued.friendId,
                                  _cachedName(*services->container, queued.friendId), me, options);
}

QCoro::Task<> openQueuedPayment(std::optional<FriendEditorServices> services, QWidget* context,
                                data::OutboxItem item) {
    if (!services || !services->container || !context) {
        return core::ready();
    }
    const QString me = signedInId(services->sheet.session);
    const l10n::Strings s = l10n::StringsScope::of(context);
    const QueuedFriendPayment queued = queuedFriendPayment(item.request.body(), me, localDayText);
    // The second name is empty if neither cached query knows the friend.
    const QList<settle::SettleParty> parties{
        {me, s.commonYou()}, {queued.otherId, _cachedName(*services->container, queued.otherId)}};
    settle::SettleSheetOptions options;
    options.prefill = queued.prefill;
    // For a payment the request id is passed directly as the id being edited, next to the prefill;
    // an expense carries its id inside the draft.
    options.editingId = item.request.id();
    options.day = queued.day;
    return settle::showSettleSheet(context, services->settle, queued.prefill.currency, me, parties, options);
}

}  // namespace

// Finds a name in query results already held, trying the friend's own detail before the friends
// list. It starts no request itself and returns an empty string when both lack the friend.
QString _cachedName(platform::ProviderContainer& container, const QString& userId) {
    data::QueryClient& queries = *container.read(data::queryClientProvider);
    api::TobrixApi& api = *container.read(data::apiProvider);
    const data::QueryState<api::FriendDetail> detail = queries.peek(people::friendQuery(api, userId));
    if (detail.data) {
        return detail.data->friendInfo().name();
    }
    const data::QueryState<api::FriendsResponse> friends = queries.peek(people::friendsQuery(api));
    if (friends.data) {
        // Rows are split by currency, so a friend with balances in EUR and USD can appear twice.
        // The first match is enough, as only the name is wanted.
        for (const api::FriendCurrencyBalance& row : friends.data->byCurrency()) {
            if (row.id() == userId) {
                return row.name();
            }
        }
    }
    return QString();
}

// Keeps the container's address, so the container must outlive the returned services.
FriendEditorServices FriendEditorServices::from(platform::ProviderContainer& container) {
    return FriendEditorServices{&container, FriendSheetServices::from(container),
                                settle::SettleServices::from(container)};
}

// Takes a function rather than the services themselves. It is called when an item is opened, so
// editors registered early still get what is current then, and an empty result leads to a finished
// task.
std::vector<offline::OutboxEditor> friendOutboxEditors(
    std::function<std::optional<FriendEditorServices>()> services) {
    offline::OutboxEditor expense;
    expense.op = data::OutboxOp::createExpense;
    expense.open = [services](QWidget* context, data::OutboxItem item) {
        return openQueuedExpense(services(), context, std::move(item));
    };
    expense.accepts = [](const data::OutboxItem& item) { return _isFriendEntry(item); };
    offline::OutboxEditor payment;
    payment.op = data::OutboxOp::createSettlement;
    payment.open = [services](QWidget* context, data::OutboxItem item) {
        return openQueuedPayment(services(), context, std::move(item));
    };
    // Both editors use the same test and are told apart by their op. An item that isn't a friend
    // entry is refused by both.
    payment.accepts = [](const data::OutboxItem& item) { return _isFriendEntry(item); };
    return {expense, payment};
}

}  // namespace tobrix::friends
