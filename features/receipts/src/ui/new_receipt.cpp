/*
 * Runs the two ways a new receipt can start: a menu of sources that leads to the receipt sheet,
 * and a scan flow that takes a picture, starts reading it and then asks whether to save a note or
 * make an expense. Both flows are coroutines that get their picker, sheet, scan and session
 * through one NewReceiptServices bundle, which the container overloads fill in. Between steps they
 * wait on the user, so they check that the calling widget still exists before using it again. A
 * step the user cancels ends the flow without a message.
 */
#include "features/receipts/public/new_receipt.h"

#include <QPointer>
#include <QWidget>

#include "api/src/session_source.h"
#include "core/src/format/currency.h"
#include "features/auth/public/session_source.h"
#include "features/receipts/public/prepare_receipt_image.h"
#include "features/receipts/public/scan_fill.h"
#include "l10n/src/catalog/strings_scope.h"
#include "l10n/src/catalog/translator.h"
#include "platform/files/file_pickers.h"
#include "platform/preferences/preferences_store.h"
#include "ui/src/overlays/adaptive_sheet.h"
#include "ui/src/overlays/dialogs.h"
#include "ui/src/overlays/menu_actions.h"
#include "ui/src/overlays/toast.h"

namespace tobrix::receipts {

using platform::PickedImage;
using platform::PickedPdf;
using platform::ReceiptSource;

// Holds an empty function until it is overridden. startScanFlow tests for that and then offers
// saving as a note only.
const platform::Provider<ShowNewExpense> showNewExpenseProvider(QStringLiteral("showNewExpenseProvider"),
                                                                [](platform::ProviderContainer&) {
                                                                    return std::make_shared<ShowNewExpense>();
                                                                });

// The order of the result matters: menuOf keeps it, and the index the user picks is looked up in
// this same vector. Image sources come first in the order given, then the PDF and no-file entries,
// which do not depend on the sources. With camera and file as sources the entries are 0 camera, 1
// file, 2 pdf, 3 none; with no sources only the last two remain.
std::vector<NewReceiptChoice> newReceiptChoices(const QList<ReceiptSource>& sources, const l10n::Strings& s) {
    std::vector<NewReceiptChoice> choices;
    for (const ReceiptSource source : sources) {
        switch (source) {
            case ReceiptSource::camera:
                choices.push_back(
                    {NewReceiptSource::camera, s.txdetailTakePhoto(), QStringLiteral("photo_camera")});
                break;
            case ReceiptSource::library:
                choices.push_back(
                    {NewReceiptSource::library, s.txdetailChoosePhoto(), QStringLiteral("photo_library")});
                break;
            case ReceiptSource::file:
                choices.push_back({NewReceiptSource::file, s.txdetailChooseFile(), QStringLiteral("image")});
                break;
        }
    }
    choices.push_back({NewReceiptSource::pdf, s.notesPickPdf(), QStringLiteral("picture_as_pdf")});
    choices.push_back({NewReceiptSource::none, s.notesAddWithoutFile(), QStringLiteral("note")});
    return choices;
}

// The prepare and showSheet functions keep a plain pointer to the container, so the container has
// to outlive every copy of the returned services, including the copies held by suspended flows.
NewReceiptServices NewReceiptServices::from(platform::ProviderContainer& container) {
    NewReceiptServices services;
    services.picker = container.read(platform::receiptPickerProvider);
    platform::ProviderContainer* place = &container;
    services.prepare = [place](QWidget* context, PickedImage image) {
        return prepareReceiptImage(context, *place, std::move(image));
    };
    // The sheet's services are read when it opens: the drafts belong to the user signed in then.
    services.showSheet = [place](QWidget* context, ReceiptSheetOpening opening) {
        return showReceiptSheet(context, ReceiptSheetServices::from(*place), std::move(opening));
    };
    const std::shared_ptr<ReceiptWrites> writes = container.read(receiptWritesProvider);
    // The function shares ownership of the writes object, which therefore lives as long as a copy
    // of this function does.
    services.scan = [writes](QByteArray bytes) { return writes->scan(std::move(bytes)); };
    services.prefs = container.read(platform::sharedPreferencesProvider);
    // A plain pointer without ownership: the session source must be kept alive elsewhere while a
    // flow runs. userCurrencies accepts null here.
    services.session = auth::sessionSourceOf(container).get();
    services.showNewExpense = *container.read(showNewExpenseProvider);
    return services;
}

namespace {

// Does nothing for a null widget, so callers can pass the content of a QPointer directly.
void flowToast(QWidget* place, const QString& text, ui::ToastKind kind) {
    if (place) {
        ui::Toast::show(place, text, kind);
    }
}

// Plain helpers: g++ 12 miscompiles braced lists and capturing lambdas made inside coroutines.
ui::AdaptiveSheet* openChoiceSheet(QWidget* context, const std::vector<ui::MenuAction>& actions,
                                   const QString& title) {
    return ui::openActionSheet(context, actions, title);
}

// Makes one action per choice in the same order, so that an action's position is also the index of
// its choice. The actions get no handler; the pick comes back through the sheet's result.
std::vector<ui::MenuAction> menuOf(const std::vector<NewReceiptChoice>& choices) {
    std::vector<ui::MenuAction> actions;
    for (const NewReceiptChoice& choice : choices) {
        ui::MenuAction action;
        action.label = choice.label;
        action.icon = choice.icon;
        actions.push_back(std::move(action));
    }
    return actions;
}

// Waits for the sheet to close and turns its result into an index, or into nothing when it holds
// no usable one. The result is fetched before the wait and the sheet pointer is not touched after
// it, since the sheet may be gone by then.
QCoro::Task<std::optional<int>> chosenIndex(ui::AdaptiveSheet* sheet, int count) {
    const ui::OverlayResult result = sheet->result();
    const std::optional<std::any> value = co_await result;
    const std::optional<int> index = ui::detail::overlayValue<int>(value);
    // With a count of 2 only 0 and 1 pass; -1 or 2 count as no choice. The callers rely on this
    // when they index their vectors.
    if (!index || *index < 0 || *index >= count) {
        co_return std::nullopt;
    }
    co_return index;
}

// Maps the image choices only. startNewReceipt deals with pdf and none before calling this, so the
// default branch is reached for file.
ReceiptSource imageSourceOf(NewReceiptSource source) {
    switch (source) {
        case NewReceiptSource::camera:
            return ReceiptSource::camera;
        case NewReceiptSource::library:
            return ReceiptSource::library;
        default:
            break;
    }
    return ReceiptSource::file;
}

// The scan is left out when the picture comes from the plain menu; startScanFlow passes the
// reading it has already started.
ReceiptSheetOpening openingWithImage(
    PickedImage image, std::optional<core::SharedTask<std::optional<ScanResult>>> scan = std::nullopt) {
    ReceiptSheetOpening opening;
    opening.image = std::move(image);
    opening.scan = std::move(scan);
    return opening;
}

ReceiptSheetOpening openingWithPdf(PickedPdf pdf) {
    ReceiptSheetOpening opening;
    opening.pdf = std::move(pdf);
    return opening;
}

enum class ScanNext { note, expense };

// Two parallel vectors: the action at an index is what the user sees, the entry in next at the
// same index is what happens. An addition has to go into both at the same position.
struct ScanChoices {
    std::vector<ui::MenuAction> actions;
    std::vector<ScanNext> next;
};

// With the expense offered, index 0 is the note and index 1 the expense. Without it the vectors
// hold the note alone, so the expense branch of startScanFlow cannot be reached.
ScanChoices scanChoicesFor(const l10n::Strings& s, bool expenseOffered) {
    ScanChoices choices;
    ui::MenuAction note;
    note.label = s.notesSaveAsNote();
    note.icon = QStringLiteral("receipt");
    choices.actions.push_back(note);
    choices.next.push_back(ScanNext::note);
    if (expenseOffered) {
        ui::MenuAction expense;
        expense.label = s.notesMakeExpense();
        expense.icon = QStringLiteral("payments");
        choices.actions.push_back(expense);
        choices.next.push_back(ScanNext::expense);
    }
    return choices;
}

ui::ConfirmOptions explainerOptions(const l10n::Strings& s) {
    ui::ConfirmOptions options;
    options.title = s.notesScanExplainer();
    options.confirmLabel = s.notesScanStart();
    options.cancelLabel = s.commonCancel();
    options.destructive = false;
    return options;
}

// No session gives an empty list. A session without a user passes an empty string to the parser,
// which then decides the result.
QStringList userCurrencies(const api::SessionSource* session) {
    if (!session) {
        return {};
    }
    const api::SessionState state = session->current();
    return core::parseCurrencies(state.user ? state.user->currencies() : QString());
}

// Falls back to English when the widget is under no strings scope.
QString languageOf(const QWidget* place) {
    if (const l10n::StringsScope* scope = l10n::StringsScope::find(place)) {
        return scope->translator()->code();
    }
    return QStringLiteral("en");
}

// The amount comes straight from the scan result, while the merchant, day and currency come from
// the fill, which exists even when there was no result. In that case the amount stays unset.
expense::ExpensePrefill prefillOf(const std::optional<ScanResult>& result, const ScanFill& fill) {
    expense::ExpensePrefill prefill;
    prefill.amountCents = result ? result->amountCents : std::nullopt;
    prefill.description = fill.merchant;
    prefill.day = fill.day;
    prefill.currency = fill.currency;
    return prefill;
}

// Finishes with no result, so that startReading can return the same kind of task when no scan
// function is set.
QCoro::Task<std::optional<ScanResult>> noScan() {
    co_return std::nullopt;
}

// Calls the scan function at once and wraps its task in a shared one, because the reading may be
// awaited here or handed on to the receipt sheet.
core::SharedTask<std::optional<ScanResult>> startReading(const NewReceiptServices& services,
                                                         const QByteArray& bytes) {
    return core::SharedTask<std::optional<ScanResult>>(services.scan ? services.scan(bytes) : noScan());
}

}  // namespace

// Picks an image and passes it through the prepare function. The result is empty when the user
// cancels, the pick fails, the widget goes away, or the picker or prepare function is missing.
QCoro::Task<std::optional<PickedImage>> pickReceiptImageFrom(QWidget* context, NewReceiptServices services,
                                                             ReceiptSource source) {
    // The widget can be destroyed while the coroutine is suspended. The QPointer turns null then,
    // so code after a wait uses it and not the raw context.
    const QPointer<QWidget> place(context);
    if (!services.picker) {
        co_return std::nullopt;
    }
    std::optional<PickedImage> picked;
    // The handlers only record what went wrong. The message is shown after the try block, once the
    // widget is known to exist.
    enum class Failure { none, denied, other } failure = Failure::none;
    try {
        auto picking = services.picker->pick(source);
        picked = co_await std::move(picking);
    } catch (const platform::PickDenied&) {
        failure = Failure::denied;
    } catch (...) {
        failure = Failure::other;
    }
    if (place.isNull()) {
        co_return std::nullopt;
    }
    if (failure != Failure::none) {
        const l10n::Strings s = l10n::StringsScope::of(place.data());
        flowToast(place.data(),
                  failure == Failure::denied ? s.txdetailAccessDenied() : s.txdetailUploadFailed(),
                  ui::ToastKind::error);
        co_return std::nullopt;
    }
    if (!picked || !services.prepare) {
        co_return std::nullopt;
    }
    // An empty result is passed on without a message, because prepareReceiptImage has already told
    // the user why it refused the picture.
    auto preparing = services.prepare(place.data(), std::move(*picked));
    std::optional<PickedImage> ready = co_await std::move(preparing);
    co_return ready;
}

// Shows the source menu, gets the chosen file and opens the sheet with it. Each branch returns on
// its own, so exactly one sheet follows a completed choice.
QCoro::Task<> startNewReceipt(QWidget* context, NewReceiptServices services) {
    const QPointer<QWidget> place(context);
    if (!context || !services.showSheet) {
        co_return;
    }
    const l10n::Strings s = l10n::StringsScope::of(context);
    // Without a picker the source list is empty and the menu shows only the two fixed entries.
    const std::vector<NewReceiptChoice> choices =
        newReceiptChoices(services.picker ? services.picker->sources() : QList<ReceiptSource>(), s);
    ui::AdaptiveSheet* sheet = openChoiceSheet(context, menuOf(choices), s.notesNewReceipt());
    auto choosing = chosenIndex(sheet, static_cast<int>(choices.size()));
    const std::optional<int> index = co_await std::move(choosing);
    if (!index || place.isNull()) {
        co_return;
    }
    const NewReceiptSource source = choices.at(static_cast<std::size_t>(*index)).source;
    if (source == NewReceiptSource::none) {
        auto showing = services.showSheet(place.data(), ReceiptSheetOpening());
        co_await std::move(showing);
        co_return;
    }
    if (source == NewReceiptSource::pdf) {
        std::optional<PickedPdf> pdf;
        try {
            if (services.picker) {
                auto picking = services.picker->pickPdf();
                pdf = co_await std::move(picking);
            }
        } catch (...) {
            // A failed dialog or an unreadable file ends the flow quietly.
            pdf.reset();
        }
        // Covers a cancelled dialog, a failed one and a widget that has gone in the meantime.
        if (!pdf || place.isNull()) {
            co_return;
        }
        auto showing = services.showSheet(place.data(), openingWithPdf(std::move(*pdf)));
        co_await std::move(showing);
        co_return;
    }
    // The services are copied into the picking coroutine, since showSheet is still needed here
    // afterwards.
    auto picking = pickReceiptImageFrom(place.data(), services, imageSourceOf(source));
    std::optional<PickedImage> image = co_await std::move(picking);
    if (!image || place.isNull()) {
        co_return;
    }
    auto showing = services.showSheet(place.data(), openingWithImage(std::move(*image)));
    co_await std::move(showing);
}

QCoro::Task<> startNewReceipt(QWidget* context, platform::ProviderContainer& container) {
    return startNewReceipt(context, NewReceiptServices::from(container));
}

// Explains scanning if needed, takes a picture, starts reading it and asks what to make of it. The
// reading runs while the choice sheet is open, which shortens the wait after the user has decided.
QCoro::Task<> startScanFlow(QWidget* context, NewReceiptServices services) {
    const QPointer<QWidget> place(context);
    if (!context || !services.picker) {
        co_return;
    }
    const bool camera = services.picker->sources().contains(ReceiptSource::camera);
    // The explanation belongs to the camera only. A missing preferences store or an unset key
    // counts as not yet explained.
    if (camera && !(services.prefs && services.prefs->getBool(kScanExplainedKey).value_or(false))) {
        const l10n::Strings s = l10n::StringsScope::of(context);
        auto asking = ui::showConfirmDialog(context, explainerOptions(s));
        const bool confirmed = co_await std::move(asking);
        if (!confirmed || place.isNull()) {
            co_return;
        }
        // Stored only after the user confirms, so a cancelled explanation is shown again next
        // time.
        if (services.prefs) {
            auto remembering = services.prefs->setBool(kScanExplainedKey, true);
            co_await std::move(remembering);
        }
    }
    // Checked again because storing the flag is another wait during which the widget may go.
    if (place.isNull()) {
        co_return;
    }

    std::optional<PickedImage> picked;
    enum class Failure { none, denied, other } failure = Failure::none;
    try {
        // Without a camera the same flow works on an image chosen from a file.
        auto picking = services.picker->pick(camera ? ReceiptSource::camera : ReceiptSource::file);
        picked = co_await std::move(picking);
    } catch (const platform::PickDenied&) {
        failure = Failure::denied;
    } catch (...) {
        failure = Failure::other;
    }
    if (place.isNull()) {
        co_return;
    }
    const l10n::Strings s = l10n::StringsScope::of(place.data());
    if (failure != Failure::none) {
        flowToast(place.data(),
                  failure == Failure::denied ? s.txdetailAccessDenied() : s.txdetailUploadFailed(),
                  ui::ToastKind::error);
        co_return;
    }
    if (!picked) {
        co_return;
    }
    const PickedImage image = *picked;
    const core::SharedTask<std::optional<ScanResult>> reading = startReading(services, image.bytes);

    const ScanChoices choices = scanChoicesFor(s, static_cast<bool>(services.showNewExpense));
    ui::AdaptiveSheet* sheet = openChoiceSheet(place.data(), choices.actions, s.notesScanChoiceTitle());
    auto choosing = chosenIndex(sheet, static_cast<int>(choices.next.size()));
    const std::optional<int> index = co_await std::move(choosing);
    // Closing the choice sheet drops the picture, and the result of the reading is not used.
    if (!index || place.isNull()) {
        co_return;
    }
    if (choices.next.at(static_cast<std::size_t>(*index)) == ScanNext::note) {
        if (services.showSheet) {
            // The sheet receives the shared reading without it being awaited here, so it can open
            // while the scan is still running.
            auto showing = services.showSheet(place.data(), openingWithImage(image, reading));
            co_await std::move(showing);
        }
        co_return;
    }

    std::optional<ScanResult> result;
    // A failed reading is treated like one that found nothing: the expense form still opens with
    // the picture.
    try {
        result = co_await reading;
    } catch (...) {
        result.reset();
    }
    if (place.isNull()) {
        co_return;
    }
    // The currencies and the language are read after the wait, so they reflect the state at the
    // time the form is filled.
    const ScanFill fill = scanFillOf(result, userCurrencies(services.session), languageOf(place.data()));
    flowToast(place.data(), fill.found ? s.notesScanDone() : s.notesScanFailed(),
              fill.found ? ui::ToastKind::success : ui::ToastKind::info);
    // The function is known to be set here, since scanChoicesFor offers the expense entry only
    // then.
    auto opening = services.showNewExpense(place.data(), image, prefillOf(result, fill));
    co_await std::move(opening);
}

QCoro::Task<> startScanFlow(QWidget* context, platform::ProviderContainer& container) {
    return startScanFlow(context, NewReceiptServices::from(container));
}

}  // namespace tobrix::receipts
