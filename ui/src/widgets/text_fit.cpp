#include "ui/src/widgets/text_fit.h"

#include <QList>
#include <QVariant>
#include <QWidget>

namespace tobrix::ui {

namespace {

constexpr char kPrefix[] = "tobrixFit_";

}  // namespace

void noteTextFit(QWidget* widget, const char* slot, const QString& full, const QString& shown, FitText kind) {
    const QByteArray name = QByteArray(kPrefix) + slot;
    const QVariant value =
        shown == full ? QVariant()
                      : QVariant(QStringList{full, kind == FitText::userName ? QStringLiteral("user")
                                                                             : QStringLiteral("interface")});
    // Painting runs often: touch the property only when the answer changes.
    if (widget->property(name.constData()) != value) {
        widget->setProperty(name.constData(), value);
    }
}

QList<NotedFit> notedTextFits(const QWidget* widget) {
    QList<NotedFit> out;
    for (const QByteArray& name : widget->dynamicPropertyNames()) {
        if (!name.startsWith(kPrefix)) {
            continue;
        }
        const QStringList v = widget->property(name.constData()).toStringList();
        if (v.size() == 2) {
            out.append({v[0], v[1] == QStringLiteral("user") ? FitText::userName : FitText::interface});
        }
    }
    return out;
}

}  // namespace tobrix::ui
