/*
 * Shows the search sheets for choosing several currencies, one main currency or the language. Each
 * list is a SearchableList, which asks a rows builder for the matches and replaces its rows on
 * each rebuild(). For the multiple choice, one CurrencySheetState is shared by the body, the
 * footer button and the sheet's options; its changed signal refreshes body and button, and
 * submit() hands the selection to the caller's callback, whose answer decides whether the sheet
 * closes. The other two sheets close on a tap, and the main currency travels back as the sheet's
 * result.
 */
#include "features/settings/public/settings_sheets.h"

#include <QAccessible>
#include <QApplication>
#include <QPointer>
#include <QScrollArea>
#include <QVBoxLayout>

#include "core/src/util/async.h"
#include "features/settings/public/settings_widgets.h"
#include "l10n/src/catalog/strings_scope.h"
#include "l10n/src/locale/l10n_controller.h"
#include "ui/src/forms/form_controller.h"
#include "ui/src/forms/search_field.h"
#include "ui/src/overlays/adaptive_sheet.h"
#include "ui/src/theme/tokens.h"
#include "ui/src/typography/type_scale.h"
#include "ui/src/widgets/buttons.h"
#include "ui/src/widgets/cards.h"
#include "ui/src/widgets/icons.h"
#include "ui/src/widgets/overlay_scroll_bar.h"
#include "ui/src/widgets/text_label.h"

namespace tobrix::settings {

namespace {

constexpr int kSheetGap = 12;
constexpr int kMarkSize = 22;
constexpr int kNoMatchFont = 15;
constexpr int kCountFont = 13;

QVBoxLayout* sheetColumn(QWidget* widget, int spacing) {
    auto* layout = new QVBoxLayout(widget);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    return layout;
}

// One currency: its disc, code and name, and a check circle when selected.
ui::ListRow* currencyRow(const core::Currency& currency, bool selected, std::function<void()> onTap,
                         QWidget* parent) {
    ui::ListRow::Options options;
    options.title = currency.code;
    options.subtitle = currency.name;
    options.leading = new CurrencyDisc(currency.symbol, selected);
    auto* mark = new ui::IconGlyph(
        selected ? QStringLiteral("check_circle") : QStringLiteral("radio_button_unchecked"), kMarkSize,
        selected ? &ui::TokenColors::accent : &ui::TokenColors::textTertiary);
    options.trailing = mark;
    options.onTap = std::move(onTap);
    options.selected = selected;
    options.semanticsLabel = currency.code + QLatin1Char(' ') + currency.name;
    auto* row = new ui::ListRow(options, parent);
    row->setObjectName(QStringLiteral("currency-") + currency.code);
    row->setAccessibleDescription(selected ? QStringLiteral("checked") : QString());
    return row;
}

ui::SheetOptions currencySheetOptions(const l10n::Strings& s, std::shared_ptr<CurrencySheetState> state) {
    ui::SheetOptions options;
    options.title = s.settingsAddCurrency();
    options.isDirty = [state] { return state->form.dirty(); };
    options.footer = [state](QWidget* parent) -> QWidget* {
        const l10n::Strings strings = l10n::StringsScope::of(parent);
        auto* button = new ui::SubmitButton(
            strings.settingsDone(), {}, ui::SubmitButton::Options{.disabledReason = strings.commonRequired()},
            parent);
        button->setObjectName(QStringLiteral("currency-done"));
        // The button can be destroyed while a save is still running, so the handlers below check
        // this pointer before they use it.
        QPointer<ui::SubmitButton> guard(button);
        auto apply = [guard, state] {
            if (!guard) {
                return;
            }
            guard->setLoading(state->form.saving());
            if (state->form.canSave()) {
                guard->setOnPressed([guard, state] {
                    core::runFor(guard, state->submit(), [guard](bool close) {
                        // False, after a save that failed or did not start, leaves the sheet open
                        // with the selection intact for another try.
                        if (close && guard) {
                            ui::AdaptiveSheetScope::closeWith(guard);
                        }
                    });
                });
            } else {
                guard->setOnPressed({});
            }
        };
        // The slot holds a share of state, which is also the sender, so the two keep each other
        // alive. Passing the button as context breaks that circle: the connection ends when the
        // button is destroyed, and its share goes with it.
        QObject::connect(state.get(), &CurrencySheetState::changed, button, apply);
        // Called once by hand, because the signal reports only later changes and the button would
        // otherwise start without its handler.
        apply();
        return button;
    };
    return options;
}

// Takes the result first and does not touch the sheet pointer after suspending, because the sheet
// may be gone by then.
QCoro::Task<> awaitSheet(ui::AdaptiveSheet* sheet) {
    const ui::OverlayResult result = sheet->result();
    co_await result;
}

// The main-currency rows: a tap closes the sheet with the code.
SearchableList::RowsBuilder mainCurrencyRows(const QString& main) {
    // main is copied into the builder, which runs again on each rebuild after this function has
    // returned. The number of rows it returns matters: 0 makes SearchableList show its no-match
    // message.
    return [main](QWidget* list, QVBoxLayout* rows, const QString& query) {
        const QList<core::Currency> matches = filterCurrencies(query);
        for (const core::Currency& currency : matches) {
            QPointer<QWidget> place(list);
            const QString code = currency.code;
            rows->addWidget(currencyRow(
                currency, currency.code == main,
                [place, code] {
                    if (place) {
                        // The value must be a QString inside the any, since
                        // showMainCurrencySheet() reads the result back as that type.
                        ui::AdaptiveSheetScope::closeWith(place, std::any(code));
                    }
                },
                list));
        }
        return static_cast<int>(matches.size());
    };
}

QCoro::Task<> pickLanguage(QPointer<QWidget> place, LanguageChoices choices, QString code) {
    // Tapping the current language only closes the sheet. Otherwise the switch is awaited first,
    // and the list may have been destroyed by then, hence the check of place before closing.
    if (choices.current && code != choices.current() && choices.setLocale) {
        auto task = choices.setLocale(code);
        co_await std::move(task);
    }
    if (place) {
        ui::AdaptiveSheetScope::closeWith(place);
    }
}

SearchableList::RowsBuilder languageRows(LanguageChoices choices) {
    return [choices](QWidget* list, QVBoxLayout* rows, const QString& query) {
        const QList<l10n::LocaleMeta> offered =
            choices.offered ? choices.offered() : QList<l10n::LocaleMeta>();
        const QList<l10n::LocaleMeta> matches = filterLocales(offered, query);
        const QString current = choices.current ? choices.current() : QString();
        for (const l10n::LocaleMeta& locale : matches) {
            const bool selected = locale.code == current;
            ui::ListRow::Options options;
            options.title = locale.label;
            options.selected = selected;
            if (selected) {
                options.trailing =
                    new ui::IconGlyph(QStringLiteral("check"), kMarkSize, &ui::TokenColors::accent);
            }
            QPointer<QWidget> place(list);
            const QString code = locale.code;
            options.onTap = [place, choices, code] {
                core::spawn(pickLanguage(place, choices, code), QStringLiteral("language sheet"));
            };
            auto* row = new ui::ListRow(options, list);
            row->setObjectName(QStringLiteral("language-") + locale.code);
            rows->addWidget(row);
        }
        return static_cast<int>(matches.size());
    };
}

}  // namespace

LanguageChoices LanguageChoices::from(l10n::L10nController& controller) {
    // The closures ask the controller on each call, so the list and the tick follow its state at
    // that moment. They hold only its address, so it must outlive each copy of the choices.
    l10n::L10nController* owner = &controller;
    LanguageChoices choices;
    choices.offered = [owner] { return owner->offeredLocales(); };
    choices.current = [owner] { return owner->code(); };
    choices.setLocale = [owner](QString code) { return owner->setLocale(code); };
    return choices;
}

// The signal runs the footer's apply() and CurrencySheetBody::apply() before this returns, so
// button, count and rows are already up to date.
void CurrencySheetState::toggle(const QString& code) {
    form.toggle(code);
    Q_EMIT changed();
}

void CurrencySheetState::setQuery(const QString& text) {
    query = text;
    Q_EMIT changed();
}

QCoro::Task<bool> CurrencySheetState::submit() {
    // A second press during a save, a form that cannot be saved or a missing callback ends here
    // with false and without a signal.
    if (form.saving() || !form.canSave() || !done_) {
        co_return false;
    }
    form.setSaving(true);
    Q_EMIT changed();
    bool close = false;
    // An exception from the callback counts as not saved. Catching it here lets setSaving(false)
    // below run, so the button leaves its loading state.
    try {
        auto task = done_(form.selection());
        close = co_await std::move(task);
    } catch (...) {
        close = false;
    }
    form.setSaving(false);
    Q_EMIT changed();
    co_return close;
}

SearchableList::SearchableList(const QString& placeholder, const QString& noMatch, RowsBuilder rows,
                               QWidget* parent)
    : QWidget(parent), noMatch_(noMatch), builder_(std::move(rows)) {
    auto* layout = sheetColumn(this, kSheetGap);
    ui::SearchField::Options options;
    options.placeholder = placeholder;
    options.clearLabel = l10n::StringsScope::of(parent).commonClear();
    options.onChanged = [this](const QString&) { rebuild(); };
    search_ = new ui::SearchField(options, this);
    search_->setObjectName(QStringLiteral("sheet-search"));
    layout->addWidget(search_);
    auto* scroll = new QScrollArea(this);
    // Not a tab stop of its own: the rows are.
    scroll->setFocusPolicy(Qt::NoFocus);
    // Fixed, so the list keeps its height when a search leaves few rows or none.
    scroll->setFixedHeight(kListHeight);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    ui::OverlayScrollBar::attach(scroll);
    rows_ = new QWidget();
    rows_->setObjectName(QStringLiteral("sheet-rows"));
    column_ = sheetColumn(rows_, 0);
    // setWidget() takes ownership of rows_ and turns its background filling on, so the call that
    // turns it off again has to come after it.
    scroll->setWidget(rows_);
    // The sheet's surface shows through, below the rows too.
    rows_->setAutoFillBackground(false);
    scroll->viewport()->setAutoFillBackground(false);
    layout->addWidget(scroll);
    // Comes last, because it uses search_, rows_ and column_.
    rebuild();
}

void SearchableList::setQuery(const QString& query) {
    search_->setText(query);
    rebuild();
}

// Makes a new content widget beside the old one, moves the focus across and only then drops the
// old. Hiding the old rows first would make Qt pass the focus to some other widget in between.
void SearchableList::rebuild() {
    // A row chosen by the keyboard keeps the focus after the rows are made again.
    const QWidget* focused = QApplication::focusWidget();
    // True only when the focus sits inside the old rows. While the user types in the search field,
    // the focus is left alone.
    const bool inRows = content_ && focused != nullptr && content_->isAncestorOf(focused);
    const QString focusedName = inRows ? focused->objectName() : QString();
    const auto* focusedRow = qobject_cast<const ui::Clickable*>(focused);
    const bool ring = focusedRow != nullptr && focusedRow->focusRingVisible();
    QPointer<QWidget> old = content_;
    auto* content = new QWidget(rows_);
    QVBoxLayout* rows = sheetColumn(content, 0);
    const int count = builder_ ? builder_(content, rows, search_->text()) : 0;
    if (count == 0) {
        const ui::TobrixTypeScale& scale = ui::TobrixTypeScale::of(this);
        auto* message = new ui::TextLabel(noMatch_, scale.body.withSize(kNoMatchFont), content);
        message->setColorRole(&ui::TokenColors::textSecondary);
        message->setWordWrap(true);
        message->setAlignment(Qt::AlignHCenter);
        message->setObjectName(QStringLiteral("sheet-no-match"));
        rows->addSpacing(kSheetGap * 2);
        rows->addWidget(message);
        rows->addSpacing(kSheetGap);
        auto* clear = new ui::AppButton(
            l10n::StringsScope::of(this).commonClearSearch(), [this] { search_->clear(); },
            ui::AppButton::Options{.variant = ui::AppButtonVariant::outline, .size = ui::AppButtonSize::sm},
            content);
        clear->setObjectName(QStringLiteral("sheet-clear-search"));
        rows->addWidget(clear, 0, Qt::AlignHCenter);
    }
    rows->addStretch(1);
    column_->addWidget(content);
    content_ = content;
    if (inRows) {
        // The row is found again by its object name, such as currency- followed by the code, so
        // names must stay the same between rebuilds and be unique within the list. A row that the
        // query has filtered out, or one without a name, does not get the focus back.
        auto* again = content->findChild<ui::Clickable*>(focusedName);
        if (again != nullptr && !focusedName.isEmpty()) {
            // A widget added to a layout is otherwise shown only later, from the event loop, and a
            // hidden one cannot take the focus right away.
            content->show();
            if (ring) {
                again->focusByKeyboard();
            } else {
                again->setFocus(Qt::OtherFocusReason);
            }
        }
    }
    // Deleted later, because a row's own tap can lead here: in the currency sheet it runs
    // toggle(), changed, CurrencySheetBody::apply() and then rebuild(), all before the tap handler
    // returns.
    if (old) {
        old->hide();
        old->deleteLater();
    }
}

CurrencySheetBody::CurrencySheetBody(std::shared_ptr<CurrencySheetState> state, QWidget* parent)
    : QWidget(parent), state_(std::move(state)) {
    const l10n::Strings s = l10n::StringsScope::of(parent);
    auto* layout = sheetColumn(this, kSheetGap);
    std::shared_ptr<CurrencySheetState> shared = state_;
    // The builder already runs inside this constructor, when list_ and count_ are not set yet, so
    // it may use only the shared state and its arguments. It reads the selection anew each time,
    // which keeps the check marks current.
    list_ = new SearchableList(
        s.settingsSearchCurrencies(), s.settingsNoCurrencyMatch(),
        [shared](QWidget* list, QVBoxLayout* rows, const QString& query) {
            const QList<core::Currency> matches = filterCurrencies(query);
            for (const core::Currency& currency : matches) {
                const QString code = currency.code;
                rows->addWidget(currencyRow(
                    currency, shared->form.selection().contains(code),
                    [shared, code] { shared->toggle(code); }, list));
            }
            return static_cast<int>(matches.size());
        },
        this);
    count_ = new ui::TextLabel(QString(), ui::TobrixTypeScale::of(this).footnote.withSize(kCountFont), this);
    count_->setColorRole(&ui::TokenColors::textSecondary);
    count_->setObjectName(QStringLiteral("currency-count"));
    // The count sits between the search and the rows.
    layout->addWidget(list_);
    // Relies on SearchableList having a QVBoxLayout with the search field at index 0 and the
    // scroll area at 1. Inserting at 1 pushes the scroll area down to 2; a change to that
    // constructor must be matched here.
    auto* listLayout = static_cast<QVBoxLayout*>(list_->layout());
    listLayout->insertWidget(1, count_);
    connect(state_.get(), &CurrencySheetState::changed, this, [this] { apply(); });
    apply();
}

// Runs on each changed signal, including the two that submit() sends around a save. Those leave
// the count as it was, so nothing is announced, but the rows are still rebuilt. A toggle that
// takes the count from 2 to 3 updates the label and announces it.
void CurrencySheetBody::apply() {
    const l10n::Strings s = l10n::StringsScope::of(this);
    const QString count = s.settingsSelectedCount(static_cast<int>(state_->form.selection().size()));
    if (count_->text() != count) {
        count_->setText(count);
        count_->setAccessibleName(count);
        // Announced when it changes, like a live region.
        QAccessibleEvent event(count_, QAccessible::NameChanged);
        QAccessible::updateAccessibility(&event);
    }
    list_->rebuild();
}

namespace {

// The sheets are opened by plain functions: lambdas made inside a coroutine are not safe here.
ui::AdaptiveSheet* openCurrencySheet(QWidget* context, CurrencyDone done, QStringList start) {
    // The body, the footer button and isDirty each hold a share of this one state, so it lives
    // until the last of them is gone.
    auto state = std::make_shared<CurrencySheetState>(std::move(start), std::move(done));
    ui::SheetOptions options = currencySheetOptions(l10n::StringsScope::of(context), state);
    return ui::openAdaptiveSheet(
        context, [state](QWidget* parent) -> QWidget* { return new CurrencySheetBody(state, parent); },
        std::move(options));
}

ui::AdaptiveSheet* openSearchSheet(QWidget* context, const QString& title, const QString& placeholder,
                                   const QString& noMatch, SearchableList::RowsBuilder rows,
                                   const QString& name) {
    ui::SheetOptions options;
    options.title = title;
    ui::SheetBuilder builder = [placeholder, noMatch, rows, name](QWidget* parent) -> QWidget* {
        auto* list = new SearchableList(placeholder, noMatch, rows, parent);
        list->setObjectName(name);
        return list;
    };
    return ui::openAdaptiveSheet(context, builder, std::move(options));
}

ui::AdaptiveSheet* openMainCurrencySheet(QWidget* context, const QString& main) {
    const l10n::Strings s = l10n::StringsScope::of(context);
    return openSearchSheet(context, s.settingsAddCurrency(), s.settingsSearchCurrencies(),
                           s.settingsNoCurrencyMatch(), mainCurrencyRows(main),
                           QStringLiteral("main-currency-list"));
}

ui::AdaptiveSheet* openLanguageSheet(QWidget* context, LanguageChoices choices) {
    const l10n::Strings s = l10n::StringsScope::of(context);
    return openSearchSheet(context, s.settingsLanguage(), s.settingsSearchLanguage(),
                           s.settingsNoLanguageMatch(), languageRows(std::move(choices)),
                           QStringLiteral("language-list"));
}

}  // namespace

QCoro::Task<> showCurrencySheet(QWidget* context, CurrencyDone done, QStringList start) {
    // The sheet's own result is ignored, because the chosen codes go out through done.
    co_await awaitSheet(openCurrencySheet(context, std::move(done), std::move(start)));
}

QCoro::Task<std::optional<QString>> showMainCurrencySheet(QWidget* context, QString main) {
    const ui::OverlayResult result = openMainCurrencySheet(context, main)->result();
    const std::optional<std::any> value = co_await result;
    co_return ui::detail::overlayValue<QString>(value);
}

QCoro::Task<> showLanguageSheet(QWidget* context, LanguageChoices choices) {
    co_await awaitSheet(openLanguageSheet(context, std::move(choices)));
}

}  // namespace tobrix::settings
