#include "features/entry/src/ui/entry_parts.h"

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

ui::DetailRow* categoryRow(const l10n::Strings& s, const QString& category) {
    return detailRow(QStringLiteral("detail-category"), s.commonCategory(), categoryLabel(s, category),
                     new ui::CategoryIcon(category, kRowIcon));
}

void toastOn(const QPointer<ui::ToastController>& toasts, const QString& text, ui::ToastKind kind,
             QString actionLabel, std::function<void()> onAction) {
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
