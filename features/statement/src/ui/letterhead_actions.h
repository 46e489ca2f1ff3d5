#pragma once

// The four ways the letterhead panel and screen change the statement settings: choose a file,
// apply one that was picked, pasted or dropped, remove the letterhead (with undo), set the
// margins. Each failure ends in one toast.

#include <QCoroTask>
#include <QString>
#include <exception>
#include <functional>
#include <memory>

#include "features/statement/public/letterhead_page.h"
#include "platform/files/picked_file.h"

class QWidget;

namespace tobrix::l10n {
class Translator;
class Strings;
}  // namespace tobrix::l10n
namespace tobrix::platform {
class HeicConverter;
class LetterheadPicker;
class PdfPlatform;
class ProviderContainer;
}  // namespace tobrix::platform

namespace tobrix::statement {

class PdfSettingsRepository;

struct LetterheadServices {
    std::shared_ptr<PdfSettingsRepository> repository;
    std::shared_ptr<platform::LetterheadPicker> picker;
    std::shared_ptr<platform::HeicConverter> heic;
    std::shared_ptr<platform::PdfPlatform> pdf;
    PageEncoder encode;  // empty: the one-shot worker

    static LetterheadServices from(platform::ProviderContainer& container);
};

using SetBusy = std::function<void(bool)>;
using OnSaved = std::function<void()>;

// True when a letterhead was applied; a cancelled dialog gives false without a toast.
QCoro::Task<bool> chooseLetterhead(LetterheadServices services, QWidget* context, SetBusy setBusy,
                                   OnSaved onSaved);
// True when the file became the letterhead.
QCoro::Task<bool> applyLetterhead(LetterheadServices services, QWidget* context,
                                  platform::PickedLetterheadFile file, SetBusy setBusy, OnSaved onSaved);
// The success toast offers to put the removed image back.
QCoro::Task<> removeLetterhead(LetterheadServices services, QWidget* context, SetBusy setBusy);
// Clamped to whole millimetres; the failure is the caller's to report.
QCoro::Task<> setLetterheadMargins(std::shared_ptr<PdfSettingsRepository> repository, double top,
                                   double bottom);

QString letterheadErrorText(const l10n::Translator& translator, std::exception_ptr error);
QString letterheadFailureText(const l10n::Strings& strings, LetterheadFailure failure);

// A HEIC file as the JPEG the preparation can read; any other file unchanged.
QCoro::Task<platform::PickedLetterheadFile> readyLetterheadFile(platform::PickedLetterheadFile file,
                                                                platform::HeicConverter& converter);

}  // namespace tobrix::statement
