/*
 * Makes the waiting spinner and swaps one content widget for another in a parent's layout, which
 * must already be set.
 */
#include "features/settle/src/ui/list_parts.h"

#include <QHBoxLayout>
#include <QLayout>
#include <QWidget>

#include "ui/src/widgets/loading.h"

namespace tobrix::settle {

namespace {
constexpr int kSpinnerSize = 20;
constexpr int kSpinnerRoom = 24;
}  // namespace

QWidget* sheetSpinner(QWidget* parent) {
    auto* box = new QWidget(parent);
    box->setObjectName(QStringLiteral("settle-spinner"));
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(kSpinnerRoom, kSpinnerRoom, kSpinnerRoom, kSpinnerRoom);
    auto* spinner = new ui::AppSpinner(kSpinnerSize, box);
    spinner->setFixedSize(kSpinnerSize, kSpinnerSize);
    row->addWidget(spinner, 0, Qt::AlignCenter);
    return box;
}

void replaceContent(QWidget* parent, QWidget* old, QWidget* next) {
    // Hidden and taken out of the layout at once, so the old and new content don't show together
    // while the deletion waits.
    if (old) {
        old->hide();
        parent->layout()->removeWidget(old);
        old->deleteLater();
    }
    parent->layout()->addWidget(next);
    next->show();
}

}  // namespace tobrix::settle
