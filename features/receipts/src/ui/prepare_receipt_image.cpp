/*
 * Gets a picked image ready for upload: it is converted where needed, then checked for problems
 * that would make the encoder refuse it. prepareReceiptImage does the work and reports failures
 * itself as toasts, so an empty result tells the caller to stop without another message.
 */
#include "features/receipts/public/prepare_receipt_image.h"

#include <QPointer>
#include <QWidget>

#include "features/receipts/public/receipt_image.h"
#include "l10n/src/catalog/strings_scope.h"
#include "platform/files/heic.h"
#include "platform/files/picture_check.h"
#include "ui/src/overlays/toast.h"

namespace tobrix::receipts {
namespace {

enum class HeicOutcome { ready, notSupported, failed };

// The widget is null when it was destroyed during the conversion; there is nowhere to show a
// message then. Call this only for a failed outcome, since anything other than notSupported gets
// the failure text.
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

// The message for a picture the encoder would refuse, or for bytes that are no picture at all;
// none for one it takes.
std::optional<QString> refusalText(const l10n::Strings& strings, const QByteArray& bytes) {
    // The switch has no default branch, so the compiler can warn when a new kind of problem is
    // added without a text.
    switch (receiptPictureProblem(bytes, kFullRendition.maxWidth)) {
        case platform::PictureProblem::cutShort:
            return strings.desktopPictureCutShort();
        case platform::PictureProblem::tooLarge:
            return strings.desktopPictureTooLarge();
        case platform::PictureProblem::externalReference:
            return strings.desktopSvgExternalFile();
        case platform::PictureProblem::unreadable:
            return strings.settingsPdfUnreadable();
        case platform::PictureProblem::none:
            break;
    }
    return std::nullopt;
}

}  // namespace

QCoro::Task<std::optional<platform::PickedImage>> prepareReceiptImage(QWidget* context,
                                                                      platform::ProviderContainer& container,
                                                                      platform::PickedImage image) {
    const QPointer<QWidget> place(context);
    // Read before the first wait and held by shared pointer, so the converter stays alive until
    // the conversion is done.
    const std::shared_ptr<platform::HeicConverter> converter =
        container.read(platform::heicConverterProvider);
    HeicOutcome outcome = HeicOutcome::ready;
    std::optional<platform::PickedImage> ready;
    // Only the two conversion errors become messages; other exceptions pass on to the caller.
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
    // The refusal text needs the widget's strings, so the check runs only while the widget exists.
    // startNewReceipt drops the image itself when its widget has gone.
    if (ready && place) {
        if (const std::optional<QString> refusal =
                refusalText(l10n::StringsScope::of(place.data()), ready->bytes)) {
            ui::Toast::show(place.data(), *refusal, ui::ToastKind::error);
            co_return std::nullopt;
        }
    }
    co_return ready;
}

}  // namespace tobrix::receipts
