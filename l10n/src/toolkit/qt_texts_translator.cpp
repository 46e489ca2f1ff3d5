/*
 * Looks up Qt's widget texts in a fixed table and answers them with labels from the catalogs. A
 * lookup compares the asking class and the English source text together; the entry found names the
 * Strings getter that is then called on labels_. The layout direction is answered apart from the
 * table, from the flag given at construction.
 */
#include "l10n/src/toolkit/qt_texts_translator.h"

#include <cstring>

namespace tobrix::l10n {
namespace {

using Label = QString (Strings::*)() const;

// Both strings must equal Qt's own exactly, with the "&" that marks a shortcut key: an entry
// "Copy" would not answer "&Copy".
struct Entry {
    const char* context;
    const char* source;
    // A getter rather than a text, so the table can be constexpr while the wording comes from the
    // labels of the translator that is asked.
    Label label;
};

// The source texts as Qt 6 writes them, by the class that asks.
constexpr Entry kEntries[] = {
    {"QPlatformTheme", "OK", &Strings::l10nOkButtonLabel},
    {"QPlatformTheme", "Cancel", &Strings::l10nCancelButtonLabel},
    {"QPlatformTheme", "Close", &Strings::l10nCloseButtonTooltip},
    {"QLineEdit", "&Copy", &Strings::l10nCopyButtonLabel},
    {"QLineEdit", "Cu&t", &Strings::l10nCutButtonLabel},
    {"QLineEdit", "&Paste", &Strings::l10nPasteButtonLabel},
    {"QLineEdit", "Select All", &Strings::l10nSelectAllButtonLabel},
    {"QLineEdit", "Delete", &Strings::l10nDeleteButtonTooltip},
    {"QWidgetTextControl", "&Copy", &Strings::l10nCopyButtonLabel},
    {"QWidgetTextControl", "Cu&t", &Strings::l10nCutButtonLabel},
    {"QWidgetTextControl", "&Paste", &Strings::l10nPasteButtonLabel},
    {"QWidgetTextControl", "Select All", &Strings::l10nSelectAllButtonLabel},
    {"QWidgetTextControl", "Delete", &Strings::l10nDeleteButtonTooltip},
    {"QCalendarWidget", "Previous Month", &Strings::l10nPreviousMonthTooltip},
    {"QCalendarWidget", "Next Month", &Strings::l10nNextMonthTooltip},
};

}  // namespace

QtTextsTranslator::QtTextsTranslator(Strings labels, bool rtl, QObject* parent)
    : QTranslator(parent), labels_(std::move(labels)), rtl_(rtl) {}

QString QtTextsTranslator::translate(const char* context, const char* sourceText,
                                     const char* /*disambiguation*/, int /*n*/) const {
    if (context == nullptr || sourceText == nullptr) {
        return QString();
    }
    // Qt reads the layout direction of a language from this pseudo text.
    if (std::strcmp(context, "QGuiApplication") == 0 && std::strcmp(sourceText, "QT_LAYOUT_DIRECTION") == 0) {
        return rtl_ ? QStringLiteral("RTL") : QStringLiteral("LTR");
    }
    for (const Entry& entry : kEntries) {
        if (std::strcmp(context, entry.context) == 0 && std::strcmp(sourceText, entry.source) == 0) {
            return (labels_.*entry.label)();
        }
    }
    // A null string tells Qt that this translator has no answer, and Qt goes on to the next one.
    return QString();
}

}  // namespace tobrix::l10n
