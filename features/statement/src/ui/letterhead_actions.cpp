/*
 * Carries a letterhead from the file picker into the statement settings, and takes it out again.
 * Choosing a file leads into applying it, which converts HEIC, prepares the page and then stores
 * it as a data URI; removal remembers the old image so that its toast can restore it. The widget
 * can disappear while a coroutine is suspended, so it is held in a QPointer and checked before
 * each toast. Failures are turned into texts by rethrowing the stored exception and matching its
 * type.
 */
#include "features/statement/src/ui/letterhead_actions.h"

#include <QPointer>
#include <QWidget>

#include "api/src/errors.h"
#include "core/src/util/async.h"
#include "features/people/public/people_writes.h"
#include "features/statement/public/pdf_settings_repository.h"
#include "l10n/src/catalog/strings_scope.h"
#include "platform/files/file_pickers.h"
#include "platform/files/heic.h"
#include "platform/pdf/pdf_platform.h"
#include "ui/src/overlays/toast.h"

namespace tobrix::statement {

namespace {

void toastIfShown(const QPointer<QWidget>& context, const QString& text, ui::ToastKind kind) {
    if (context) {
        ui::Toast::show(context, text, kind);
    }
}

void errorToast(const QPointer<QWidget>& context, std::exception_ptr error) {
    if (context) {
        ui::Toast::show(context, letterheadErrorText(*l10n::StringsScope::translatorOf(context), error),
                        ui::ToastKind::error);
    }
}

// The message of a failure of the apply steps.
QString applyFailureText(const QWidget* context, std::exception_ptr error) {
    const l10n::Strings strings = l10n::StringsScope::of(context);
    try {
        // Rethrowing is the way to get at the type inside an exception_ptr. The failures of
        // preparing and converting have their own texts; everything else takes the route shared
        // with saving and removing.
        std::rethrow_exception(error);
    } catch (const LetterheadException& e) {
        return letterheadFailureText(strings, e.failure());
    } catch (const platform::HeicNotSupported&) {
        return strings.desktopHeicUnsupported();
    } catch (const platform::HeicConversionFailed&) {
        return strings.desktopHeicFailed();
    } catch (...) {
        return letterheadErrorText(*l10n::StringsScope::translatorOf(context), error);
    }
}

// The arguments are taken by value because they must survive the suspension, and this runs after
// the toast that started it may have closed.
QCoro::Task<> undoRemoval(std::shared_ptr<PdfSettingsRepository> repository, QString dataUri,
                          QPointer<QWidget> context) {
    try {
        auto setting = repository->setBackground(std::move(dataUri));
        co_await std::move(setting);
    } catch (...) {
        errorToast(context, std::current_exception());
    }
}

// Made outside the coroutine: g++ 12 mishandles capturing lambdas made inside one.
void removedToast(const QPointer<QWidget>& context, const std::shared_ptr<PdfSettingsRepository>& repository,
                  const std::optional<LetterheadImage>& removed) {
    if (!context) {
        return;
    }
    const l10n::Strings strings = l10n::StringsScope::of(context);
    // There was no image to begin with, so the toast confirms without offering an undo.
    if (!removed) {
        ui::Toast::show(context, strings.settingsSaved(), ui::ToastKind::success);
        return;
    }
    // The undo works from this copy of the image, as the repository has already let go of it by
    // now.
    const QString dataUri = removed->dataUri();
    ui::Toast::show(
        context, strings.settingsSaved(), ui::ToastKind::success, strings.commonUndo(),
        [repository, dataUri, context] { core::spawn(undoRemoval(repository, dataUri, context)); });
}

platform::PickedLetterheadFile convertedFile(const platform::PickedImage& image) {
    // The JPEG type is set explicitly, so later steps do not judge the converted bytes by the type
    // of the picked file.
    return platform::PickedLetterheadFile::bytes(image.bytes, image.name, QStringLiteral("image/jpeg"));
}

}  // namespace

LetterheadServices LetterheadServices::from(platform::ProviderContainer& container) {
    LetterheadServices services;
    services.repository = container.read(pdfSettingsRepositoryProvider);
    services.picker = container.read(platform::letterheadPickerProvider);
    services.heic = container.read(platform::heicConverterProvider);
    services.pdf = container.read(platform::pdfPlatformProvider);
    return services;
}

// The converter is taken by reference and used after a suspension, so the caller has to keep it
// alive; applyLetterhead does so through the services in its own frame.
QCoro::Task<platform::PickedLetterheadFile> readyLetterheadFile(platform::PickedLetterheadFile file,
                                                                platform::HeicConverter& converter) {
    const QString ext = platform::fileExtension(file.name);
    // A first check by name and type spares reading files that cannot be HEIC. The fragment "hei"
    // matches both image/heic and image/heif.
    const bool candidate = ext == QLatin1String("heic") || ext == QLatin1String("heif") ||
                           file.mimeType.value_or(QString()).contains(QLatin1String("hei"));
    if (!candidate) {
        co_return file;
    }
    auto reading = file.read();
    QByteArray bytes = co_await std::move(reading);
    // The name or type only made the file a candidate. If this check on the bytes and the name
    // says no, the file goes on as it was picked.
    if (!platform::isHeic(bytes, file.name)) {
        co_return file;
    }
    auto converting = platform::readyForUpload(platform::PickedImage{bytes, file.name}, converter);
    const platform::PickedImage converted = co_await std::move(converting);
    co_return convertedFile(converted);
}

QCoro::Task<bool> chooseLetterhead(LetterheadServices services, QWidget* contextWidget, SetBusy setBusy,
                                   OnSaved onSaved) {
    QPointer<QWidget> context(contextWidget);
    const QList<platform::LetterheadOrigin> origins = services.picker->sources();
    if (!context || origins.isEmpty()) {
        co_return false;
    }
    std::optional<platform::PickedLetterheadFile> file;
    try {
        // The first origin offered by the picker is used; the empty list was ruled out above.
        auto picking = services.picker->pick(origins.first());
        file = co_await std::move(picking);
    } catch (...) {
        // The widget may have been destroyed while the picker was open, and the strings are looked
        // up through it, so it is checked before the text is built.
        if (context) {
            toastIfShown(context, l10n::StringsScope::of(context).errorsGeneric(), ui::ToastKind::error);
        }
        co_return false;
    }
    if (!file || !context) {
        co_return false;
    }
    // setBusy is first called inside applyLetterhead, so the time spent in the dialog does not
    // count as busy.
    auto applying = applyLetterhead(std::move(services), context, std::move(*file), std::move(setBusy),
                                    std::move(onSaved));
    co_return co_await std::move(applying);
}

QCoro::Task<bool> applyLetterhead(LetterheadServices services, QWidget* contextWidget,
                                  platform::PickedLetterheadFile file, SetBusy setBusy, OnSaved onSaved) {
    QPointer<QWidget> context(contextWidget);
    setBusy(true);
    std::exception_ptr failure;
    // One try covers converting, preparing and storing, so a failure in an early step leaves the
    // stored letterhead untouched.
    try {
        auto readying = readyLetterheadFile(std::move(file), *services.heic);
        platform::PickedLetterheadFile ready = co_await std::move(readying);
        auto preparing = prepareLetterhead(std::move(ready), *services.pdf, services.encode);
        const LetterheadPage page = co_await std::move(preparing);
        auto storing = services.repository->setBackground(page.dataUri());
        co_await std::move(storing);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        if (context) {
            ui::Toast::show(context, applyFailureText(context, failure), ui::ToastKind::error);
        }
        // Both exits clear the busy state, which otherwise would keep the panel's buttons locked.
        setBusy(false);
        co_return false;
    }
    // Runs before busy is cleared, so the caller hears of the save while its controls are still
    // held.
    if (onSaved) {
        onSaved();
    }
    setBusy(false);
    co_return true;
}

QCoro::Task<> removeLetterhead(LetterheadServices services, QWidget* contextWidget, SetBusy setBusy) {
    QPointer<QWidget> context(contextWidget);
    // Must be read before the removal, since the repository's current settings no longer hold the
    // image afterwards.
    const std::optional<LetterheadImage> removed = services.repository->current().background;
    setBusy(true);
    try {
        auto removing = services.repository->removeBackground();
        co_await std::move(removing);
        removedToast(context, services.repository, removed);
    } catch (...) {
        errorToast(context, std::current_exception());
    }
    // Reached after success and after failure alike, because the handler above swallows the
    // exception.
    setBusy(false);
}

QCoro::Task<> setLetterheadMargins(std::shared_ptr<PdfSettingsRepository> repository, double top,
                                   double bottom) {
    // Both margins go into one write, so a caller that changes one has to pass the present value
    // of the other.
    auto setting = repository->setPadding(clampPdfPad(top), clampPdfPad(bottom));
    co_await std::move(setting);
}

QString letterheadErrorText(const l10n::Translator& translator, std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const api::ApiError& e) {
        // An ApiError with another code leaves this handler without returning and reaches the
        // shared text below, as does any other exception.
        if (e.code() == QLatin1String("tooLarge")) {
            return translator.t(QStringLiteral("settings.pdfTooLarge"));
        }
    } catch (...) {
    }
    return people::writeErrorText(translator, error, translator.t(QStringLiteral("errors.generic")));
}

QString letterheadFailureText(const l10n::Strings& strings, LetterheadFailure failure) {
    // There is no default case, so a compiler can warn when a new failure is left out; the return
    // after the switch covers a value outside the list.
    switch (failure) {
        case LetterheadFailure::unsupported:
            return strings.settingsPdfUnsupported();
        case LetterheadFailure::unreadable:
            return strings.settingsPdfUnreadable();
        case LetterheadFailure::tooLarge:
            return strings.settingsPdfTooLarge();
        case LetterheadFailure::cutShort:
            return strings.desktopPictureCutShort();
        case LetterheadFailure::externalReference:
            return strings.desktopSvgExternalFile();
    }
    return strings.settingsPdfUnreadable();
}

}  // namespace tobrix::statement
