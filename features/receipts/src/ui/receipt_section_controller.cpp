// The receipt block's intents and the picking steps: the source, the picker, the preparation,
// the upload job and the removal, with what the user is told when one fails.

#include "features/receipts/src/ui/receipt_section_controller.h"

#include "api/src/tobrix_api.h"
#include "data/src/providers.h"
#include "data/src/query/query_client.h"
#include "features/people/public/people_writes.h"
#include "features/receipts/public/attachment_writes.h"
#include "features/receipts/public/prepare_receipt_image.h"
#include "features/receipts/public/receipt_section.h"
#include "l10n/src/catalog/strings_scope.h"
#include "platform/files/file_pickers.h"
#include "platform/files/receipt_clipboard.h"
#include "platform/providers/provider.h"
#include "ui/src/overlays/adaptive_sheet.h"
#include "ui/src/overlays/dialogs.h"
#include "ui/src/overlays/menu_actions.h"
#include "ui/src/overlays/toast.h"

namespace tobrix::receipts {
namespace {

using platform::PickedImage;
using platform::ReceiptSource;

void toast(const QWidget* place, const QString& text, ui::ToastKind kind) {
    ui::Toast::show(place, text, kind);
}

}  // namespace

void toastGenericError(const QWidget* place) {
    toast(place, l10n::StringsScope::of(place).errorsGeneric(), ui::ToastKind::error);
}

void takeDroppedImage(QWidget* owner, bool online, const QList<platform::DroppedFile>& files,
                      std::function<void(PickedImage)> take) {
    // Checked before the files, so an offline drop that also has no image gets the connection
    // message and not the generic error.
    if (!online) {
        toast(owner, l10n::StringsScope::of(owner).commonNeedsInternet(), ui::ToastKind::info);
        return;
    }
    const std::optional<platform::DroppedFile> file = platform::firstDroppedImage(files);
    if (!file) {
        toastGenericError(owner);
        return;
    }
    // Copied out because the read finishes after this function may have returned, when the local
    // file record is gone.
    const QString name = file->name;
    core::runFor(
        owner, file->read(),
        [take = std::move(take), name](QByteArray bytes) {
            take(PickedImage{std::move(bytes), name});
        },
        [owner](std::exception_ptr) { toastGenericError(owner); });
}

// ---------------------------------------------------------------------------------------------
// Services and picking

AttachmentWatch expenseAttachmentWatch(api::TobrixApi& api, data::QueryClient& cache) {
    // The returned function keeps raw pointers to both arguments, so the API object and the cache
    // must outlive it and the queries it starts.
    return [api = &api, cache = &cache](
               QString id, QObject* context,
               std::function<void(const std::optional<api::AttachmentInfo>&)> onValue) {
        // The definition bundles the cache key, the fetch, the parser and the serialiser for one
        // expense. The id is part of the key, so different expenses do not share an entry.
        data::QueryDef<api::ExpenseDetail> def{
            data::QueryKeys::expenseDetail(id), [api, id] { return api->expenseDetail(id); },
            [](const core::Json& value) {
                // Rejects arrays, strings and other non-objects before fromJson() sees them, with
                // the received text in the error.
                if (!value.is_object()) {
                    throw data::FormatError(QStringLiteral("Not an object"), core::toQString(value.dump()));
                }
                return api::ExpenseDetail::fromJson(value);
            },
            [](const api::ExpenseDetail& detail) { return detail.toJson(); }};
        return cache->queryValue(
            std::move(def), context, [onValue](const data::QueryState<api::ExpenseDetail>& state) {
                // A state without data is passed on as nullopt, and the receiver has to cope with
                // it; the expense row ignores it.
                onValue(state.data ? std::optional(state.data->attachment()) : std::nullopt);
            });
    };
}

ReceiptSectionServices ReceiptSectionServices::from(platform::ProviderContainer& container) {
    ReceiptSectionServices services;
    services.views = ReceiptViewServices::from(container);
    // A plain pointer: the services struct does not own the job list, so copies of it must not be
    // used after the provider's object is gone.
    services.jobs = container.read(pendingReceiptsProvider).get();
    const std::shared_ptr<AttachmentWrites> writes = container.read(attachmentWritesProvider);
    // The lambda holds a share of the writes object, so it stays alive for as long as a copy of
    // this function does.
    services.setAttachment = [writes](AttachmentTarget target, std::optional<api::TxAttachment> attachment) {
        return writes->set(std::move(target), std::move(attachment));
    };
    services.picker = container.read(platform::receiptPickerProvider);
    services.clipboard = container.read(platform::receiptClipboardProvider);
    // prepare keeps this pointer, so the services must not be used for preparing once the
    // container has been destroyed.
    platform::ProviderContainer* place = &container;
    services.prepare = [place](QWidget* context, PickedImage image) {
        return prepareReceiptImage(context, *place, std::move(image));
    };
    // Both live as long as the container.
    services.watchExpenseAttachment = expenseAttachmentWatch(*container.read(data::apiProvider),
                                                             *container.read(data::queryClientProvider));
    return services;
}

namespace {

// Plain helpers: g++ 12 miscompiles braced lists and lambdas made inside coroutines.
ui::AdaptiveSheet* openSourceSheet(QWidget* context, const QList<ReceiptSource>& sources) {
    const l10n::Strings s = l10n::StringsScope::of(context);
    std::vector<ui::MenuAction> actions;
    // One action is added per source in the same order, because chosenFrom() turns the chosen
    // row's index straight back into a source. Skipping or sorting entries here would select the
    // wrong one.
    for (const ReceiptSource source : sources) {
        ui::MenuAction action;
        switch (source) {
            case ReceiptSource::camera:
                action.label = s.txdetailTakePhoto();
                action.icon = QStringLiteral("photo_camera");
                break;
            case ReceiptSource::library:
                action.label = s.txdetailChoosePhoto();
                action.icon = QStringLiteral("photo_library");
                break;
            case ReceiptSource::file:
                action.label = s.txdetailChooseFile();
                action.icon = QStringLiteral("folder");
                break;
        }
        actions.push_back(std::move(action));
    }
    return ui::openActionSheet(context, actions);
}

// The list is taken by value so that it lives in the coroutine and is still valid when the user
// finally chooses.
QCoro::Task<std::optional<ReceiptSource>> chosenFrom(ui::AdaptiveSheet* sheet, QList<ReceiptSource> sources) {
    const ui::OverlayResult result = sheet->result();
    const std::optional<std::any> value = co_await result;
    const std::optional<int> index = ui::detail::overlayValue<int>(value);
    // A sheet closed without a choice gives no index. For the sources camera and file, index 1
    // returns file and index 2 would return nothing; the index is a position in this list, not the
    // enum's value.
    if (!index || *index < 0 || *index >= sources.size()) {
        co_return std::nullopt;
    }
    co_return sources.at(*index);
}

}  // namespace

QCoro::Task<std::optional<ReceiptSource>> chooseReceiptSource(QWidget* context,
                                                              QList<ReceiptSource> sources) {
    // A single source needs no question, so the sheet is skipped. This comes before the null
    // check, as no widget is needed in this case.
    if (sources.size() == 1) {
        co_return sources.first();
    }
    if (sources.isEmpty() || context == nullptr) {
        co_return std::nullopt;
    }
    ui::AdaptiveSheet* sheet = openSourceSheet(context, sources);
    auto choosing = chosenFrom(sheet, sources);
    co_return co_await std::move(choosing);
}

// Goes through source, picker and preparation, and ends with nullopt when a step gives nothing.
// The services are taken by value so that the picker and the prepare function remain available
// across the waits.
QCoro::Task<std::optional<PickedImage>> pickReceiptImage(QWidget* context, ReceiptSectionServices services) {
    // The widget can be destroyed while the sheet or the picker is open. The guarded pointer then
    // turns null, and it is checked after each of those waits before the widget is used again.
    const QPointer<QWidget> place(context);
    auto choosing = chooseReceiptSource(context, services.picker->sources());
    const std::optional<ReceiptSource> source = co_await std::move(choosing);
    if (!source || place.isNull()) {
        co_return std::nullopt;
    }
    std::optional<PickedImage> picked;
    // The handlers only record what went wrong. The toast comes later, after the check that the
    // widget still exists.
    enum class Failure { none, denied, other } failure = Failure::none;
    try {
        auto picking = services.picker->pick(*source);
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
        // Denied access gets its own text, since the user can act on it; other picker errors share
        // the upload failure text.
        toast(place.data(), failure == Failure::denied ? s.txdetailAccessDenied() : s.txdetailUploadFailed(),
              ui::ToastKind::error);
        co_return std::nullopt;
    }
    // No error and no image means that nothing was picked, which ends quietly without a toast.
    if (!picked) {
        co_return std::nullopt;
    }
    // Outside the try block, so an error from the preparation goes to the caller instead of being
    // reported as a picker failure.
    auto preparing = services.prepare(place.data(), std::move(*picked));
    co_return co_await std::move(preparing);
}

// Serves the add button and the replace action alike. The image arrives already prepared, so it
// goes to start() directly; sending it through startPrepared() would prepare it twice.
void ReceiptSection::addOrReplace() {
    core::runFor(this, pickReceiptImage(this, services_), [this](std::optional<PickedImage> image) {
        if (image) {
            start(std::move(*image));
        }
    });
}

// A clipboard without an image gives nullopt and nothing happens. A raw image from the clipboard
// still needs preparing, hence startPrepared().
void ReceiptSection::paste() {
    core::runFor(this, services_.clipboard->readImage(), [this](std::optional<PickedImage> image) {
        if (image) {
            startPrepared(std::move(*image));
        }
    });
}

void ReceiptSection::dropped(QList<platform::DroppedFile> files) {
    takeDroppedImage(this, online_, files, [this](PickedImage image) { startPrepared(std::move(image)); });
}

// Despite the name, it takes an unprepared image, prepares it and then starts the upload. Without
// a prepared result no job is started.
void ReceiptSection::startPrepared(PickedImage image) {
    core::runFor(
        this, services_.prepare(this, std::move(image)),
        [this](std::optional<PickedImage> ready) {
            if (ready) {
                start(std::move(*ready));
            }
        },
        [this](std::exception_ptr) { toastGenericError(this); });
}

// The progress is not shown from here: the job list changes, the section's subscription calls
// apply(), and the job card appears.
void ReceiptSection::start(PickedImage image) {
    PendingReceipts* jobs = services_.jobs;
    const AttachmentTarget target = target_;
    core::runFor(this, jobs->start(target, std::move(image)), [this, jobs, target](bool attached) {
        const std::optional<ReceiptJob> job = jobs->of(target);
        // A false result alone is not reported. If the user dropped the job meanwhile, of() finds
        // none and no toast appears; only a job that is still listed as failed gets one.
        if (!attached && job && job->state == ReceiptJobState::failed) {
            toast(this, l10n::StringsScope::of(this).txdetailUploadFailed(), ui::ToastKind::error);
        }
    });
}

void ReceiptSection::remove() {
    const l10n::Strings s = l10n::StringsScope::of(this);
    ui::ConfirmOptions options;
    options.title = s.txdetailRemoveReceiptConfirm();
    options.confirmLabel = s.txdetailRemoveReceipt();
    options.cancelLabel = s.commonCancel();
    options.destructive = true;
    core::runFor(this, ui::showConfirmDialog(this, options), [this](bool confirmed) {
        if (!confirmed) {
            return;
        }
        // On success nothing is done here, as the section changes its display when setAttachment()
        // on the section brings the new attachment. Passing nullopt to the service is what clears
        // the receipt.
        core::runFor(
            this, services_.setAttachment(target_, std::nullopt), [] {},
            [this](std::exception_ptr error) {
                // Looked up again because this runs after the dialog and the write, long after
                // remove() has returned.
                const l10n::Strings strings = l10n::StringsScope::of(this);
                // The error chooses the text where it can, with the delete failure text given as
                // the fallback.
                toast(this, people::writeErrorText(strings.translator(), error, strings.commonDeleteFailed()),
                      ui::ToastKind::error);
            });
    });
}

}  // namespace tobrix::receipts
