/*
 * Runs the sheet that records a payment between two parties. showSettleSheet() creates one
 * SettleForm, which the body and the footer share. Taps on directions, chips and suggestions write
 * to the form; its changed() signal then runs apply() in both, and each works out anew what to
 * show, so neither calls the other. SettleBody disposes of the form when it is destroyed, so
 * handlers test form_ before using it. SettleFooter::record() completes a copy of its context and
 * hands it to recordSettlement(), whose `kept` callback closes the sheet.
 */
#include <QHBoxLayout>
#include <QVBoxLayout>

#include "core/src/time/dates.h"
#include "core/src/util/async.h"
#include "data/src/online/online_monitor.h"
#include "data/src/providers.h"
#include "features/auth/public/session_source.h"
#include "features/offline/public/offline.h"
#include "features/people/public/people_writes.h"
#include "features/settle/public/party_flow.h"
#include "features/settle/src/ui/settle_views.h"
#include "features/settle/src/ui/sheet_support.h"
#include "l10n/src/catalog/strings_scope.h"
#include "platform/desktop/clock_provider.h"
#include "platform/providers/watched.h"
#include "ui/src/forms/amount_field.h"
#include "ui/src/forms/form_controller.h"
#include "ui/src/forms/form_sheet.h"
#include "ui/src/forms/text_field.h"
#include "ui/src/overlays/adaptive_sheet.h"
#include "ui/src/overlays/toast.h"
#include "ui/src/pickers/chips.h"
#include "ui/src/pickers/date_field.h"
#include "ui/src/typography/type_scale.h"
#include "ui/src/widgets/cards.h"
#include "ui/src/widgets/small_components.h"
#include "ui/src/widgets/text_label.h"

namespace tobrix::settle {

namespace {

constexpr int kSheetFlowAvatar = 44;
constexpr int kChipAvatar = 22;
constexpr int kChipRowSpacing = 6;
constexpr int kPartyLabelSize = 13;
constexpr int kSheetSemiBold = 600;

// Both idsOf() overloads keep the order, so syncChips() treats a reordered set as a different one.
QStringList idsOf(const QList<SettleChip>& chips) {
    QStringList ids;
    for (const SettleChip& chip : chips) {
        ids.append(chip.id);
    }
    return ids;
}

QStringList idsOf(const QList<ui::PickChip*>& chips) {
    QStringList ids;
    for (const ui::PickChip* chip : chips) {
        // Reads back the property syncChips() sets on each chip it makes; a chip without it would
        // count as having an empty id.
        ids.append(chip->property("settleId").toString());
    }
    return ids;
}

// Brings a row of chips to the state: the same chips change their selection in place (a chip may
// be the one being tapped); a different set is built anew.
template <typename MakeChip>
void syncChips(ui::ChipFlow* flow, QList<ui::PickChip*>& shown, const QList<SettleChip>& wanted,
               MakeChip makeChip) {
    // Shown a, b and wanted a, b are updated in place; wanted b, a is built anew. Equal id lists
    // also have equal lengths, which keeps wanted[i] in range. Only selection and label are
    // renewed here, so what makeChip captures for a tap must stay right for as long as the id
    // does.
    if (idsOf(shown) == idsOf(wanted)) {
        for (int i = 0; i < shown.size(); ++i) {
            shown[i]->setSelected(wanted[i].selected);
            shown[i]->setLabel(wanted[i].label);
        }
        return;
    }
    shown.clear();
    QList<QWidget*> children;
    for (const SettleChip& chip : wanted) {
        ui::PickChip* made = makeChip(chip);
        made->setProperty("settleId", chip.id);
        shown.append(made);
        children.append(made);
    }
    flow->setChildren(children);
}

}  // namespace

SettleServices SettleServices::from(platform::ProviderContainer& container) {
    SettleServices services;
    // The services borrow raw pointers from what the container provides, so the container has to
    // keep those objects alive while the services are in use.
    services.container = &container;
    services.outbox = container.read(data::outboxProvider).get();
    // The address of the watched value, not its present bool, so the connection can be read again
    // at the moment of recording.
    services.online = &container.read(offline::isOnlineProvider)->value();
    services.clock = container.read(platform::clockProvider).get();
    services.session = auth::sessionSourceOf(container).get();
    services.friendWrites = container.read(people::friendWritesProvider);
    return services;
}

// -------------------------------------------------------------------------------------------------
// Body

SettleBody::SettleBody(SettleForm* form, SettleBodyInputs inputs, QWidget* parent)
    : QWidget(parent), form_(form), inputs_(std::move(inputs)) {
    setObjectName(QStringLiteral("settle-body"));
    QVBoxLayout* layout = ui::sheetColumn(this);
    // Empty names for now; apply() sets the real ones once the strings are there.
    flow_ = new PartyFlow(QString(), QString(), kSheetFlowAvatar, this);
    layout->addWidget(flow_);

    direction_ = new QWidget(this);
    ui::sheetColumn(direction_, kChipRowSpacing);
    layout->addWidget(direction_);

    suggestions_ = new ui::ChipFlow(false, this);
    suggestions_->setObjectName(QStringLiteral("settle-suggestions"));
    layout->addWidget(suggestions_);

    amount_ = ui::formAmountField(form, QStringLiteral("settle-amount"), false, this);
    layout->addWidget(amount_);

    date_ = ui::formDateField(form, QStringLiteral("settle-date"), this);
    layout->addWidget(date_);

    // Connected only after the controls exist, since apply() writes to them without checks.
    connect(form, &SettleForm::changed, this, &SettleBody::apply);
    l10n::StringsScope::bind(this, [this](const l10n::Strings& s) {
        strings_.emplace(s);
        // Direction labels are texts: build them again in the new language.
        delete segmented_;
        // syncDirection() tests this pointer to decide whether to build the control; without the
        // reset it would go on using the deleted one. The party chips can stay, as their labels
        // are renewed in place.
        segmented_ = nullptr;
        apply();
    });
}

SettleBody::~SettleBody() {
    disposeAfterSheet(form_);
}

// Runs after each form change and each new set of strings, and does nothing while the form or the
// strings are missing. state_ is worked out first because the sync methods read it.
void SettleBody::apply() {
    if (!form_ || !strings_) {
        return;
    }
    state_ = settleSheetState(*form_, inputs_, *strings_);
    flow_->setNames(state_.payerName, state_.payeeName);
    syncDirection();
    syncSuggestions();
    // The field gets the form's own text back, so a change that didn't come from typing shows as
    // well.
    ui::showAmount(amount_, state_.amountLabel, form_->currency(), form_->amountText());
    date_->setLabel(strings_->commonDate());
    date_->setValue(form_->day());
}

// Builds the control for the present direction kind when it is first needed and updates it from
// then on. `segmented` offers the two directions between the user and one other party,
// `partyChips` a row of payers and a row of payees, and `none` hides the whole area.
void SettleBody::syncDirection() {
    QLayout* column = direction_->layout();
    direction_->setVisible(state_.direction != DirectionControl::none);
    if (state_.direction == DirectionControl::segmented) {
        if (!segmented_) {
            const QString you = strings_->commonYou();
            const QString other = state_.otherName;
            // The key tells whether the user pays. With "You" and "Ann", true reads from You to
            // Ann and false from Ann to You.
            std::vector<std::pair<bool, QString>> segments{{true, flowLabel(*strings_, you, other)},
                                                           {false, flowLabel(*strings_, other, you)}};
            // Captures the names by value because the control may call it after this method has
            // returned.
            auto builder = [you, other](QWidget* parent, const bool& userPays, bool selected) {
                return userPays ? flowSegment(parent, you, selected, other)
                                : flowSegment(parent, other, selected, you);
            };
            segmented_ = new ui::Segmented<bool>(
                segments, state_.userPays,
                [this](const bool& userPays) {
                    // Looked up at the tap; without another party the tap changes nothing.
                    const std::optional<SettleParty> otherParty_ = otherParty(inputs_.parties, inputs_.me);
                    if (!form_ || !otherParty_) {
                        return;
                    }
                    if (userPays) {
                        form_->setParties(inputs_.me, otherParty_->id);
                    } else {
                        form_->setParties(otherParty_->id, inputs_.me);
                    }
                },
                builder, direction_);
            segmented_->setObjectName(QStringLiteral("settle-direction"));
            column->addWidget(segmented_);
        }
        // Runs on later updates too, so the control follows the form when the parties change by
        // another way, such as a suggestion.
        static_cast<ui::Segmented<bool>*>(segmented_)->setSelected(state_.userPays);
        return;
    }
    if (state_.direction != DirectionControl::partyChips) {
        return;
    }
    // The rows are built once. Their label texts are set below, outside this block, so a new
    // language reaches them too.
    if (!partyRows_) {
        partyRows_ = new QWidget(direction_);
        QVBoxLayout* rows = ui::sheetColumn(partyRows_, kChipRowSpacing);
        const ui::TextStyle labelStyle =
            ui::TobrixTypeScale::of(this).footnote.withSize(kPartyLabelSize).withWeight(kSheetSemiBold);
        payerLabel_ = sheetText(labelStyle, &ui::TokenColors::textSecondary, partyRows_);
        payerFlow_ = new ui::ChipFlow(false, partyRows_);
        payerFlow_->setObjectName(QStringLiteral("settle-payers"));
        payeeLabel_ = sheetText(labelStyle, &ui::TokenColors::textSecondary, partyRows_);
        payeeFlow_ = new ui::ChipFlow(false, partyRows_);
        payeeFlow_->setObjectName(QStringLiteral("settle-payees"));
        rows->addWidget(payerLabel_);
        rows->addWidget(payerFlow_);
        rows->addSpacing(kChipRowSpacing);
        rows->addWidget(payeeLabel_);
        rows->addWidget(payeeFlow_);
        column->addWidget(partyRows_);
    }
    payerLabel_->setText(strings_->settleFrom());
    payeeLabel_->setText(strings_->settleTo());
    // Gives the chip maker for one of the two rows. A tap replaces that row's side and reads the
    // other from the form at that moment: with Ann paying Ben, tapping Cid among the payers asks
    // for Cid paying Ben.
    const auto chipFor = [this](bool payerRow) {
        return [this, payerRow](const SettleChip& chip) {
            ui::PickChip::Options options;
            options.label = chip.label;
            options.selected = chip.selected;
            // Stays empty when no party has the chip's id.
            QString avatarName;
            for (const SettleParty& party : inputs_.parties) {
                if (party.id == chip.id) {
                    avatarName = party.name;
                    break;
                }
            }
            options.leading = new ui::Avatar(avatarName, kChipAvatar);
            const QString id = chip.id;
            options.onTap = [this, id, payerRow] {
                if (!form_) {
                    return;
                }
                if (payerRow) {
                    form_->setParties(id, form_->toUserId());
                } else {
                    form_->setParties(form_->fromUserId(), id);
                }
            };
            return new ui::PickChip(options);
        };
    };
    syncChips(payerFlow_, payerChips_, state_.payerChips, chipFor(true));
    syncChips(payeeFlow_, payeeChips_, state_.payeeChips, chipFor(false));
}

void SettleBody::syncSuggestions() {
    suggestions_->setVisible(!state_.suggestionChips.isEmpty());
    syncChips(suggestions_, suggestionChips_, state_.suggestionChips, [this](const SettleChip& chip) {
        ui::PickChip::Options options;
        options.label = chip.label;
        options.selected = chip.selected;
        // Each suggestion chip must carry its suggestion, as it is dereferenced unchecked. The
        // copy lets the handler outlast state_, which the next apply() replaces.
        const Suggestion suggestion = *chip.suggestion;
        options.onTap = [this, suggestion] {
            if (!form_) {
                return;
            }
            // Without another party, applyBalance() gets nullopt for that side.
            const std::optional<SettleParty> other = otherParty(inputs_.parties, inputs_.me);
            form_->applyBalance(suggestion, inputs_.me,
                                other ? std::optional<QString>(other->id) : std::nullopt);
        };
        return new ui::PickChip(options);
    });
}

// -------------------------------------------------------------------------------------------------
// Footer

SettleFooter::SettleFooter(SettleForm* form, RecordContext context, const platform::Watched<bool>* online,
                           QWidget* parent)
    : ui::SaveFooter(QStringLiteral("settle-record"), parent),
      form_(form),
      context_(std::move(context)),
      online_(online) {
    connect(form, &SettleForm::changed, this, &SettleFooter::apply);
    bindTexts();
}

void SettleFooter::apply() {
    if (!strings()) {
        return;
    }
    // Recording is on offer only while the form exists, is ready and hasn't been submitted, so a
    // second tap after submission finds nothing to start.
    offer(strings()->settleRecord(), form_ && form_->ready() && !form_->submitted(), [this] { record(); });
}

// Fills in what has to be read at the tap, the connection and the texts in the current language.
// It works on a copy, so context_ stays as showSettleSheet() set it.
void SettleFooter::record() {
    if (!form_ || !strings()) {
        return;
    }
    RecordContext context = context_;
    // Without a watched value the connection counts as present.
    context.online = !online_ || online_->value();
    context.note = strings()->settleSettledNote();
    context.recordedText = strings()->settleRecorded();
    context.queuedText = strings()->pwaOfflineQueued();
    context.alreadySentText = strings()->pwaAlreadySent();
    context.notKeptText = strings()->pwaNotKept();
    // `kept` may be called after the sheet was dismissed; the QPointer is then null and there is
    // nothing to close.
    QPointer<SettleFooter> self(this);
    context.kept = [self] {
        if (self) {
            ui::AdaptiveSheetScope::closeWith(self);
        }
    };
    recordSettlement(*form_, context);
}

// -------------------------------------------------------------------------------------------------
// Opening

QCoro::Task<> showSettleSheet(QWidget* context, SettleServices services, QString currency, QString me,
                              QList<SettleParty> parties, SettleSheetOptions options) {
    // Without a prefill the parties must pass canSettle(); otherwise an error toast appears and no
    // sheet opens. A prefill skips the test because it already names the payment.
    if (!options.prefill && !canSettle(parties, me)) {
        ui::Toast::show(context, l10n::StringsScope::of(context).errorsGeneric(), ui::ToastKind::error);
        return core::ready();
    }
    const QString language = ui::sheetLanguage(context);
    // Serves twice: as the form's day when the options give none, and as the form's own idea of
    // today.
    const QString today = core::todayISO(*services.clock);
    const SettleDraft draft = settleDefaults(currency, me, parties, options.prefill, options.suggestions);
    // No parent: the body hands it to disposeAfterSheet when the sheet goes.
    auto* form = new SettleForm(options.day.value_or(today), draft, language, today);

    SettleBodyInputs inputs{me, parties, sortedSuggestions(options.suggestions), options.lockDirection};
    RecordContext record;
    record.outbox = services.outbox;
    record.groupId = options.groupId;
    record.editingId = options.editingId;
    record.clock = services.clock;
    // Taken from the widget that opened the sheet, not from the sheet, which may close before the
    // toast is due.
    record.toasts = ui::Toast::of(context);
    const platform::Watched<bool>* online = services.online;

    ui::SheetOptions sheet;
    sheet.title = l10n::StringsScope::of(context).settleTitle();
    // This function is no coroutine and may return before the builders run, so the footer and body
    // builders capture by value. Both hold the same form pointer, which is how they share one
    // state.
    sheet.footer = [form, record, online](QWidget* parent) -> QWidget* {
        return new SettleFooter(form, record, online, parent);
    };
    return ui::showSheetUntilClosed(
        context, [form, inputs](QWidget* parent) -> QWidget* { return new SettleBody(form, inputs, parent); },
        sheet);
}

}  // namespace tobrix::settle
