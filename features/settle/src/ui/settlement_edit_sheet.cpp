/*
 * Builds the sheet for editing a recorded payment: a body with the fields and a footer with the
 * save button. The two halves share one SettlementEditForm and never call each other; the form's
 * changed signal makes both redraw from it. Saving turns the form into an update, marks it busy
 * and runs the write, then closes the sheet or clears busy so the user can try again. The body's
 * destructor gives the form up, so both halves hold it through a QPointer and test it before use.
 */
#include <QPointer>
#include <QVBoxLayout>

#include "api/src/dto/requests_records.h"
#include "api/src/session_source.h"
#include "core/src/format/currency.h"
#include "core/src/time/dates.h"
#include "core/src/util/async.h"
#include "features/people/public/friend_view.h"
#include "features/people/public/people_writes.h"
#include "features/settle/public/party_flow.h"
#include "features/settle/src/ui/settle_views.h"
#include "l10n/src/catalog/strings_scope.h"
#include "platform/providers/watched.h"
#include "ui/src/forms/amount_field.h"
#include "ui/src/forms/form_controller.h"
#include "ui/src/forms/form_sheet.h"
#include "ui/src/forms/text_field.h"
#include "ui/src/overlays/adaptive_sheet.h"
#include "ui/src/overlays/toast.h"
#include "ui/src/pickers/chips.h"
#include "ui/src/pickers/date_field.h"
#include "ui/src/widgets/cards.h"

namespace tobrix::settle {

namespace {
constexpr int kEditFlowAvatar = 44;
constexpr int kNoteLength = 200;
}  // namespace

// Creates the controls in display order and fills in what needs no strings. Labels, the direction
// switch and the remaining values follow once strings are bound. The form must be non-null here,
// as it is read without a check.
SettlementEditBody::SettlementEditBody(SettlementEditForm* form, const api::SessionSource* session,
                                       QWidget* parent)
    : QWidget(parent), form_(form) {
    setObjectName(QStringLiteral("settlement-edit-body"));
    QVBoxLayout* layout = ui::sheetColumn(this);
    const EditableSettlement& settlement = form->settlement();
    flow_ = new PartyFlow(settlement.fromName, settlement.toName, kEditFlowAvatar, this);
    layout->addWidget(flow_);
    // An empty holder that keeps the direction switch's place in the layout, so rebuildDirection()
    // can replace the switch without disturbing its neighbours.
    direction_ = new QWidget(this);
    ui::sheetColumn(direction_, 0);
    layout->addWidget(direction_);

    amount_ = ui::formAmountField(form, QStringLiteral("settle-edit-amount"), true, this);
    layout->addWidget(amount_);

    currencies_ = ui::formCurrencyChoice(form, QStringLiteral("settle-edit-currencies"), this);
    layout->addWidget(currencies_);

    date_ = ui::formDateField(form, QStringLiteral("settle-edit-date"), this);
    layout->addWidget(date_);

    ui::AppTextField::Options noteOptions;
    noteOptions.maxLength = kNoteLength;
    // Writes each edit straight to the form. The check covers a form that is destroyed before the
    // field.
    noteOptions.onChanged = [this](const QString& text) {
        if (form_) {
            form_->setNoteText(text);
        }
    };
    note_ = new ui::AppTextField(noteOptions, this);
    note_->setObjectName(QStringLiteral("settle-edit-note"));
    note_->setText(form->noteText());
    layout->addWidget(note_);

    connect(form, &SettlementEditForm::changed, this, &SettlementEditBody::apply);
    // rebuildDirection() has to run before apply(), which uses segmented_ without a null check. A
    // changed signal that comes before the strings is harmless, because apply() returns while
    // strings_ is empty.
    l10n::StringsScope::bind(this, [this](const l10n::Strings& s) {
        strings_.emplace(s);
        rebuildDirection();
        apply();
    });
    // With a session, the currency choices are set again each time it reports a state; without
    // one, they are set once, with no user currencies.
    if (session) {
        session_ = session->sessionValue(this, [this](const api::SessionState& state) {
            setUserCurrencies(state.user ? state.user->currencies() : QString());
        });
    } else {
        setUserCurrencies(QString());
    }
}

SettlementEditBody::~SettlementEditBody() {
    disposeAfterSheet(form_);
}

// Combines the payment's stored currency with the user's own, but selects the form's current one,
// so a choice already made in the sheet survives a session update.
void SettlementEditBody::setUserCurrencies(const QString& currencies) {
    if (!form_) {
        return;
    }
    currencies_->setChoices(editCurrencyOptions(form_->settlement().currency, currencies), form_->currency());
}

// The segment labels contain translated text and are fixed at construction, so new strings need a
// new control. The selection is taken from the form, which keeps a swap the user has already made.
void SettlementEditBody::rebuildDirection() {
    if (!form_ || !strings_) {
        return;
    }
    // Deleting null is fine on the first run. Later, the old switch must go first, or two would
    // sit in the holder.
    delete segmented_;
    const QString from = form_->settlement().fromName;
    const QString to = form_->settlement().toName;
    // The boolean is the swapped flag: false shows the stored direction, true the reverse. For a
    // payment from Ann to Bob, false reads Ann to Bob and true reads Bob to Ann.
    std::vector<std::pair<bool, QString>> segments{{false, flowLabel(*strings_, from, to)},
                                                   {true, flowLabel(*strings_, to, from)}};
    // Captures the names by value because the control may call the builder after this function has
    // returned.
    auto builder = [from, to](QWidget* parent, const bool& swapped, bool selected) {
        return swapped ? flowSegment(parent, to, selected, from) : flowSegment(parent, from, selected, to);
    };
    segmented_ = new ui::Segmented<bool>(
        segments, form_->swapped(),
        [this](const bool& swapped) {
            if (form_) {
                form_->setSwapped(swapped);
            }
        },
        builder, direction_);
    segmented_->setObjectName(QStringLiteral("settle-edit-direction"));
    direction_->layout()->addWidget(segmented_);
}

void SettlementEditBody::apply() {
    if (!form_ || !strings_) {
        return;
    }
    const EditableSettlement& settlement = form_->settlement();
    if (form_->swapped()) {
        flow_->setNames(settlement.toName, settlement.fromName);
    } else {
        flow_->setNames(settlement.fromName, settlement.toName);
    }
    // The member is declared as the untyped base, so this cast is valid only while
    // rebuildDirection() creates a Segmented<bool>.
    static_cast<ui::Segmented<bool>*>(segmented_)->setSelected(form_->swapped());
    // The label includes the currency symbol, so it has to be set again whenever the currency
    // changes, not just with new strings.
    ui::showAmount(amount_,
                   strings_->commonAmount() + QStringLiteral(" (") + core::currencySymbol(form_->currency()) +
                       QLatin1Char(')'),
                   form_->currency(), form_->amountText());
    currencies_->setSelected(form_->currency());
    date_->setLabel(strings_->commonDate());
    date_->setValue(form_->day());
    note_->setLabel(strings_->commonNote());
    note_->setHint(strings_->commonOptional());
    ui::showText(note_, form_->noteText());
}

// -------------------------------------------------------------------------------------------------

SettlementEditFooter::SettlementEditFooter(SettlementEditForm* form, EditSaveContext context,
                                           const core::Clock* clock, const platform::Watched<bool>* online,
                                           QWidget* parent)
    : ui::SaveFooter(QStringLiteral("settle-edit-save"), parent),
      form_(form),
      context_(std::move(context)),
      clock_(clock),
      online_(online) {
    connect(form, &SettlementEditForm::changed, this, &SettlementEditFooter::apply);
    bindTexts();
    // Connectivity is not part of the form, so it needs its own trigger to redraw the button.
    if (online_) {
        onlineWatch_ = online_->changes(this, [this](const bool&) { apply(); });
    }
}

void SettlementEditFooter::apply() {
    if (!form_ || !strings()) {
        return;
    }
    // Without an online flag, the footer counts as online.
    const bool online = !online_ || online_->value();
    const EditFooterState state =
        editFooterState(*form_, online, strings()->commonRequired(), strings()->commonNeedsInternet());
    button()->setLabel(strings()->commonSave());
    button()->setLoading(state.busy);
    button()->setDisabledReason(state.reason);
    // A disabled state also removes the handler, so a press then has nothing to call.
    button()->setOnPressed(state.enabled ? std::function<void()>([this] { save(); }) : nullptr);
}

void SettlementEditFooter::save() {
    if (!form_ || !strings() || !clock_ || !context_.update) {
        return;
    }
    // Leaving here happens before busy is set, so a form that yields no body stays editable.
    const std::optional<api::SettlementUpdate> body = editBodyOf(*form_, *clock_);
    if (!body) {
        return;
    }
    form_->setBusy(true);
    // The texts are filled into a copy at the press, so they match the language shown at that
    // moment, and context_ stays reusable for another attempt.
    EditSaveContext context = context_;
    context.updatedText = strings()->settleUpdated();
    const l10n::Strings texts = *strings();
    context.errorText = [texts](std::exception_ptr error) {
        return people::writeErrorText(texts.translator(), error, texts.commonErrorTitle());
    };
    // The write holds values only; the footer (and so the form) is touched again only while it
    // is still shown. Busy stays set on success: the sheet closes.
    core::runFor(
        this, saveSettlementEdit(form_->settlement().id, *body, context),
        [this](bool saved) {
            if (saved) {
                ui::AdaptiveSheetScope::closeWith(this);
            } else if (form_) {
                form_->setBusy(false);
            }
        },
        [](std::exception_ptr error) { core::reportUnhandledError(QStringLiteral("save payment"), error); },
        QStringLiteral("save payment"));
}

// -------------------------------------------------------------------------------------------------

QCoro::Task<> showSettlementEditSheet(QWidget* context, SettleServices services,
                                      EditableSettlement settlement) {
    const QString language = ui::sheetLanguage(context);
    // Both days must be computed before the form is created, because settlement is moved into it
    // and occurredAt is read here.
    const QString today = core::todayISO(*services.clock);
    const QString day = people::localDayOf(core::DateValue(settlement.occurredAt), *services.clock);
    // No parent: the body hands it to disposeAfterSheet when the sheet goes.
    auto* form = new SettlementEditForm(std::move(settlement), language, today, day);
    // The sheet may ask whether it is dirty after the form is gone; the QPointer then answers
    // false.
    const QPointer<SettlementEditForm> watched(form);

    EditSaveContext save;
    // The update closure shares ownership of the writes object, so it stays alive for as long as
    // any copy of the closure does.
    std::shared_ptr<people::FriendWrites> writes = services.friendWrites;
    save.update = [writes](QString id, api::SettlementUpdate update) {
        return writes->updateSettlement(std::move(id), std::move(update));
    };
    save.toasts = ui::Toast::of(context);
    const platform::Watched<bool>* online = services.online;
    const api::SessionSource* session = services.session;

    ui::SheetOptions options;
    options.title = l10n::StringsScope::of(context).settleEditTitle();
    options.isDirty = [watched] { return watched && watched->dirty(); };
    const core::Clock* clock = services.clock;
    options.footer = [form, save, clock, online](QWidget* parent) -> QWidget* {
        return new SettlementEditFooter(form, save, clock, online, parent);
    };
    return ui::showSheetUntilClosed(
        context,
        [form, session](QWidget* parent) -> QWidget* {
            return new SettlementEditBody(form, session, parent);
        },
        options);
}

}  // namespace tobrix::settle
