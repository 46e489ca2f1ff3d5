/*
 * Shows a draft made by the assistant as a card that is read as a summary or edited in place. The
 * card works on its own copy, draft_: each edit makes a new draft, patch() stores it and reports
 * it to the owner, and setDraft() replaces it from outside. render() brings the widgets in line
 * with draft_, busy_ and openField_. Most parts are hosts that are emptied and refilled each time,
 * while the edit fields are built once and kept, so that typing is not interrupted. Nothing is
 * rendered until a StringsScope can be found.
 */
#include "features/assistant/src/ui/draft_card.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include "core/src/format/money_format.h"
#include "features/assistant/src/state/chat_rules.h"
#include "features/assistant/src/state/view_rules.h"
#include "features/assistant/src/ui/assistant_parts.h"
#include "l10n/src/catalog/strings_scope.h"
#include "l10n/src/catalog/translator.h"
#include "l10n/src/generated/strings.h"
#include "ui/src/bidi/text_direction.h"
#include "ui/src/forms/amount_field.h"
#include "ui/src/forms/text_field.h"
#include "ui/src/pickers/chips.h"
#include "ui/src/pickers/date_field.h"
#include "ui/src/typography/type_scale.h"
#include "ui/src/widgets/buttons.h"
#include "ui/src/widgets/cards.h"
#include "ui/src/widgets/icons.h"
#include "ui/src/widgets/money.h"
#include "ui/src/widgets/text_label.h"

namespace tobrix::assistant {

using api::AssistantDraft;

namespace {

constexpr int kCardGap = 10;
constexpr int kCardEditGap = 12;
constexpr int kCardBannerIcon = 22;
constexpr int kCardBannerGap = 10;
constexpr int kCardSummaryGap = 4;
constexpr int kCardActionGap = 4;
constexpr int kCardCurrencyWidth = 96;
constexpr int kCardBoldWeight = 700;

const QString kCardCurrencyField = QStringLiteral("currency");

// Removes everything a host shows; the widgets go once the current event is over.
void clearHost(QWidget* host) {
    QLayout* layout = host->layout();
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (QWidget* widget = item->widget()) {
            // The widget stays a child of the host until it is deleted, so it would be painted
            // over the new content if it were not hidden.
            widget->hide();
            widget->deleteLater();
        }
        delete item;
    }
}

// The parent owns the host. The layout is always a QVBoxLayout without margins, which clearHost()
// and the cast to editLayout_ rely on.
QWidget* columnHost(QWidget* parent, int spacing) {
    auto* host = new QWidget(parent);
    auto* layout = new QVBoxLayout(host);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    return host;
}

// Falls back to English when the widget is under no StringsScope, since translatorOf() is asked
// only once a scope has been found.
QString languageOf(const QObject* place) {
    return l10n::StringsScope::find(place) ? l10n::StringsScope::translatorOf(place)->code()
                                           : QStringLiteral("en");
}

// Any kind other than group or wallet gets the person icon.
QString bannerIcon(const QString& kind) {
    if (kind == QLatin1String("group")) {
        return QStringLiteral("create_new_folder");
    }
    if (kind == QLatin1String("wallet")) {
        return QStringLiteral("account_balance_wallet");
    }
    return QStringLiteral("person_add");
}

}  // namespace

// Whether the card opens in the editor is decided here, once, from the first draft: one that asks
// a question starts in editing. setDraft() leaves editing_ as it is, so a later draft does not
// move the user between summary and editor. The constructor builds only the frame; texts,
// visibility and button actions come from render().
AssistantDraftCard::AssistantDraftCard(const AssistantDraft& draft, DraftCardActions actions, bool busy,
                                       std::function<QString()> todayIso, QWidget* parent)
    : QWidget(parent),
      draft_(draft),
      actions_(std::move(actions)),
      busy_(busy),
      todayIso_(std::move(todayIso)),
      editing_(draftAsksQuestion(draft)) {
    setObjectName(QStringLiteral("draft-") + draft.key());
    layout_ = new QVBoxLayout(this);
    layout_->setContentsMargins(0, 0, 0, 0);
    layout_->setSpacing(kCardGap);
    const ui::TobrixTypeScale& scale = ui::TobrixTypeScale::of(this);
    banner_ = columnHost(this, 0);
    layout_->addWidget(banner_);
    quote_ = new ui::TextLabel(QString(), scale.footnote, this);
    quote_->setObjectName(QStringLiteral("draft-quote"));
    quote_->setColorRole(&ui::TokenColors::textSecondary);
    quote_->setWordWrap(true);
    quote_->setMaxLines(2);
    layout_->addWidget(quote_);
    summary_ = columnHost(this, kCardSummaryGap);
    summary_->setObjectName(QStringLiteral("draft-summary"));
    layout_->addWidget(summary_);
    edit_ = columnHost(this, kCardEditGap);
    edit_->setObjectName(QStringLiteral("draft-edit-rows"));
    editLayout_ = static_cast<QVBoxLayout*>(edit_->layout());
    layout_->addWidget(edit_);

    auto* actionsRow = new QHBoxLayout;
    actionsRow->setSpacing(kCardActionGap);
    editButton_ = new ui::AppButton(
        QString(), [this] { startEditing(); },
        ui::AppButton::Options{.variant = ui::AppButtonVariant::ghost,
                               .size = ui::AppButtonSize::sm,
                               .icon = QStringLiteral("edit")},
        this);
    editButton_->setObjectName(QStringLiteral("draft-edit"));
    actionsRow->addWidget(editButton_);
    details_ = new ui::AppButton(
        QString(),
        [this] {
            // The callback is looked up at the moment of the click, so it is the one from the
            // latest setDraft(). Ignore and confirm instead receive copies in render(), which
            // therefore has to run after actions_ changes.
            if (actions_.onDetails) {
                actions_.onDetails();
            }
        },
        ui::AppButton::Options{.variant = ui::AppButtonVariant::ghost, .size = ui::AppButtonSize::sm}, this);
    details_->setObjectName(QStringLiteral("draft-details"));
    actionsRow->addWidget(details_);
    actionsRow->addStretch(1);
    // Built without an action; render() supplies it through setState(), as it does for confirm_.
    ignore_ = new RoundAction(QString(), QStringLiteral("close"), false, this);
    ignore_->setObjectName(QStringLiteral("draft-ignore"));
    actionsRow->addWidget(ignore_);
    confirm_ = new RoundAction(QString(), QStringLiteral("check"), true, this);
    confirm_->setObjectName(QStringLiteral("draft-confirm"));
    actionsRow->addWidget(confirm_);
    layout_->addLayout(actionsRow);

    // Sets the texts of widgets that outlive a render. Those in the refilled hosts get theirs when
    // render() builds them again.
    l10n::StringsScope::bind(this, [this](const l10n::Strings& s) {
        editButton_->setLabel(s.commonEdit());
        details_->setLabel(s.assistantDetails());
        ignore_->setAccessibleName(s.assistantIgnore());
        ignore_->setToolTip(s.assistantIgnore().toHtmlEscaped());
        confirm_->setAccessibleName(s.commonSave());
        confirm_->setToolTip(s.commonSave().toHtmlEscaped());
        // amount_ stays null until the editor is first built. title_ is made in the same call, so
        // this one test covers both.
        if (amount_) {
            amount_->field()->setLabel(s.commonAmount());
            title_->setLabel(s.commonDescription());
            title_->setHint(s.commonDescription());
        }
        render();
    });
}

AssistantDraftCard::~AssistantDraftCard() = default;

// In the editor, the amount and description boxes keep the text they show, because renderEdit()
// does not write it again. A draft that only echoes the user's own typing therefore leaves the
// cursor alone. Currency, category and date do follow the new draft.
void AssistantDraftCard::setDraft(const AssistantDraft& draft, DraftCardActions actions, bool busy) {
    draft_ = draft;
    actions_ = std::move(actions);
    busy_ = busy;
    render();
}

void AssistantDraftCard::startEditing() {
    if (!editing_) {
        editing_ = true;
        render();
    }
}

// At most one choice list is open. With "currency" open, toggling "currency" closes it, and
// toggling another field closes it and opens that one instead.
void AssistantDraftCard::toggle(const QString& field) {
    openField_ = openField_ == field ? std::nullopt : std::optional<QString>(field);
    render();
}

void AssistantDraftCard::pick(const QString& field, const api::AssistantChoice& choice) {
    // Closed before patch(), since the owner may answer onPatch with setDraft(), which renders at
    // once and would draw the list open again.
    openField_.reset();
    patch(pickChoice(draft_, choice, field));
    render();
}

// Stores the draft before telling the owner, so a setDraft() made from inside onPatch is not
// overwritten afterwards. It does not render: text fields call it on every change, and rebuilding
// the hosts each time would be wasted work. Callers that change what the card shows have to call
// render() or update the widget themselves.
void AssistantDraftCard::patch(const AssistantDraft& next) {
    draft_ = next;
    if (actions_.onPatch) {
        actions_.onPatch(next);
    }
}

// True when the draft carries at least one of the given reasons.
bool AssistantDraftCard::flagged(std::initializer_list<const char*> reasons) const {
    for (const char* reason : reasons) {
        if (draft_.reasons().contains(QLatin1String(reason))) {
            return true;
        }
    }
    return false;
}

QString AssistantDraftCard::today() const {
    // Uses the clock passed to the constructor when there is one, otherwise the system's local
    // date.
    return todayIso_ ? todayIso_() : ui::isoDate(QDate::currentDate());
}

// Rebuilds the banner and whichever half is on show, then sets the buttons. It may be called at
// any time and as often as needed, since it reads everything from the members.
void AssistantDraftCard::render() {
    // The strings come from the scope, so without one there is nothing to write. The callback
    // bound in the constructor calls render() again with strings at hand.
    if (!l10n::StringsScope::find(this)) {
        return;
    }
    const l10n::Strings s = l10n::StringsScope::of(this);
    clearHost(banner_);
    if (const auto target = draft_.createTarget()) {
        const ui::TobrixTypeScale& scale = ui::TobrixTypeScale::of(this);
        auto* box = new QWidget(banner_);
        box->setObjectName(QStringLiteral("draft-create-banner"));
        auto* row = new QHBoxLayout(box);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(kCardBannerGap);
        row->addWidget(
            new ui::IconGlyph(bannerIcon(target->kind()), kCardBannerIcon, &ui::TokenColors::accent, box), 0,
            Qt::AlignTop);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(2);
        auto* title = new ui::TextLabel(s.assistantWillCreate(target->name()),
                                        scale.subhead.withWeight(kCardBoldWeight), box);
        // Together with setMaxLines(0) below, this lets a long name wrap, where the quote further
        // down is held to two lines.
        title->setWordWrap(true);
        title->setMaxLines(0);
        texts->addWidget(title);
        auto* hint = new ui::TextLabel(s.assistantWillCreateHint(), scale.footnote, box);
        hint->setColorRole(&ui::TokenColors::textSecondary);
        hint->setWordWrap(true);
        hint->setMaxLines(0);
        texts->addWidget(hint);
        row->addLayout(texts, 1);
        banner_->layout()->addWidget(box);
    }
    banner_->setVisible(draft_.createTarget().has_value());
    // The quotation marks go with the words' own direction.
    quote_->setText(QStringLiteral("“") + draft_.sourceText() + QStringLiteral("”"));
    quote_->setTextDirection(ui::detectTextDirection(draft_.sourceText()));
    // Tests the source text and not the label, which holds the two quotation marks even when there
    // are no words.
    quote_->setVisible(!draft_.sourceText().isEmpty());

    // Only the visible half is rebuilt. The other keeps its old content while hidden and is
    // refreshed before it is shown again.
    summary_->setVisible(!editing_);
    edit_->setVisible(editing_);
    if (editing_) {
        renderEdit();
    } else {
        renderSummary();
    }

    editButton_->setVisible(!editing_);
    details_->setVisible(static_cast<bool>(actions_.onDetails));
    // An empty function leaves a button without an action. Ignore loses its action while the card
    // is busy. Confirm has one only if draftCanConfirm() agrees, and it is told about busy_
    // separately.
    ignore_->setState(busy_ ? std::function<void()>() : actions_.onIgnore, false);
    confirm_->setState(draftCanConfirm(draft_) ? actions_.onConfirm : std::function<void()>(), busy_);
}

// Rebuilds the read-only lines from top to bottom. The amount row is always there; the place,
// payer, description and meta lines are left out when they have nothing to say, so no gaps remain.
void AssistantDraftCard::renderSummary() {
    const l10n::Strings s = l10n::StringsScope::of(this);
    const ui::TobrixTypeScale& scale = ui::TobrixTypeScale::of(this);
    clearHost(summary_);
    QLayout* column = summary_->layout();
    auto* amountRow = new QWidget(summary_);
    auto* row = new QHBoxLayout(amountRow);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(kCardBannerGap);
    // Tests whether an amount is known, not its value, so an amount of 0 is shown as money. With
    // no amount and the currency EUR the row reads "— EUR".
    if (draft_.amountCents()) {
        auto* money = new ui::Money(
            *draft_.amountCents(), draft_.currency(),
            ui::Money::Options{.size = ui::MoneySize::inline_, .textStyle = scale.headline}, amountRow);
        money->setObjectName(QStringLiteral("draft-money"));
        row->addWidget(money);
    } else {
        auto* none = new ui::TextLabel(QStringLiteral("— ") + draft_.currency(), scale.headline, amountRow);
        none->setObjectName(QStringLiteral("draft-money"));
        // Keeps the dash in front of the currency code in right-to-left languages too.
        none->setTextDirection(Qt::LeftToRight);
        row->addWidget(none);
    }
    const QString direction = draftDirectionText(draft_, s);
    if (!direction.isEmpty()) {
        auto* label = new ui::TextLabel(direction, scale.subhead, amountRow);
        label->setObjectName(QStringLiteral("draft-direction"));
        label->setColorRole(&ui::TokenColors::textSecondary);
        row->addWidget(label);
    }
    row->addStretch(1);
    column->addWidget(amountRow);
    // Adds one line to the summary. The role is a pointer to a member of TokenColors, so it names
    // a colour of the theme and not a fixed value.
    auto line = [&](const QString& name, const QString& text, QColor ui::TokenColors::*role) {
        auto* label = new ui::TextLabel(text, scale.subhead, summary_);
        label->setObjectName(name);
        label->setColorRole(role);
        column->addWidget(label);
    };
    if (const auto where = draftWhereLine(draft_)) {
        line(QStringLiteral("draft-where"), *where, &ui::TokenColors::text);
    }
    if (const auto paidBy = draftPaidByLine(draft_, s)) {
        line(QStringLiteral("draft-paid-by"), *paidBy, &ui::TokenColors::textSecondary);
    }
    if (!draft_.description().isEmpty()) {
        line(QStringLiteral("draft-description"), draft_.description(), &ui::TokenColors::text);
    }
    const QString meta = draftMetaLine(draft_, s, today());
    if (!meta.isEmpty()) {
        line(QStringLiteral("draft-meta"), meta, &ui::TokenColors::textSecondary);
    }
}

// Builds the editor's lasting widgets on first use and does nothing after that, with amount_ as
// the mark that it has run. Building them on every render would lose the cursor and the focus.
// Values taken from draft_ here are only starting values. The empty hosts placed between the
// fields fix the order of the column, so renderEdit() can refill each one without moving its
// neighbours.
void AssistantDraftCard::ensureEditFields() {
    if (amount_) {
        return;
    }
    const l10n::Strings s = l10n::StringsScope::of(this);
    const QString language = languageOf(this);
    // Amount and currency.
    auto* amountRow = new QWidget(edit_);
    auto* row = new QHBoxLayout(amountRow);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(kCardBannerGap);
    amount_ = new ui::AmountField(
        ui::AmountField::Options{.currency = draft_.currency(),
                                 .label = s.commonAmount(),
                                 .onChanged =
                                     [this](const QString& text) {
                                         // patch() does not render, yet a typed amount can decide
                                         // whether the draft may be confirmed, so the confirm
                                         // button is brought up to date by hand.
                                         patch(withAmountText(draft_, text));
                                         confirm_->setState(draftCanConfirm(draft_) ? actions_.onConfirm
                                                                                    : std::function<void()>(),
                                                            busy_);
                                     },
                                 .showPreview = false},
        amountRow);
    amount_->setObjectName(QStringLiteral("draft-amount"));
    // Without a known amount the field is left empty, so its label shows and not a zero.
    if (draft_.amountCents()) {
        amount_->setText(core::formatAmountInput(*draft_.amountCents(), draft_.currency(), language));
    }
    amountLine_ = new AmberUnderline(amount_, amountRow);
    // The row takes the underline that wraps the field, not the field itself. The date and the
    // select buttons are placed the same way.
    row->addWidget(amountLine_, 1, Qt::AlignBottom);
    currencyHost_ = columnHost(amountRow, 0);
    currencyHost_->setFixedWidth(kCardCurrencyWidth);
    row->addWidget(currencyHost_, 0, Qt::AlignBottom);
    editLayout_->addWidget(amountRow);
    amountExtras_ = columnHost(edit_, kCardGap);
    editLayout_->addWidget(amountExtras_);
    editLayout_->addWidget(new HairlineDivider(edit_));
    whereHost_ = columnHost(edit_, kCardGap);
    editLayout_->addWidget(whereHost_);
    directionHost_ = columnHost(edit_, 0);
    editLayout_->addWidget(directionHost_);
    // Description.
    title_ = new ui::AppTextField(
        ui::AppTextField::Options{
            .kind = ui::FieldKind::text,
            .label = s.commonDescription(),
            .hint = s.commonDescription(),
            .onChanged = [this](const QString& text) { patch(draft_.withDescription(text)); }},
        edit_);
    title_->setObjectName(QStringLiteral("draft-title"));
    title_->setText(draft_.description());
    editLayout_->addWidget(title_);
    // Category, by kind.
    const QStringList keys = draftCategories(draft_);
    // With no categories to offer, the picker is not built and categories_ stays null, which
    // renderEdit() checks for.
    if (!keys.isEmpty()) {
        categories_ = new ui::CategoryPicker(
            draft_.category().isEmpty() ? std::nullopt : std::optional<QString>(draft_.category()),
            [this](std::optional<QString> category) {
                // Removing the choice arrives as nullopt, and the draft then gets "general". The
                // picker is told of the choice directly, because patch() does not render.
                patch(draft_.withCategory(category.value_or(QStringLiteral("general"))));
                categories_->setSelected(category);
            },
            keys, true, edit_);
        categories_->setObjectName(QStringLiteral("draft-categories"));
        editLayout_->addWidget(categories_);
    }
    // Date.
    auto* dateBox = columnHost(edit_, kCardGap);
    date_ = new ui::DateField(ui::DateField::Options{.value = draft_.dateISO(),
                                                     .onChanged =
                                                         [this](const QString& day) {
                                                             // Unlike the text fields, a new day is followed by a
                                                             // full render, which writes the date back to the
                                                             // field and updates the marks beside it.
                                                             patch(draft_.withDateISO(day));
                                                             render();
                                                         },
                                                     .label = s.commonDate(),
                                                     .today = today()},
                              dateBox);
    date_->setObjectName(QStringLiteral("draft-date"));
    dateLine_ = new AmberUnderline(date_, dateBox);
    dateBox->layout()->addWidget(dateLine_);
    dateHeard_ = columnHost(dateBox, 0);
    dateBox->layout()->addWidget(dateHeard_);
    editLayout_->addWidget(dateBox);
}

// Brings the editor in line with draft_, from top to bottom. Buttons, choice lists and heard lines
// are made anew in their hosts, while the lasting fields only receive values and flags.
// ensureEditFields() has to come first, since all the hosts used below are created there.
void AssistantDraftCard::renderEdit() {
    ensureEditFields();
    const l10n::Strings s = l10n::StringsScope::of(this);
    // Currency: a plain button unless the draft offers currencies.
    clearHost(currencyHost_);
    const std::optional<api::AssistantOption> currencies = draftOption(draft_, kCardCurrencyField);
    // Checks that the draft still offers currencies as well, so an openField_ left from an earlier
    // draft opens nothing.
    const bool currencyOpen = currencies && openField_ == kCardCurrencyField;
    auto* currency = new SelectButton(
        draft_.currency(), currencies.has_value(), currencyOpen,
        currencies ? std::function<void()>([this] { toggle(kCardCurrencyField); }) : std::function<void()>(),
        currencyHost_);
    currency->setObjectName(QStringLiteral("draft-currency"));
    auto* currencyLine = new AmberUnderline(currency, currencyHost_);
    currencyLine->setFlagged(flagged({"currencyUnclear"}));
    currencyHost_->layout()->addWidget(currencyLine);
    amount_->setCurrency(draft_.currency());
    amountLine_->setFlagged(flagged({"amountUnclear"}));

    clearHost(amountExtras_);
    if (currencyOpen) {
        amountExtras_->layout()->addWidget(new ChoiceList(
            currencies->choices(), draft_.currency(), s.assistantGroupHint(),
            [this](const api::AssistantChoice& choice) { pick(kCardCurrencyField, choice); }, amountExtras_));
    }
    // One line covers both reasons: if amount and currency are both unclear, the heard words are
    // shown once.
    if (flagged({"amountUnclear", "currencyUnclear"})) {
        amountExtras_->layout()->addWidget(heardLine(s.assistantHeard(), draft_.sourceText(), amountExtras_));
    }
    // An empty host that stayed visible would still be given the column's spacing of 12 on both
    // sides, so it is hidden. The hosts below follow the same rule.
    amountExtras_->setVisible(amountExtras_->layout()->count() > 0);

    clearHost(whereHost_);
    // The divider is added only along with the section, so no lone line remains when there is
    // nothing to ask.
    if (QWidget* where = whereSection(whereHost_)) {
        whereHost_->layout()->addWidget(where);
        whereHost_->layout()->addWidget(new HairlineDivider(whereHost_));
    }
    whereHost_->setVisible(whereHost_->layout()->count() > 0);

    clearHost(directionHost_);
    if (QWidget* direction = directionControl(directionHost_)) {
        directionHost_->layout()->addWidget(direction);
    }
    directionHost_->setVisible(directionHost_->layout()->count() > 0);

    // An empty category in the draft means none is set, which the picker takes as nullopt.
    if (categories_) {
        categories_->setSelected(draft_.category().isEmpty() ? std::nullopt
                                                             : std::optional<QString>(draft_.category()));
    }
    const bool showDate = draftShowsDate(draft_, today());
    date_->parentWidget()->setVisible(showDate);
    date_->setToday(today());
    date_->setValue(draft_.dateISO());
    dateLine_->setFlagged(flagged({"dateUnclear"}));
    clearHost(dateHeard_);
    if (flagged({"dateUnclear"})) {
        dateHeard_->layout()->addWidget(heardLine(s.assistantHeard(), draft_.sourceText(), dateHeard_));
    }
    dateHeard_->setVisible(flagged({"dateUnclear"}));
}

// Builds the questions about person, target and payer, one select button for each option the draft
// offers. Returns null when there is no option and no doubt. Otherwise the section belongs to the
// parent, and the caller adds it to a layout.
QWidget* AssistantDraftCard::whereSection(QWidget* parent) {
    const l10n::Strings s = l10n::StringsScope::of(this);
    QList<api::AssistantOption> options;
    for (const api::AssistantOption& option : draft_.options()) {
        // Currency has its own button beside the amount, so it is left out here to avoid asking
        // twice.
        if (option.field() != kCardCurrencyField) {
            options.append(option);
        }
    }
    const bool isFlagged = flagged({"personUnclear", "targetUnclear", "payerUnclear"});
    if (options.isEmpty() && !isFlagged) {
        return nullptr;
    }
    auto* section = columnHost(parent, kCardGap);
    section->setObjectName(QStringLiteral("draft-where-section"));
    auto* heading =
        new ui::TextLabel(s.assistantWhereLabel(), ui::TobrixTypeScale::of(this).footnoteStrong, section);
    heading->setColorRole(&ui::TokenColors::textSecondary);
    section->layout()->addWidget(heading);
    for (const api::AssistantOption& option : options) {
        const std::optional<QString> chosen = chosenLabel(draft_, option);
        // Copied because the option lives in a local list that is gone by the time a button is
        // tapped.
        const QString field = option.field();
        const bool open = openField_ == field;
        auto* button = new SelectButton(
            chosen.value_or(s.assistantPickTarget()), true, open, [this, field] { toggle(field); }, section);
        button->setObjectName(QStringLiteral("draft-pick-") + field);
        auto* line = new AmberUnderline(button, section);
        // Only questions still without an answer are marked. With two options under
        // "personUnclear", one of them answered, the underline stays on the other alone.
        line->setFlagged(isFlagged && !chosen);
        section->layout()->addWidget(line);
        if (open) {
            const std::optional<QString> selected = draftValueFor(draft_, field);
            section->layout()->addWidget(new ChoiceList(
                option.choices(), selected, s.assistantGroupHint(),
                [this, field](const api::AssistantChoice& choice) { pick(field, choice); }, section));
        }
    }
    // Without options the section gets this far only if something is flagged, so the underline is
    // set without a test. The button has no action and just shows the target's label, or the
    // prompt when there is none.
    if (options.isEmpty()) {
        const QString label = draft_.targetLabel().value_or(QString());
        auto* button =
            new SelectButton(label.isEmpty() ? s.assistantPickTarget() : label, false, false, {}, section);
        button->setObjectName(QStringLiteral("draft-target"));
        auto* line = new AmberUnderline(button, section);
        line->setFlagged(true);
        section->layout()->addWidget(line);
    }
    if (isFlagged) {
        section->layout()->addWidget(heardLine(s.assistantHeard(), draft_.sourceText(), section));
    }
    return section;
}

// Builds the give or get switch, or returns null for a draft that is neither a one-to-one expense
// nor a settlement. The result is the underline around the switch, owned by the parent.
QWidget* AssistantDraftCard::directionControl(QWidget* parent) {
    const l10n::Strings s = l10n::StringsScope::of(this);
    const bool oneToOne = isOneToOneExpense(draft_);
    if (!oneToOne && !isSettlement(draft_)) {
        return nullptr;
    }
    const QString give = QStringLiteral("give");
    const QString get = QStringLiteral("get");
    // A one-to-one expense keeps its direction in payer, a settlement in settleDirection. Only
    // "person" or "they_paid_me" selects "get"; any other value, an empty one included, shows
    // "give".
    const bool gets = oneToOne ? draft_.payer() == QStringLiteral("person")
                               : draft_.settleDirection() == QStringLiteral("they_paid_me");
    auto* control = new ui::Segmented<QString>(
        {{give, s.expensesYouGive()}, {get, s.expensesYouGet()}}, gets ? get : give,
        [this, oneToOne, get](const QString& value) {
            // The reverse of the mapping above, so both have to change together. oneToOne is
            // captured by value, which ties the switch to the kind of draft it was built for; each
            // render of the editor builds it again.
            const bool toGet = value == get;
            if (oneToOne) {
                patch(draft_.withPayer(toGet ? QStringLiteral("person") : QStringLiteral("me")));
            } else {
                patch(draft_.withSettleDirection(toGet ? QStringLiteral("they_paid_me")
                                                       : QStringLiteral("i_paid_them")));
            }
        },
        {}, parent);
    control->setObjectName(QStringLiteral("draft-direction-control"));
    auto* line = new AmberUnderline(control, parent);
    line->setFlagged(flagged({"payerUnclear"}));
    return line;
}

}  // namespace tobrix::assistant
