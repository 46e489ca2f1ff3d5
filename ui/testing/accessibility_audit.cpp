#include "ui/testing/accessibility_audit.h"

#include <QAccessible>
#include <QSet>
#include <QWidget>

#include "ui/src/input/clickable.h"
#include "ui/src/widgets/small_components.h"
#include "ui/src/widgets/text_label.h"

namespace tobrix::ui::shots {

namespace {

bool isInteractive(QAccessibleInterface* node) {
    switch (node->role()) {
        case QAccessible::Button:
        case QAccessible::CheckBox:
        case QAccessible::RadioButton:
        case QAccessible::EditableText:
        case QAccessible::ComboBox:
        case QAccessible::SpinBox:
        case QAccessible::Slider:
        case QAccessible::PageTab:
        case QAccessible::MenuItem:
        case QAccessible::Link:
            return true;
        default:
            break;
    }
    QAccessibleActionInterface* actions = node->actionInterface();
    return actions != nullptr && actions->actionNames().contains(QAccessibleActionInterface::pressAction());
}

void walk(QAccessibleInterface* node, QSet<QObject*>& reached, QStringList& faults, int depth) {
    if (node == nullptr || !node->isValid() || depth > 200) {
        return;
    }
    QObject* object = node->object();
    if (object != nullptr) {
        if (reached.contains(object)) {
            return;
        }
        reached.insert(object);
    }
    auto* widget = qobject_cast<QWidget*>(object);
    const bool shown = widget == nullptr || widget->isVisible();
    if (shown && !node->state().invisible && !node->state().disabled && isInteractive(node) &&
        node->text(QAccessible::Name).trimmed().isEmpty()) {
        faults << QStringLiteral("unnamed %1")
                      .arg(widget != nullptr ? describeWidget(widget) : QStringLiteral("node"));
    }
    for (int i = 0; i < node->childCount(); ++i) {
        walk(node->child(i), reached, faults, depth + 1);
    }
}

// The nearest widget, itself or above, that the walk reached.
const QWidget* reachedOwner(const QWidget* widget, const QSet<QObject*>& reached) {
    for (const QWidget* w = widget; w != nullptr; w = w->parentWidget()) {
        if (reached.contains(const_cast<QWidget*>(w))) {
            return w;
        }
    }
    return nullptr;
}

}  // namespace

QStringList auditAccessibility(QWidget* window) {
    QStringList faults;
    QSet<QObject*> reached;
    walk(QAccessible::queryAccessibleInterface(window), reached, faults, 0);
    for (TextLabel* label : window->findChildren<TextLabel*>()) {
        if (!label->isVisible() || label->text().trimmed().isEmpty()) {
            continue;
        }
        const QWidget* owner = reachedOwner(label, reached);
        if (owner == label) {
            continue;
        }
        // Read as part of one named control (a button's caption, a row's title): fine.
        QAccessibleInterface* node =
            owner != nullptr ? QAccessible::queryAccessibleInterface(const_cast<QWidget*>(owner)) : nullptr;
        const bool foldedIntoControl = node != nullptr && node->childCount() == 0 &&
                                       !node->text(QAccessible::Name).trimmed().isEmpty() &&
                                       node->role() != QAccessible::Grouping;
        if (!foldedIntoControl) {
            faults << QStringLiteral("unreachable \"%1\" %2 (inside %3)")
                          .arg(label->text().left(40), describeWidget(label),
                               owner != nullptr ? describeWidget(owner) : QStringLiteral("nothing"));
        }
    }
    for (SectionHeader* header : window->findChildren<SectionHeader*>()) {
        if (!header->isVisible()) {
            continue;
        }
        bool heading = false;
        for (TextLabel* title : header->findChildren<TextLabel*>()) {
            QAccessibleInterface* node = QAccessible::queryAccessibleInterface(title);
            heading = heading || (node != nullptr && node->role() == kHeadingRole);
        }
        if (!heading) {
            faults << QStringLiteral("section title is no heading %1").arg(describeWidget(header));
        }
    }
    faults.removeDuplicates();
    return faults;
}

QString describeWidget(const QWidget* widget) {
    if (widget == nullptr) {
        return QStringLiteral("nothing");
    }
    QStringList names;
    for (const QWidget* w = widget; w != nullptr && names.size() < 4; w = w->parentWidget()) {
        if (!w->objectName().isEmpty()) {
            names.prepend(w->objectName());
        }
    }
    return QStringLiteral("%1 [%2]").arg(QString::fromLatin1(widget->metaObject()->className()),
                                         names.join(QLatin1Char('/')));
}

}  // namespace tobrix::ui::shots
