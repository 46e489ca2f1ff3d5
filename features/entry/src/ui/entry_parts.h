#pragma once

// Small builders the three detail screens share.

#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>
#include <optional>
#include <vector>

#include "features/entry/public/entry_widgets.h"
#include "l10n/src/generated/strings.h"
#include "ui/src/overlays/dialogs.h"
#include "ui/src/overlays/toast.h"
#include "ui/src/widgets/entry_details.h"

namespace tobrix::entry {

// A details row with its element key.
ui::DetailRow* detailRow(const QString& key, const QString& label, const QString& value,
                         QWidget* icon = nullptr);

// The date row, then the note row unless the note is blank.
void addDateAndNote(std::vector<ui::DetailRow*>& rows, const l10n::Strings& s, const QString& occurredAt,
                    const std::optional<QString>& note);

// The category row: the category's label with its icon at 28.
ui::DetailRow* categoryRow(const l10n::Strings& s, const QString& category);

// The destructive question before a delete, with the kind's confirm label.
ui::ConfirmOptions deleteQuestion(const l10n::Strings& s, const QString& confirmLabel);

// Offers the delete button, labelled and styled as a destructive step.
void offerDelete(EntryFooterOptions& footer, const l10n::Strings& s, std::function<void()> action);

// Shows a toast when the window's controller still exists (work that outlives a screen holds it
// weakly). A plain function: coroutines must not build the message with a braced list (g++ 12).
void toastOn(const QPointer<ui::ToastController>& toasts, const QString& text, ui::ToastKind kind,
             QString actionLabel = {}, std::function<void()> onAction = {});

// "categories." followed by the key, translated.
QString categoryLabel(const l10n::Strings& s, const QString& category);

}  // namespace tobrix::entry
