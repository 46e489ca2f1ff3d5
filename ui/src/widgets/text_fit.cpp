/*
 * Records which texts had to be shortened and offers the full names in a tooltip. Painted texts
 * leave their result in dynamic properties on their widget, which notedTextFits later reads back,
 * while labels are followed by an event filter that keeps the host's tooltip current. Both use the
 * widgets themselves as storage, so nothing has to be unregistered.
 */
#include "ui/src/widgets/text_fit.h"

#include "ui/src/widgets/text_label.h"

#include <QEvent>
#include <QList>
#include <QPointer>
#include <QVariant>
#include <QWidget>

namespace tobrix::ui {

namespace {

constexpr char kPrefix[] = "tobrixFit_";
constexpr char kUserName[] = "tobrixUserName";

// Follows the names of one host and sets its tooltip to the shortened ones, whole.
class NameTip : public QObject {
  public:
    // Being the host's child, this object dies with it, so host_ needs no guard. The labels may go
    // earlier and are held in QPointers.
    explicit NameTip(QWidget* host) : QObject(host), host_(host) {
        setObjectName(QStringLiteral("tobrixNameTip"));
    }

    void follow(TextLabel* label) {
        labels_.append(label);
        label->installEventFilter(this);
        refresh();
    }

  protected:
    // The filter runs before the label handles the event, but isElided() lays out for the current
    // width, so the answer is already up to date.
    bool eventFilter(QObject* watched, QEvent* event) override {
        // A new width or text shows in the next paint.
        if (event->type() == QEvent::Resize || event->type() == QEvent::Paint) {
            refresh();
        }
        return QObject::eventFilter(watched, event);
    }

  private:
    // Names are joined one per line, and if none is shortened the empty result clears the tooltip.
    void refresh() {
        QStringList whole;
        for (const QPointer<TextLabel>& label : labels_) {
            if (label && label->isElided()) {
                whole.append(label->text());
            }
        }
        const QString tip = whole.join(QLatin1Char('\n'));
        if (host_->toolTip() != tip) {
            host_->setToolTip(tip);
        }
    }

    QWidget* host_;
    QList<QPointer<TextLabel>> labels_;
};

}  // namespace

void tipWhenShortened(QWidget* host, TextLabel* label) {
    markUserName(label);
    // NameTip has no meta-object of its own, so the object name is what identifies it here. One
    // instance per host is needed, since two would overwrite each other's tooltip.
    auto* tip = host->findChild<NameTip*>(QStringLiteral("tobrixNameTip"), Qt::FindDirectChildrenOnly);
    if (tip == nullptr) {
        tip = new NameTip(host);
    }
    tip->follow(label);
}

void noteTextFit(QWidget* widget, const char* slot, const QString& full, const QString& shown, FitText kind) {
    const QByteArray name = QByteArray(kPrefix) + slot;
    // An invalid QVariant removes a dynamic property, so a text that fits again leaves no entry
    // behind.
    const QVariant value =
        shown == full ? QVariant()
                      : QVariant(QStringList{full, kind == FitText::userName ? QStringLiteral("user")
                                                                             : QStringLiteral("interface")});
    // Painting runs often: touch the property only when the answer changes.
    if (widget->property(name.constData()) != value) {
        widget->setProperty(name.constData(), value);
    }
}

void markUserName(QWidget* label, bool userName) {
    label->setProperty(kUserName, userName ? QVariant(true) : QVariant());
}

bool isMarkedUserName(const QWidget* label) {
    return label->property(kUserName).toBool();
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
