/*
 * Compares two views of a window: the tree that Qt's accessibility interfaces expose, and the
 * visible widgets that are really in it. A recursive walk runs first and records which objects it
 * reached, in what order, along with the naming faults it met. The later checks search the
 * window's widgets and ask that record whether a widget was read itself or through an ancestor.
 * Texts, amounts and tab stops stacked below an open popup are let off these checks, while
 * reaching a widget there is itself a fault. The faults gather in one shared list, returned
 * without duplicates.
 */
#include "ui/testing/accessibility_audit.h"

#include <QAccessible>
#include <QRegularExpression>
#include <QSet>
#include <QWidget>

#include "ui/src/input/clickable.h"
#include "ui/src/nav/scaffold.h"
#include "ui/src/overlays/overlay_host.h"
#include "ui/src/overlays/toast.h"
#include "ui/src/widgets/money.h"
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
    // A control with some other role still counts when it offers the press action, so it needs a
    // name as well.
    QAccessibleActionInterface* actions = node->actionInterface();
    return actions != nullptr && actions->actionNames().contains(QAccessibleActionInterface::pressAction());
}

// A name joined from parts one of which was empty (", Thu, Dec 17" or "Title, , today").
bool hasEmptyPart(const QString& name) {
    // Three cases: a comma at the start, two commas with only white space between them, and a
    // comma at the end. ", Thu, Dec 17" matches the first, "Title, , today" the second.
    static const QRegularExpression empty(QStringLiteral("^\\s*,|,\\s*,|,\\s*$"));
    return empty.match(name).hasMatch();
}

// Filled by the walk and then read by the checks. The set also keeps the walk from entering an
// object twice; the list exists because a set has no order.
struct Walk {
    QSet<QObject*> reached;
    QList<QWidget*> order;  // reached widgets, in reading order
    QStringList faults;
};

void walk(QAccessibleInterface* node, Walk& w, int depth) {
    // The depth limit ends a runaway recursion through nodes that have no object, which the set of
    // reached objects cannot recognise.
    if (node == nullptr || !node->isValid() || depth > 200) {
        return;
    }
    QObject* object = node->object();
    if (object != nullptr) {
        // An object met again ends this branch, children included, so a widget offered under two
        // parents is read once and a cycle stops.
        if (w.reached.contains(object)) {
            return;
        }
        w.reached.insert(object);
    }
    auto* widget = qobject_cast<QWidget*>(object);
    // Recorded before visibility is looked at: hidden and disabled widgets count as reached too,
    // and only the naming check below leaves them out.
    if (widget != nullptr) {
        w.order << widget;
    }
    // A node without a widget, such as an item inside a view, is judged by its accessible state
    // alone.
    const bool shown = widget == nullptr || widget->isVisible();
    if (shown && !node->state().invisible && !node->state().disabled && isInteractive(node)) {
        const QString name = node->text(QAccessible::Name);
        const QString who = widget != nullptr ? describeWidget(widget) : QStringLiteral("node");
        if (name.trimmed().isEmpty()) {
            w.faults << QStringLiteral("unnamed %1").arg(who);
        } else if (hasEmptyPart(name)) {
            w.faults << QStringLiteral("name with an empty part \"%1\" %2").arg(name.left(60), who);
        }
    }
    for (int i = 0; i < node->childCount(); ++i) {
        walk(node->child(i), w, depth + 1);
    }
}

// The nearest widget, itself or above, that the walk reached.
const QWidget* reachedOwner(const QWidget* widget, const QSet<QObject*>& reached) {
    // Starts at the widget itself, so the result equals the argument when the widget was read in
    // its own right.
    for (const QWidget* w = widget; w != nullptr; w = w->parentWidget()) {
        if (reached.contains(const_cast<QWidget*>(w))) {
            return w;
        }
    }
    return nullptr;
}

// The open popup of the window that hides what is stacked below it, or nullptr.
QWidget* openPopup(QWidget* window) {
    // Only a host directly under the window is found; one nested in the content is passed over.
    const auto* host = window->findChild<OverlayHost*>(QString(), Qt::FindDirectChildrenOnly);
    OverlayLayer* top = host != nullptr ? host->topPopup() : nullptr;
    return top != nullptr && top->isVisible() ? top : nullptr;
}

// Whether `widget` lies in a child of the window stacked below the open popup.
bool behindPopup(const QWidget* widget, QWidget* window, QWidget* popup) {
    if (popup == nullptr) {
        return false;
    }
    // Stacking can only be compared between siblings, so climb to the ancestor that is a direct
    // child of the window.
    const QWidget* top = widget;
    while (top != nullptr && top->parentWidget() != window) {
        top = top->parentWidget();
    }
    // Reached for the window itself and for widgets outside it, neither of which has such an
    // ancestor.
    if (top == nullptr) {
        return false;
    }
    // Qt keeps child widgets in stacking order, lowest first. With the page at index 0 and the
    // popup at 2, the page's widgets are behind; those inside the popup climb to the popup itself,
    // and 2 < 2 is false.
    const QObjectList& stack = window->children();
    return stack.indexOf(const_cast<QWidget*>(top)) < stack.indexOf(popup);
}

// Qt owns and caches the returned interface, so callers must not delete it.
QAccessibleInterface* nodeOf(const QWidget* widget) {
    return QAccessible::queryAccessibleInterface(const_cast<QWidget*>(widget));
}

// Works in two passes: labels that claim to be titles must have the heading role, and each visible
// section header must contain a label with it.
void checkHeadings(QWidget* window, Walk& w) {
    for (TextLabel* label : window->findChildren<TextLabel*>()) {
        if (!label->isVisible()) {
            continue;
        }
        QAccessibleInterface* node = nodeOf(label);
        const bool heading = node != nullptr && node->role() == QAccessible::Heading;
        // Page titles, sheet titles and section titles are what a screen reader lists as headings.
        const bool title = label->isHeading() || qobject_cast<InlineTitle*>(label) != nullptr;
        if (title && !heading) {
            w.faults << QStringLiteral("title \"%1\" is no heading %2")
                            .arg(label->text().left(40), describeWidget(label));
        }
        // Asked of every visible label, whether it is a title or not.
        if (label->accessibleDescription() == QStringLiteral("heading")) {
            w.faults << QStringLiteral("heading told in words, not by role %1").arg(describeWidget(label));
        }
    }
    for (SectionHeader* header : window->findChildren<SectionHeader*>()) {
        if (!header->isVisible()) {
            continue;
        }
        // One label with the role is enough; a header's other labels may be plain text.
        bool heading = false;
        for (TextLabel* title : header->findChildren<TextLabel*>()) {
            QAccessibleInterface* node = nodeOf(title);
            heading = heading || (node != nullptr && node->role() == QAccessible::Heading);
        }
        if (!heading) {
            w.faults << QStringLiteral("section title is no heading %1").arg(describeWidget(header));
        }
    }
}

// The digits of a text, whatever its script writes them in.
QString digitsOf(const QString& text) {
    QString digits;
    for (const QChar c : text) {
        // Separators, signs and currency symbols drop out: "€4.50" becomes "450", and the same
        // figure in Arabic-Indic digits gives "450" too.
        if (c.isDigit()) {
            digits += QChar(u'0' + c.digitValue());
        }
    }
    return digits;
}

// A row may read its amount inside a sentence ("You owe Bo €4.50" for "-€4.50") and a zero balance
// as its state ("Settled up"); either way the figure is heard.
bool readsAmount(const QString& name, const QString& spoken) {
    if (name.contains(spoken)) {
        return true;
    }
    // For "-€4.50" the figure is "450", which is found in the digits of "You owe Bo €4.50"
    // although the spoken text is not.
    const QString figure = digitsOf(spoken);
    // Without digits there is nothing left to compare, and an empty figure would be contained in
    // any name.
    if (figure.isEmpty()) {
        return false;
    }
    // All digits are zero, as in "0.00" with three of three: any name that is not blank is
    // accepted, since the state may be told in words.
    if (figure.count(u'0') == figure.size()) {
        return !name.trimmed().isEmpty();
    }
    return digitsOf(name).contains(figure);
}

// Amounts are heard: as a node of their own, or inside the name of the node that reads them.
void checkAmounts(QWidget* window, QWidget* popup, Walk& w) {
    // Searches all widgets, because keepsOwnSemantics can mark an amount of any class.
    for (QWidget* amount : window->findChildren<QWidget*>()) {
        const bool isAmount = qobject_cast<Money*>(amount) != nullptr ||
                              qobject_cast<MoneyPill*>(amount) != nullptr || keepsOwnSemantics(amount);
        if (!isAmount || !amount->isVisible() || w.reached.contains(amount) ||
            behindPopup(amount, window, popup)) {
            continue;
        }
        // The amount was not reached itself, so the nearest reached ancestor has to read it out.
        const QWidget* owner = reachedOwner(amount, w.reached);
        QAccessibleInterface* node = owner != nullptr ? nodeOf(owner) : nullptr;
        const QString spoken = amount->accessibleName();
        if (node == nullptr || spoken.isEmpty() || !readsAmount(node->text(QAccessible::Name), spoken)) {
            w.faults << QStringLiteral("amount \"%1\" is not heard %2 (inside %3, read \"%4\")")
                            .arg(spoken, describeWidget(amount), describeWidget(owner),
                                 node != nullptr ? node->text(QAccessible::Name).left(60) : QString());
        }
    }
}

// A toast is announced: one notification or alert node named by its text.
void checkToasts(QWidget* window, Walk& w) {
    for (ToastPill* pill : window->findChildren<ToastPill*>()) {
        if (!pill->isVisible()) {
            continue;
        }
        QAccessibleInterface* node = nodeOf(pill);
        const bool live = node != nullptr && (node->role() == QAccessible::Notification ||
                                              node->role() == QAccessible::AlertMessage);
        // The role test comes first and also covers a missing node, so the name is only asked of a
        // node that exists. The name must equal the message exactly.
        if (!live || node->text(QAccessible::Name) != pill->message().text) {
            w.faults << QStringLiteral("toast \"%1\" is not announced (role %2)")
                            .arg(pill->message().text, node != nullptr ? QString::number(node->role(), 16)
                                                                       : QStringLiteral("none"));
        }
        // The right role is not enough: the toast must also be reachable from the window's root
        // node.
        if (!w.reached.contains(pill)) {
            w.faults << QStringLiteral("toast \"%1\" is not read").arg(pill->message().text);
        }
    }
}

// With a popup open, nothing of the page behind it is read, before it or after.
void checkReadingOrder(QWidget* window, QWidget* popup, Walk& w) {
    if (popup == nullptr) {
        return;
    }
    QStringList behind;
    for (QWidget* widget : w.order) {
        if (widget != window && behindPopup(widget, window, popup)) {
            behind << describeWidget(widget);
        }
    }
    // One fault stands for all of them and names the first in reading order, as a whole page would
    // otherwise flood the list.
    if (!behind.isEmpty()) {
        w.faults << QStringLiteral("%1 nodes of the page behind the open popup are read, first %2")
                        .arg(behind.size())
                        .arg(behind.first());
    }
}

}  // namespace

// The window must be shown beforehand, because the checks skip widgets that are not visible. The
// walk has to come first, since the others look up what it reached.
QStringList auditAccessibility(QWidget* window) {
    Walk w;
    walk(QAccessible::queryAccessibleInterface(window), w, 0);
    QWidget* popup = openPopup(window);
    for (TextLabel* label : window->findChildren<TextLabel*>()) {
        if (!label->isVisible() || label->text().trimmed().isEmpty() || behindPopup(label, window, popup)) {
            continue;
        }
        const QWidget* owner = reachedOwner(label, w.reached);
        if (owner == label) {
            continue;
        }
        // Read as part of one named control (a button's caption, a row's title): fine.
        QAccessibleInterface* node = owner != nullptr ? nodeOf(owner) : nullptr;
        // Groupings, clients and windows are containers: their name does not stand for the texts
        // inside them, so a label whose nearest reached ancestor is one of these is still
        // unreachable.
        const bool foldedIntoControl =
            node != nullptr && !node->text(QAccessible::Name).trimmed().isEmpty() &&
            node->role() != QAccessible::Grouping && node->role() != QAccessible::Client &&
            node->role() != QAccessible::Window;
        if (!foldedIntoControl) {
            w.faults << QStringLiteral("unreachable \"%1\" %2 (inside %3)")
                            .arg(label->text().left(40), describeWidget(label),
                                 owner != nullptr ? describeWidget(owner) : QStringLiteral("nothing"));
        }
    }
    // Every stop of Tab is named: an unnamed one is a detour a screen reader user cannot place.
    for (QWidget* stop : window->findChildren<QWidget*>()) {
        // The focus policy is a set of bits; testing the Tab bit also catches strong and wheel
        // focus, which include it.
        if ((stop->focusPolicy() & Qt::TabFocus) == 0 || !stop->isVisible() || !stop->isEnabled() ||
            behindPopup(stop, window, popup)) {
            continue;
        }
        QAccessibleInterface* node = nodeOf(stop);
        if (node == nullptr || node->text(QAccessible::Name).trimmed().isEmpty()) {
            w.faults << QStringLiteral("unnamed tab stop %1").arg(describeWidget(stop));
        }
    }
    checkHeadings(window, w);
    checkAmounts(window, popup, w);
    checkToasts(window, w);
    checkReadingOrder(window, popup, w);
    // Alike rows of a list describe themselves alike, so the same fault in ten of them is listed
    // once.
    w.faults.removeDuplicates();
    return w.faults;
}

QString describeWidget(const QWidget* widget) {
    if (widget == nullptr) {
        return QStringLiteral("nothing");
    }
    QStringList names;
    // Unnamed widgets are passed over without using up one of the four places. Names are
    // prepended, so the outermost comes first, as in "page/card/title".
    for (const QWidget* w = widget; w != nullptr && names.size() < 4; w = w->parentWidget()) {
        if (!w->objectName().isEmpty()) {
            names.prepend(w->objectName());
        }
    }
    return QStringLiteral("%1 [%2]").arg(QString::fromLatin1(widget->metaObject()->className()),
                                         names.join(QLatin1Char('/')));
}

}  // namespace tobrix::ui::shots
