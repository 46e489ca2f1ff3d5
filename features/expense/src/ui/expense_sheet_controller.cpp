/*
 * Opens the expense sheet for a new, queued or existing expense and does the work around it:
 * sending an edit, storing and offering drafts, and collecting the services. Both show functions
 * create a form, release it from its smart pointer and pass it to openSheet(), where the body
 * takes it over and the footer shares it; the returned task ends with the sheet. ExpenseEditFlag
 * opens the edit sheet from a location change once the expense and its group are ready. Callbacks
 * and coroutines that can outlast the sheet hold its widgets and the form through QPointer.
 */
#include "features/expense/src/ui/expense_sheet_controller.h"

#include <QDate>
#include <QTimer>
#include <QVBoxLayout>

#include "api/src/dto/details_records.h"
#include "api/src/session_source.h"
#include "core/src/text/expense_titles.h"
#include "core/src/time/dates.h"
#include "core/src/util/async.h"
#include "data/src/outbox/outbox.h"
#include "data/src/providers.h"
#include "features/auth/public/session_source.h"
#include "features/dashboard/public/dashboard_query.h"
#include "features/expense/public/queued_expense.h"
#include "features/expense/src/state/expense_form.h"
#include "features/expense/src/state/expense_sheet_state.h"
#include "features/expense/src/state/expense_writes.h"
#include "features/expense/src/ui/address_field.h"
#include "features/expense/src/ui/expense_sections.h"
#include "features/expense/src/ui/expense_sheet.h"
#include "features/offline/public/offline.h"
#include "features/people/public/friend_view.h"
#include "features/people/public/group_view.h"
#include "features/receipts/public/pending_receipts.h"
#include "features/receipts/public/receipt_section.h"
#include "l10n/src/catalog/strings_scope.h"
#include "l10n/src/catalog/translator.h"
#include "platform/desktop/clock_provider.h"
#include "platform/location/location_providers.h"
#include "platform/preferences/preferences_store.h"
#include "platform/providers/watched.h"
#include "ui/src/forms/form_drafts.h"
#include "ui/src/overlays/adaptive_sheet.h"
#include "ui/src/overlays/toast.h"

namespace tobrix::expense {

namespace {

// All groups share this one key, so the groupId inside the draft decides which sheet may offer it
// or clear it.
const QString kDraftKey = QStringLiteral("expense");

// A snapshot taken when the sheet opens. Without a session or a signed-in user the id is an empty
// string.
QString signedInId(const api::SessionSource* session) {
    if (!session) {
        return QString();
    }
    const api::SessionState state = session->current();
    return state.user ? state.user->id() : QString();
}

// The day comes from the services' clock when there is one, otherwise from the system date in ISO
// form, yyyy-MM-dd.
QString todayOf(const ExpenseServices& services) {
    return services.clock ? core::todayISO(*services.clock) : QDate::currentDate().toString(Qt::ISODate);
}

// Turns the cached amounts into a map by currency. Without a container the map is empty, and if a
// currency came twice the later entry would win.
QMap<QString, QList<qint64>> globalAmountsOf(platform::ProviderContainer* container) {
    QMap<QString, QList<qint64>> out;
    if (!container) {
        return out;
    }
    for (const auto& [currency, amounts] : dashboard::cachedGlobalAmounts(*container)) {
        out.insert(currency, amounts);
    }
    return out;
}

// The sheet shares ownership of the store that is current at opening, so it stays valid until the
// body has settled its draft. Null when there is no draft service.
std::shared_ptr<ui::FormDraftStore> draftStoreOf(const ExpenseServices& services) {
    return services.drafts ? services.drafts->current().value() : nullptr;
}

// Sends the edit, then shows the toast and closes the sheet. Arguments are taken by value so that
// they live in the coroutine, but `writes` and `clock` are plain pointers whose owners must
// outlast the task.
QCoro::Task<> runEdit(QPointer<QWidget> footer, QPointer<ExpenseForm> form, ExpenseWrites* writes,
                      const core::Clock* clock, std::function<QString(const QString&)> label,
                      std::shared_ptr<const l10n::Translator> translator,
                      QPointer<ui::ToastController> toasts, QString updatedText) {
    QCoro::Task<bool> editing = editExpense(form, writes, clock, std::move(label), translator);
    const bool done = co_await std::move(editing);
    // An edit that did not go through leaves the sheet open, with the user's input still in the
    // form.
    if (!done) {
        co_return;
    }
    if (toasts) {
        toasts->show(ui::ToastMessage{.text = updatedText, .kind = ui::ToastKind::success});
    }
    // Checked apart from the toast: if the sheet was closed while the request ran, the user still
    // gets the success message.
    if (footer) {
        ui::AdaptiveSheetScope::closeWith(footer.data());
    }
}

}  // namespace

// Null when no StringsScope surrounds the widget. categoryLabelOf() copes with that.
std::shared_ptr<const l10n::Translator> translatorOf(const QWidget* place) {
    if (const l10n::StringsScope* scope = l10n::StringsScope::find(place)) {
        return scope->translator();
    }
    return nullptr;
}

// The key "food" is looked up as "categories.food"; without a translator the label is simply
// "food". The returned function shares ownership of the translator, so it can be kept after the
// sheet has closed.
std::function<QString(const QString&)> categoryLabelOf(std::shared_ptr<const l10n::Translator> translator) {
    return [translator](const QString& key) {
        return translator ? translator->t(QStringLiteral("categories.") + key) : key;
    };
}

// Adds a person to the group and reports to exactly one of the two callbacks, provided the editor
// still exists. `writes` must not be null and has to outlive the request.
QCoro::Task<> addPersonRequest(QPointer<QObject> editor, ExpenseWrites* writes, QString groupId, QString name,
                               std::function<void(QList<Participant>)> done,
                               std::function<void(std::exception_ptr)> failed) {
    std::exception_ptr failure;
    QList<Participant> members;
    try {
        QCoro::Task<QList<Participant>> adding = writes->addPerson(groupId, name);
        members = co_await std::move(adding);
    } catch (...) {
        // The exception is only stored here. Calling done() outside the try keeps an exception
        // thrown by the callback itself from being reported as a failed request.
        failure = std::current_exception();
    }
    // One check covers both outcomes: once the editor is gone, neither callback runs, as they may
    // refer to it.
    if (!editor) {
        co_return;
    }
    if (failure) {
        failed(failure);
    } else {
        done(members);
    }
}

void sendExpenseEdit(QWidget* footer, QPointer<ExpenseForm> form, const ExpenseServices& services,
                     QPointer<ui::ToastController> toasts, QString updatedText) {
    // Looked up now, while the footer is sure to exist. The spawned task gets the translator
    // itself and only a weak pointer to the footer.
    std::shared_ptr<const l10n::Translator> translator = translatorOf(footer);
    core::spawn(runEdit(footer, std::move(form), services.writes.get(), services.clock,
                        categoryLabelOf(translator), translator, std::move(toasts), std::move(updatedText)),
                QStringLiteral("edit expense"));
}

// Reads the draft without removing it. A draft for another group is not offered and stays stored
// for that group's sheet; a form without a group gets none.
std::optional<GroupExpenseDraft> draftToOffer(const ui::FormDraftStore& store, const ExpenseForm& form) {
    const std::optional<GroupExpenseDraft> draft = store.peek<GroupExpenseDraft>(kDraftKey);
    if (draft && form.groupId() && draft->groupId == *form.groupId()) {
        return draft;
    }
    return std::nullopt;
}

// Once the form carries the content, the stored copy is dropped. If the sheet is later closed with
// unsaved input, keepDraftOnClose() stores it anew.
void continueDraft(ExpenseForm* form, ui::FormDraftStore* store, const GroupExpenseDraft& draft) {
    if (form) {
        form->restore(draft);
    }
    dropDraft(store);
}

// Clears the key whatever group the draft belongs to. The callers act on a draft that
// draftToOffer() has already matched to the form.
void dropDraft(ui::FormDraftStore* store) {
    if (store) {
        store->clear(kDraftKey);
    }
}

// Decides what happens to the draft when the body goes. Edits, queued expenses and forms without a
// group leave the store untouched.
void keepDraftOnClose(const ExpenseForm& form, ui::FormDraftStore& store) {
    if (form.editing() || form.queuedId() || !form.groupId()) {
        return;
    }
    if (form.submitted || form.discarded) {
        // A sent or discarded expense needs no draft any more, but one that belongs to another
        // group must survive, so the group is compared before clearing.
        const std::optional<GroupExpenseDraft> stored = store.peek<GroupExpenseDraft>(kDraftKey);
        if (stored && stored->groupId == *form.groupId()) {
            store.clear(kDraftKey);
        }
    } else if (form.dirty()) {
        if (const std::optional<GroupExpenseDraft> draft = form.toDraft()) {
            store.save(kDraftKey, *draft);
        }
    }
}

// -------------------------------------------------------------------------------------------------
// Opening

namespace {

// Waits for the sheet to close and drops its result, so callers learn only that it is over.
QCoro::Task<> awaitSheet(ui::OverlayResult result) {
    co_await result;
}

// Collects what stays the same for the whole life of the sheet. `online` and `kept` are filled in
// by ExpenseFooter::save() for each press.
GroupSaveContext saveContextFor(QWidget* context, const ExpenseServices& services) {
    const l10n::Strings s = l10n::StringsScope::of(context);
    GroupSaveContext save;
    save.outbox = services.outbox;
    save.clock = services.clock;
    save.categoryLabel = categoryLabelOf(translatorOf(context));
    save.receipts = services.receipts;
    save.sharedAction = services.sharedAction;
    save.toasts = ui::Toast::of(context);
    const std::shared_ptr<platform::PreferencesStore> prefs = services.prefs;
    // Owns a share of the preferences, as it may be called when the sheet's services are gone.
    // Without preferences nothing is remembered.
    save.remember = [prefs](QString currency, QString groupId) {
        if (!prefs) {
            return;
        }
        // Currency and target are stored by two separate tasks, and neither waits for the other.
        core::spawn(rememberExpenseCurrency(*prefs, std::move(currency)),
                    QStringLiteral("remember currency"));
        core::spawn(rememberTarget(*prefs, ExpenseTarget{TargetKind::group, std::move(groupId)}),
                    QStringLiteral("remember target"));
    };
    // The texts are copied now, so a message can still be shown after the sheet has closed.
    save.createdText = s.expensesCreated();
    save.queuedText = s.pwaOfflineQueued();
    save.notSentText = s.pwaNotSent();
    save.alreadySentText = s.pwaAlreadySent();
    save.notKeptText = s.pwaNotKept();
    return save;
}

// Common end of both show functions. The form must be a released one with no other owner, because
// the body will dispose of it.
ui::OverlayResult openSheet(QWidget* context, const ExpenseServices& services, ExpenseForm* form,
                            ExpenseBodyInputs inputs, QString title, std::function<bool()> isDirty,
                            std::function<void()> onDiscarded) {
    const GroupSaveContext save = saveContextFor(context, services);
    ui::SheetOptions sheet;
    sheet.title = std::move(title);
    sheet.size = ui::SheetSize::detents;
    // The builders capture by value and so do not depend on this function's locals.
    sheet.footer = [form, save, services](QWidget* parent) -> QWidget* {
        return new ExpenseFooter(form, save, services, parent);
    };
    sheet.isDirty = std::move(isDirty);
    sheet.onDiscarded = std::move(onDiscarded);
    // The body built here takes the form over, so this builder may run only once for a form; a
    // second body would dispose of it again.
    ui::AdaptiveSheet* opened = ui::openAdaptiveSheet(
        context,
        [form, inputs](QWidget* parent) -> QWidget* { return new ExpenseBody(form, inputs, parent); }, sheet);
    return opened->result();
}

}  // namespace

// A plain function rather than a coroutine: form and sheet are set up before it returns, and only
// awaitSheet() waits. `context` is therefore not needed once the call is back.
QCoro::Task<> showExpenseSheet(QWidget* context, ExpenseServices services, QString currency, QString groupId,
                               ExpenseSheetOptions options) {
    ExpenseForm::CreateArgs args;
    args.currency = currency;
    args.groupId = groupId;
    args.languageCode = uiLanguageOf(context);
    args.myId = signedInId(services.session);
    args.members = options.members;
    args.prefill = options.prefill;
    args.queuedId = options.queuedId;
    args.today = todayOf(services);
    // No parent: the body hands it to disposeAfterSheet when the sheet goes.
    ExpenseForm* form = ExpenseForm::create(std::move(args)).release();
    if (options.receipt) {
        // Before anyone listens: the form was created without it, so it counts as a change.
        form->setReceipt(std::make_shared<const platform::PickedImage>(*options.receipt));
    }
    ExpenseBodyInputs inputs;
    inputs.scope = options.scope;
    inputs.global = globalAmountsOf(services.container);
    // Restoring a draft would overwrite a prefill or the content of a queued expense, so only a
    // blank new expense offers one.
    inputs.offerDraft = !options.prefill && !options.queuedId;
    // Passed even when nothing is offered, because closing the sheet may still have to save or
    // clear a draft.
    inputs.store = draftStoreOf(services);
    inputs.services = services;
    const QPointer<ExpenseForm> guarded = form;
    const bool queued = options.queuedId.has_value();
    auto isDirty = [guarded, queued] {
        // A queued expense never counts as dirty here, and a form stops being dirty for the sheet
        // as soon as it is submitted.
        return !queued && guarded && guarded->dirty() && !guarded->submitted;
    };
    auto onDiscarded = [guarded] {
        if (guarded) {
            // Read by keepDraftOnClose() when the body goes: the stored draft of this group is
            // then cleared instead of the input being saved.
            guarded->discarded = true;
        }
    };
    return awaitSheet(openSheet(context, services, form, std::move(inputs),
                                l10n::StringsScope::of(context).expensesNewTitle(), isDirty, onDiscarded));
}

QCoro::Task<> showExpenseEditSheet(QWidget* context, ExpenseServices services, EditingExpense editing,
                                   QList<Participant> members) {
    const l10n::Strings s = l10n::StringsScope::of(context);
    const std::shared_ptr<const l10n::Translator> translator = translatorOf(context);
    // Shared with the realDescription callback, which the form can call after this function has
    // returned.
    const auto titles = std::make_shared<core::ExpenseTitles>(
        categoryLabelOf(translator), s.txdetailExpense(),
        QSet<QString>{QStringLiteral("Allgemein"), QStringLiteral("General"),
                      QStringLiteral("\u0639\u0627\u0645"), QStringLiteral("\u06AF\u0634\u062A\u06CC")});
    ExpenseForm::EditArgs args;
    args.editing = std::move(editing);
    args.languageCode = uiLanguageOf(context);
    args.myId = signedInId(services.session);
    args.members = std::move(members);
    args.realDescription = [titles](const QString& description, const QString& category) {
        return titles->real(description, category);
    };
    args.today = todayOf(services);
    args.youLabel = s.commonYou();
    ExpenseForm* form = ExpenseForm::edit(std::move(args)).release();
    // Scope, store and offerDraft keep their defaults, so an edit shows no quick amounts of a
    // group and neither offers nor stores a draft.
    ExpenseBodyInputs inputs;
    inputs.services = services;
    const QPointer<ExpenseForm> guarded = form;
    auto isDirty = [guarded] { return guarded && guarded->dirty() && !guarded->submitted; };
    // No discard callback is passed, since an edit has no draft that would need clearing.
    return awaitSheet(
        openSheet(context, services, form, std::move(inputs), s.expensesEditTitle(), isDirty, nullptr));
}

// Takes the members from what the query client already holds, so the sheet opens without waiting
// for a request. If the group is not there, the list starts empty and the body's own group watch
// fills it in.
QCoro::Task<> openExpenseEdit(QWidget* context, ExpenseServices services, api::ExpenseDetail detail) {
    QList<Participant> members;
    if (detail.groupId() && services.container) {
        data::QueryClient& queries = *services.container->read(data::queryClientProvider);
        api::TobrixApi& api = *services.container->read(data::apiProvider);
        const data::QueryState<api::GroupDetail> group =
            queries.peek(people::groupQuery(api, *detail.groupId()));
        if (group.data) {
            members = participantsOf(group.data->members());
        }
    }
    return showExpenseEditSheet(context, std::move(services), EditingExpense::fromDetail(detail), members);
}

// -------------------------------------------------------------------------------------------------
// Edit flag

ExpenseEditFlag::ExpenseEditFlag(
    ExpenseServices services, QWidget* page, std::function<bool()> takeFlag,
    std::function<platform::Subscription(QObject*, std::function<void()>)> locationChanges, QWidget* parent)
    : QWidget(parent), services_(std::move(services)), page_(page), takeFlag_(std::move(takeFlag)) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    if (page) {
        // The page becomes a child of this widget, which can then stand in its place in the
        // layout.
        page->setParent(this);
        layout->addWidget(page);
    }
    // A flag may come before or after the expense has loaded, so check() runs on location changes
    // as well as from setDetail().
    if (locationChanges) {
        location_ = locationChanges(this, [this] { check(); });
    }
}

ExpenseEditFlag::~ExpenseEditFlag() = default;

// Takes a new or refreshed expense, or none. The group watch depends only on the group id.
void ExpenseEditFlag::setDetail(std::optional<api::ExpenseDetail> detail) {
    detail_ = detail ? std::make_shared<api::ExpenseDetail>(std::move(*detail)) : nullptr;
    const std::optional<QString> group = detail_ ? detail_->groupId() : std::nullopt;
    // A refreshed expense of the same group keeps its watch and its settled state; starting over
    // would delay the sheet for nothing.
    if (group != watchedGroup_) {
        watchedGroup_ = group;
        group_.reset();
        // Reset before subscribing, so that a state reported during the subscription is not
        // overwritten.
        groupSettled_ = false;
        if (group && services_.container) {
            group_ = people::groupDetailProvider(*services_.container, *group, this,
                                                 [this](const data::QueryState<api::GroupDetail>& state) {
                                                     // A failed load settles the group as well. Otherwise
                                                     // the sheet would never open for a group that cannot
                                                     // be loaded.
                                                     groupSettled_ = state.hasData || groupFailed(state);
                                                     check();
                                                 });
        }
    }
    // Needed for an expense without a group and for one whose group had settled before, where no
    // group callback may follow.
    check();
}

// True once the sheet could open: an expense is there and its group, if it has one, has loaded or
// failed.
bool ExpenseEditFlag::listening() const {
    if (!detail_) {
        return false;
    }
    return !detail_->groupId() || groupSettled_;
}

void ExpenseEditFlag::check() {
    // The flag is asked for last. If asking uses it up, it is not lost while the expense or its
    // group is still loading.
    if (!listening() || !takeFlag_ || !takeFlag_()) {
        return;
    }
    // Opened once the current handler is over: the flag may fire inside a location change.
    const api::ExpenseDetail detail = *detail_;
    // The expense is captured by value, because setDetail() may replace it before the timer fires.
    // With this widget as the timer's context, nothing opens once it is gone.
    QTimer::singleShot(0, this, [this, detail] {
        core::spawn(openExpenseEdit(this, services_, detail),
                    QStringLiteral("edit expense from the location"));
    });
}

// -------------------------------------------------------------------------------------------------
// Services, receipt row and the editor of queued expenses

namespace {

// Connects the receipt row to the form through small callbacks, so the receipts feature needs no
// knowledge of ExpenseForm. Each one checks that the form still exists.
QWidget* buildReceiptRow(platform::ProviderContainer* container, QWidget* parent, ExpenseForm& form) {
    receipts::ReceiptRowForm row;
    // Only an expense that already exists has an id to pass on; for a new one the field stays
    // unset.
    if (form.editing()) {
        row.editedExpenseId = form.editing()->id;
    }
    const QPointer<ExpenseForm> guarded = &form;
    row.receipt = [guarded]() -> std::shared_ptr<const platform::PickedImage> {
        return guarded ? guarded->receipt() : nullptr;
    };
    row.setReceipt = [guarded](std::shared_ptr<const platform::PickedImage> image) {
        if (guarded) {
            guarded->setReceipt(std::move(image));
        }
    };
    // Wraps the Qt connection in a Subscription, so the row stops listening when it lets go of it.
    // If the form is gone, an empty one is returned.
    row.changes = [guarded](QObject* context, std::function<void()> onChange) {
        if (!guarded) {
            return platform::Subscription();
        }
        return platform::Subscription(
            QObject::connect(guarded.data(), &ExpenseForm::changed, context, onChange));
    };
    return receipts::buildExpenseReceiptRow(parent, receipts::ReceiptSectionServices::from(*container), row);
}

// An empty instant is passed on as no value rather than as a DateValue made from an empty string.
QString localDayText(const QString& instant) {
    return people::localDayOf(instant.isEmpty() ? std::nullopt
                                                : std::optional<core::DateValue>(core::DateValue(instant)));
}

// Reopens an expense waiting in the outbox as a filled-in new expense. Without services or a
// context it returns a task that is already finished.
QCoro::Task<> editQueued(std::optional<ExpenseServices> services, QWidget* context, data::OutboxItem item) {
    if (!services || !context) {
        return core::ready();
    }
    const std::shared_ptr<const l10n::Translator> translator = translatorOf(context);
    // The outbox keeps only the request, so the form's content is rebuilt from its id and body.
    const QueuedGroupExpense queued =
        queuedGroupExpense(item.request.id(), item.request.body(), categoryLabelOf(translator), localDayText);
    ExpenseSheetOptions options;
    // The id marks the form as a queued one, which in showExpenseSheet() and keepDraftOnClose()
    // also keeps it away from the draft store.
    options.queuedId = queued.id;
    options.prefill = queued.prefill;
    return showExpenseSheet(context, std::move(*services), queued.currency, queued.groupId,
                            std::move(options));
}

}  // namespace

const platform::Provider<std::optional<ExpenseReceiptRow>> expenseReceiptRowProvider(
    QStringLiteral("expenseReceiptRowProvider"), [](platform::ProviderContainer& container) {
        // The row builder keeps a plain pointer to the container, so it must not be called after
        // the container is gone.
        platform::ProviderContainer* owner = &container;
        return std::make_shared<std::optional<ExpenseReceiptRow>>(ExpenseReceiptRow(
            [owner](QWidget* parent, ExpenseForm& form) { return buildReceiptRow(owner, parent, form); }));
    });

// Gathers everything the sheets need in one value that can be copied freely. Several members are
// plain pointers into objects held by the container, so a copy must not be used after the
// container has gone.
ExpenseServices ExpenseServices::from(platform::ProviderContainer& container) {
    ExpenseServices services;
    services.container = &container;
    services.outbox = container.read(data::outboxProvider).get();
    services.online = &container.read(offline::isOnlineProvider)->value();
    services.clock = container.read(platform::clockProvider).get();
    services.session = auth::sessionSourceOf(container).get();
    services.drafts = container.read(offline::formDraftStoreProvider).get();
    services.prefs = container.read(platform::sharedPreferencesProvider);
    services.writes = container.read(expenseWritesProvider);
    // Both receipt callbacks share ownership of the job list, so it lives as long as any copy of
    // these services.
    const std::shared_ptr<receipts::PendingReceipts> jobs = container.read(receipts::pendingReceiptsProvider);
    // Starting is asynchronous and spawned as a task of its own, while parking is a direct call.
    // The upload therefore does not hold up the sheet.
    services.receipts.start = [jobs](receipts::AttachmentTarget target, platform::PickedImage image) {
        core::spawn(jobs->start(std::move(target), std::move(image)), QStringLiteral("upload receipt"));
    };
    services.receipts.park = [jobs](receipts::AttachmentTarget target, platform::PickedImage image) {
        jobs->park(std::move(target), std::move(image));
    };
    services.receiptRow = *container.read(expenseReceiptRowProvider);
    services.address = addressFieldServices(container, {});
    services.addressLookupEnabled = container.read(platform::addressLookupEnabledProvider).get();
    services.friendSheet = friends::FriendSheetServices::from(container);
    return services;
}

// Describes to the outbox how to edit a queued group expense. The services are fetched when an
// item is opened, not here, and may be missing by then, which editQueued() handles.
offline::OutboxEditor groupExpenseOutboxEditor(std::function<std::optional<ExpenseServices>()> services) {
    offline::OutboxEditor editor;
    editor.op = data::OutboxOp::createExpense;
    editor.open = [services](QWidget* context, data::OutboxItem item) {
        return editQueued(services(), context, std::move(item));
    };
    // The operation alone does not say that an entry belongs to a group, so isGroupEntry() narrows
    // the choice.
    editor.accepts = [](const data::OutboxItem& item) { return isGroupEntry(item); };
    return editor;
}

}  // namespace tobrix::expense
