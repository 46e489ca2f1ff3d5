/*
 * Shows an address field with lookup hits below it and a button that locates the device. A user's
 * edit goes from the field into the TextController and then to the AddressFieldController, whose
 * changed signal leads to apply. There addressFieldView derives a plain view from the state, and
 * the widgets are set from it. Writes to the text from elsewhere come back through
 * TextController::changed. lookupEnabled_ gates both the lookups and the view, and view_ keeps
 * what was applied last, so that the rows are rebuilt just when the hits differ.
 */
#include "features/expense/src/ui/address_field.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QVBoxLayout>

#include "features/expense/src/state/text_controller.h"
#include "l10n/src/catalog/strings_scope.h"
#include "l10n/src/catalog/translator.h"
#include "platform/providers/watched.h"
#include "ui/src/bidi/rtl.h"
#include "ui/src/bidi/user_text.h"
#include "ui/src/forms/text_field.h"
#include "ui/src/input/clickable.h"
#include "ui/src/typography/type_scale.h"
#include "ui/src/widgets/icons.h"
#include "ui/src/widgets/loading.h"
#include "ui/src/widgets/small_components.h"
#include "ui/src/widgets/text_fit.h"
#include "ui/src/widgets/text_label.h"

namespace tobrix::expense {

namespace {

constexpr int kLocateIconSize = 20;
constexpr int kLocateSpinnerSize = 16;
constexpr int kPlaceIconSize = 18;
constexpr int kGapUnderField = 4;
constexpr int kRowPaddingVertical = 8;
constexpr int kRowPaddingHorizontal = 4;
constexpr int kRowIconGap = 10;
constexpr int kRowRadius = 10;
constexpr int kNoteIndent = 4;

QString uiLanguage(const QObject* place) {
    if (l10n::StringsScope* scope = l10n::StringsScope::find(place)) {
        return scope->translator()->code();
    }
    // English is the fallback for a widget that has no strings scope around it.
    return QStringLiteral("en");
}

// One hit: a place mark and the address on at most two lines.
ui::Clickable* suggestionRow(const platform::AddressSuggestion& suggestion, std::function<void()> onTap,
                             QWidget* parent) {
    auto* row = new ui::Clickable(parent);
    // The place id in the object name tells the rows apart.
    row->setObjectName(QStringLiteral("address-suggestion-") + suggestion.placeId);
    row->setAccessibleName(suggestion.displayName);
    row->setRingRadius(kRowRadius);
    auto* content = new QWidget(row);
    auto* layout = new QHBoxLayout(content);
    ui::rtl::setLogicalMargins(layout, kRowPaddingHorizontal, kRowPaddingVertical, kRowPaddingHorizontal,
                               kRowPaddingVertical);
    layout->setSpacing(kRowIconGap);
    layout->addWidget(
        new ui::IconGlyph(QStringLiteral("place"), kPlaceIconSize, &ui::TokenColors::textSecondary, content),
        0, Qt::AlignTop);
    auto* name = new ui::UserText(suggestion.displayName, ui::TobrixTypeScale::of(parent).subhead, content);
    name->setMaxLines(2);
    name->setWordWrap(true);
    name->setColorRole(&ui::TokenColors::text);
    // A long address ends in an ellipsis on its second line and shows whole on hover.
    ui::markUserName(name);
    // An address reads in its own direction (its first strong letter), whatever the interface's.
    name->setTextDirection(suggestion.displayName.isRightToLeft() ? Qt::RightToLeft : Qt::LeftToRight);
    layout->addWidget(name, 1);
    row->setContent(content);
    row->onTap = std::move(onTap);
    row->refresh();
    return row;
}

ui::TextLabel* note(const QString& objectName, QWidget* parent) {
    auto* label = new ui::TextLabel(parent);
    label->setObjectName(objectName);
    label->setTextStyle(ui::TobrixTypeScale::of(parent).caption);
    label->setColorRole(&ui::TokenColors::textSecondary);
    return label;
}

}  // namespace

AddressFieldView addressFieldView(const AddressFieldState& state, bool lookupEnabled) {
    AddressFieldView view;
    view.lookup = lookupEnabled;
    // With the lookup off, the rest of the view keeps its defaults, so hits, errors or a spinner
    // still held in the state are not shown.
    if (!lookupEnabled) {
        view.locateEnabled = false;
        return view;
    }
    // The ellipsis covers the wait before the first hits. While earlier hits are on show, a
    // further search leaves them in place without it.
    view.showSearching = state.searching && state.suggestions.isEmpty();
    view.rows = state.suggestions;
    // Also shown while searching, so the line is already there when the hits arrive.
    view.showAttribution = !state.suggestions.isEmpty() || state.searching;
    view.showLocationError = state.locationError;
    view.locateEnabled = !state.locating;
    view.locateSpinner = state.locating;
    return view;
}

QString addressFieldLabel(const l10n::Strings& strings) {
    return strings.expensesAddress() + QStringLiteral(" (") + strings.commonOptional() + QLatin1Char(')');
}

AddressField::AddressField(TextController& text, QString label, AddressFieldServices services,
                           const platform::Watched<bool>* enabled, QWidget* parent)
    : QWidget(parent) {
    // Has to be filled in before services is moved into the controller. The lambda looks the
    // language up at each call, so the answer is not frozen at construction, when the widget may
    // not yet sit under its scope.
    if (!services.languageCode) {
        services.languageCode = [this] { return uiLanguage(this); };
    }
    controller_ = new AddressFieldController(text, std::move(services), this);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    ui::AppTextField::Options options;
    // Must be read before the next line moves the label out, since a moved-from string no longer
    // tells whether one was given.
    customLabel_ = !label.isEmpty();
    options.label = std::move(label);
    options.maxLength = AddressFieldController::kMaxLength;
    // Text and selection enter the model in one change, with the selection taken from the field.
    // The changed signal this causes finds the same text in the field and writes nothing back. The
    // controller is told last, when the model already holds the edit, and not at all while the
    // lookup is off.
    options.onChanged = [this](const QString& edited) {
        const ui::TextEditingValue value = field_->value();
        controller_->text().setValue(edited, value.selectionBase, value.selectionExtent);
        if (lookupEnabled_) {
            controller_->textEdited(edited);
        }
    };
    field_ = new ui::AppTextField(options, this);
    field_->setObjectName(QStringLiteral("expense-address"));
    // The model's present text is copied once by hand, because the changed signal connected below
    // reports later changes and not the starting value.
    field_->setText(text.text());
    column->addWidget(field_);

    auto* locateContent = new QWidget;
    auto* locateStack = new QHBoxLayout(locateContent);
    locateStack->setContentsMargins(0, 0, 0, 0);
    locateIcon_ = new ui::IconGlyph(QStringLiteral("my_location"), kLocateIconSize,
                                    &ui::TokenColors::textSecondary, locateContent);
    locateSpinner_ = new ui::AppSpinner(kLocateSpinnerSize, locateContent);
    // Icon and spinner share this layout, and apply shows one of the two at a time.
    locateStack->addWidget(locateIcon_, 0, Qt::AlignCenter);
    locateStack->addWidget(locateSpinner_, 0, Qt::AlignCenter);
    // The name is empty at first; retranslate sets it together with the tooltip.
    locate_ = new ui::TapTarget(QString(), locateContent, [this] { controller_->locate(); });
    locate_->setObjectName(QStringLiteral("address-locate"));
    field_->setTrailing(locate_);

    column->addSpacing(kGapUnderField);
    searching_ = note(QStringLiteral("address-searching"), this);
    searching_->setText(QStringLiteral("\u2026"));
    auto* searchingRow = new QHBoxLayout;
    ui::rtl::setLogicalMargins(searchingRow, kNoteIndent, 0, kNoteIndent, 0);
    searchingRow->addWidget(searching_);
    column->addLayout(searchingRow);
    rowsBox_ = new QWidget(this);
    rowsBox_->setObjectName(QStringLiteral("address-suggestions"));
    rowsLayout_ = new QVBoxLayout(rowsBox_);
    rowsLayout_->setContentsMargins(0, 0, 0, 0);
    rowsLayout_->setSpacing(0);
    column->addWidget(rowsBox_);
    attribution_ = note(QStringLiteral("address-attribution"), this);
    auto* attributionRow = new QHBoxLayout;
    ui::rtl::setLogicalMargins(attributionRow, kNoteIndent, 0, kNoteIndent, 0);
    attributionRow->addWidget(attribution_);
    column->addLayout(attributionRow);

    // The form's own writes (a pick, the device's address, a reset) reach the field without
    // counting as the user's edits.
    connect(&text, &TextController::changed, this, [this] {
        const QString& now = controller_->text().text();
        // After a user's edit the field already holds this text. Without the check, each keystroke
        // would be written back into the field being typed in.
        if (now != field_->text()) {
            field_->setText(now);
        }
    });
    connect(controller_, &AddressFieldController::changed, this, &AddressField::apply);
    // Without a switch, lookupEnabled_ keeps its initial true. The callback runs apply, which
    // touches the child widgets, and their pointers have no initial value, so this and the binding
    // below must come after all of them are created.
    if (enabled) {
        enabledWatch_ = enabled->value(this, [this](const bool& on) {
            lookupEnabled_ = on;
            apply();
        });
    }
    l10n::StringsScope::bind(this, [this](const l10n::Strings& s) { retranslate(s); });
    // Brings the widgets in line with the initial state, without relying on the registrations
    // above having called back already.
    apply();
}

AddressField::~AddressField() = default;

ui::TapTarget* AddressField::locationButton() const {
    return lookupEnabled_ ? locate_ : nullptr;
}

void AddressField::retranslate(const l10n::Strings& strings) {
    const QString useLocation = strings.expensesUseLocation();
    locate_->setAccessibleName(useLocation);
    locate_->setTooltip(useLocation);
    locateSpinner_->setSemanticLabel(useLocation);
    attribution_->setText(strings.expensesAddressAttribution());
    // Kept in a member because apply is what shows it. The apply at the end of this method also
    // puts an error already on show into the new language.
    locationError_ = strings.expensesLocationError();
    // A label given by the caller is left as it is when the language changes.
    if (!customLabel_) {
        field_->setLabel(addressFieldLabel(strings));
    }
    apply();
}

void AddressField::apply() {
    const AddressFieldView next = addressFieldView(controller_->state(), lookupEnabled_);
    // Compared before view_ is overwritten, as the old rows are gone afterwards. State changes
    // that leave the hits alone, such as the start of a locate, then keep the row widgets.
    const bool rowsChanged = next.rows != view_.rows;
    view_ = next;
    locate_->setVisible(view_.lookup);
    locate_->setEnabledState(view_.locateEnabled);
    locateIcon_->setVisible(!view_.locateSpinner);
    locateSpinner_->setVisible(view_.locateSpinner);
    searching_->setVisible(view_.showSearching);
    attribution_->setVisible(view_.showAttribution);
    // No value means no error, so an error shown earlier is taken away once the state drops it.
    const std::optional<QString> error =
        view_.showLocationError ? std::optional<QString>(locationError_) : std::nullopt;
    if (error != field_->error()) {
        field_->setError(error);
    }
    if (rowsChanged) {
        rebuildRows();
    }
}

// Replaces all row widgets with new ones for the hits in view_, which apply must have updated by
// then.
void AddressField::rebuildRows() {
    for (ui::Clickable* row : rows_) {
        row->hide();
        // Deletion waits for the event loop, because a tap on a row calls pick, and a state change
        // from there may lead back here while that row's handler is still running. Hiding it first
        // takes the old row off the screen at once.
        row->deleteLater();
    }
    rows_.clear();
    for (const platform::AddressSuggestion& suggestion : view_.rows) {
        // The suggestion is captured by value, since view_.rows is replaced by a later apply while
        // the row may still exist.
        auto* row = suggestionRow(
            suggestion, [this, suggestion] { controller_->pick(suggestion); }, rowsBox_);
        rowsLayout_->addWidget(row);
        rows_.append(row);
    }
    // An empty box is hidden, so it takes no room between the field and the attribution.
    rowsBox_->setVisible(!rows_.isEmpty());
}

}  // namespace tobrix::expense
