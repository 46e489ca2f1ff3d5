/*
 * Builds the detail rows, footer settings, confirmation options and toasts that the expense,
 * settlement and wallet entry screens put together. The functions keep no state of their own. Rows
 * are made here without a parent and come back as raw pointers, which the screens collect in a
 * vector and pass to a details card. Each row has a fixed object name that does not change with
 * the language.
 */
#include "features/entry/src/ui/entry_parts.h"

#include "core/src/time/dates.h"
#include "l10n/src/catalog/translator.h"
#include "ui/src/widgets/category_icon.h"

namespace tobrix::entry {

namespace {
constexpr int kRowIcon = 28;
}

QString categoryLabel(const l10n::Strings& s, const QString& category) {
    return s.translator().t(QStringLiteral("categories.") + category);
}

ui::DetailRow* detailRow(const QString& key, const QString& label, const QString& value, QWidget* icon) {
    auto* row = new ui::DetailRow(label, value, icon);
    row->setObjectName(key);
    return row;
}

void addDateAndNote(std::vector<ui::DetailRow*>& rows, const l10n::Strings& s, const QString& occurredAt,
                    const std::optional<QString>& note) {
    rows.push_back(detailRow(QStringLiteral("detail-date"), s.commonDate(),
                             core::formatDate(occurredAt, s.translator().code())));
    // A missing note and a note of only spaces both end up as empty text, so neither adds a row; "
    // taxi " is shown as "taxi".
    const QString text = note.value_or(QString()).trimmed();
    if (!text.isEmpty()) {
        rows.push_back(detailRow(QStringLiteral("detail-note"), s.commonNote(), text));
    }
}

// Fills the secondary slot and the destructive flag, and leaves the primary button as the caller
// set it. A screen that does not call this leaves secondaryLabel unset, and the footer then builds
// no second button.
void offerDelete(EntryFooterOptions& footer, const l10n::Strings& s, std::function<void()> action) {
    footer.secondaryLabel = s.commonDelete();
    footer.secondaryIcon = QStringLiteral("delete");
    footer.secondaryAction = std::move(action);
    footer.destructive = true;
}

ui::DetailRow* categoryRow(const l10n::Strings& s, const QString& category) {
    return detailRow(QStringLiteral("detail-category"), s.commonCategory(), categoryLabel(s, category),
                     new ui::CategoryIcon(category, kRowIcon));
}

void toastOn(const QPointer<ui::ToastController>& toasts, const QString& text, ui::ToastKind kind,
             QString actionLabel, std::function<void()> onAction) {
    // The pointer turns null when the controller is destroyed, so a result that arrives late is
    // dropped here.
    if (!toasts) {
        return;
    }
    ui::ToastMessage message;
    message.text = text;
    message.kind = kind;
    message.actionLabel = std::move(actionLabel);
    message.onAction = std::move(onAction);
    toasts->show(std::move(message));
}

ui::ConfirmOptions deleteQuestion(const l10n::Strings& s, const QString& confirmLabel) {
    ui::ConfirmOptions options;
    options.title = s.commonDeleteConfirm();
    options.confirmLabel = confirmLabel;
    options.cancelLabel = s.commonCancel();
    options.destructive = true;
    return options;
}

}  // namespace tobrix::entry
