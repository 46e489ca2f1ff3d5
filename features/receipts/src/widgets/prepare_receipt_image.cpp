/*
 * Makes a picked image ready for upload with the HEIC converter, and turns its two known failures
 * into an error toast and an empty result. Another exception passes on to the caller.
 */
#include "features/receipts/public/prepare_receipt_image.h"

#include <QPointer>
#include <QWidget>

#include "l10n/src/catalog/strings_scope.h"
#include "platform/files/heic.h"
#include "ui/src/overlays/toast.h"

namespace tobrix::receipts {
namespace {

enum class HeicOutcome { ready, notSupported, failed };

void tellUser(QWidget* context, HeicOutcome outcome) {
    if (context == nullptr) {
        return;
    }
    const l10n::Strings strings = l10n::StringsScope::of(context);
    ui::Toast::show(
        context,
        outcome == HeicOutcome::notSupported ? strings.desktopHeicUnsupported() : strings.desktopHeicFailed(),
        ui::ToastKind::error);
}

}  // namespace

QCoro::Task<std::optional<platform::PickedImage>> prepareReceiptImage(QWidget* context,
                                                                      platform::ProviderContainer& container,
                                                                      platform::PickedImage image) {
    const QPointer<QWidget> place(context);
    // Held for the whole coroutine, because readyForUpload is given the object itself and not the
    // shared pointer.
    const std::shared_ptr<platform::HeicConverter> converter =
        container.read(platform::heicConverterProvider);
    // The catch blocks only note what went wrong. The toast comes after them through the QPointer,
    // which gives null if the widget went away during the wait, and then tellUser does nothing.
    HeicOutcome outcome = HeicOutcome::ready;
    std::optional<platform::PickedImage> ready;
    try {
        auto converting = platform::readyForUpload(std::move(image), *converter);
        ready = co_await std::move(converting);
    } catch (const platform::HeicNotSupported&) {
        outcome = HeicOutcome::notSupported;
    } catch (const platform::HeicConversionFailed&) {
        outcome = HeicOutcome::failed;
    }
    if (outcome != HeicOutcome::ready) {
        tellUser(place.data(), outcome);
        co_return std::nullopt;
    }
    co_return ready;
}

}  // namespace tobrix::receipts
