#include "ui/testing/text_fit_check.h"

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QFontMetricsF>
#include <QLabel>
#include <QScrollBar>
#include <QWidget>

#include "ui/src/bidi/user_text.h"
#include "ui/src/widgets/text_fit.h"
#include "ui/src/widgets/text_label.h"

namespace tobrix::ui::shots {

namespace {

QString pathOf(const QWidget* w, const QWidget* window) {
    QStringList parts;
    for (const QWidget* at = w; at != nullptr && at != window; at = at->parentWidget()) {
        QString part = QString::fromLatin1(at->metaObject()->className());
        if (!at->objectName().isEmpty()) {
            part += QLatin1Char('#') + at->objectName();
        }
        parts.prepend(part);
    }
    return parts.join(QStringLiteral(" > "));
}

// A scrolling area that moves sideways: what it cuts at its sides is scrolled, not lost.
bool scrollsSideways(const QAbstractScrollArea* area, const QWidget* content) {
    return area->horizontalScrollBar()->maximum() > 0 ||
           (content != nullptr && content->width() > area->viewport()->width());
}

// What of `w` the window shows: its rectangle cut by every parent up to the window; the viewport
// of a scrolling area cuts only sideways (the rest is scrolled, not lost).
QRect shownPart(const QWidget* w, const QWidget* window) {
    QRect shown(w->mapTo(window, QPoint(0, 0)), w->size());
    bool scrolled = false;
    const QWidget* below = w;  // the child of `at` on the way down to `w`
    for (const QWidget* at = w->parentWidget(); at != nullptr; below = at, at = at->parentWidget()) {
        const QRect box(at == window ? QPoint(0, 0) : at->mapTo(window, QPoint(0, 0)), at->size());
        const auto* area = qobject_cast<const QAbstractScrollArea*>(at->parentWidget());
        const bool viewport = area != nullptr && area->viewport() == at;
        if (viewport && scrollsSideways(area, below)) {
            // A chip row that scrolls sideways brings any chip into its view: only a chip wider
            // than the view, or cut in height, loses text here.
            shown = QRect(box.left(), shown.top(), std::min(shown.width(), box.width()), shown.height());
            shown.setTop(std::max(shown.top(), box.top()));
            shown.setBottom(std::min(shown.bottom(), box.bottom()));
            if (shown.isEmpty() || at == window) {
                break;
            }
            continue;
        }
        scrolled = scrolled || viewport;
        if (scrolled) {
            shown.setLeft(std::max(shown.left(), box.left()));
            shown.setRight(std::min(shown.right(), box.right()));
        } else {
            shown &= box;
        }
        if (shown.isEmpty() || at == window) {
            break;
        }
    }
    return shown;
}

// A shortened name is allowed only when its whole text is one hover away: a tooltip on the label
// or on a widget around it (a row), or a user text that shows itself whole on hover.
bool wholeOnHover(const QWidget* w, const QString& text, const QWidget* window) {
    if (const auto* user = qobject_cast<const UserText*>(w);
        user != nullptr && user->toolTip().isEmpty() &&
        !user->testAttribute(Qt::WA_TransparentForMouseEvents)) {
        return true;
    }
    for (const QWidget* at = w; at != nullptr; at = at->parentWidget()) {
        if (at->toolTip().contains(text)) {
            return true;
        }
        if (at == window) {
            break;
        }
    }
    return false;
}

bool visibleIn(const QWidget* w, const QWidget* window) {
    return w->isVisibleTo(window) && w->width() > 0 && w->height() > 0;
}

}  // namespace

QString kindName(TextFitProblem::Kind kind) {
    switch (kind) {
        case TextFitProblem::Kind::elided:
            return QStringLiteral("elided");
        case TextFitProblem::Kind::cut:
            return QStringLiteral("cut");
        case TextFitProblem::Kind::clipped:
            break;
    }
    return QStringLiteral("clipped");
}

QString describe(const TextFitProblem& p) {
    return QStringLiteral("%1%2 \"%3\" at %4,%5 %6x%7 in %8")
        .arg(kindName(p.kind), p.userName ? QStringLiteral(" (user name in a row)") : QString(), p.text)
        .arg(p.box.x())
        .arg(p.box.y())
        .arg(p.box.width())
        .arg(p.box.height())
        .arg(p.widget);
}

QList<TextFitProblem> findTextFitProblems(const QWidget* window) {
    QList<TextFitProblem> out;
    const auto add = [&](const QWidget* w, TextFitProblem::Kind kind, const QString& text, bool user) {
        out.append({kind, text, pathOf(w, window), QRect(w->mapTo(window, QPoint(0, 0)), w->size()), user});
    };
    for (const QWidget* w : window->findChildren<QWidget*>()) {
        if (!visibleIn(w, window)) {
            continue;
        }
        const QRect shown = shownPart(w, window);
        if (shown.isEmpty()) {
            continue;  // scrolled out of view
        }
        for (const NotedFit& noted : notedTextFits(w)) {
            add(w, TextFitProblem::Kind::elided, noted.full,
                noted.kind == FitText::userName && wholeOnHover(w, noted.full, window));
        }
        QString text;
        qreal needed = 0;  // the width the text takes on one line
        bool cut = false;
        bool elided = false;
        bool user = false;
        if (const auto* label = qobject_cast<const TextLabel*>(w)) {
            text = label->text();
            user = isMarkedUserName(w) && wholeOnHover(w, text, window);
            elided = label->isElided();
            needed = std::min(label->sizeHint().width(), w->width());
            if (!elided) {
                const int wants = label->hasHeightForWidth() ? label->heightForWidth(w->width())
                                                             : label->sizeHint().height();
                cut = wants > w->height() + 1;
            }
        } else if (const auto* label = qobject_cast<const QLabel*>(w)) {
            text = label->textFormat() == Qt::RichText || Qt::mightBeRichText(label->text()) ? QString()
                                                                                             : label->text();
            if (!text.isEmpty()) {
                const qreal advance = QFontMetricsF(label->font()).horizontalAdvance(text);
                const int room = label->contentsRect().width();
                needed = std::min<qreal>(advance, room);
                cut = label->wordWrap() ? label->heightForWidth(room) > w->height() + 1 : advance > room + 1;
            }
        } else if (const auto* button = qobject_cast<const QAbstractButton*>(w)) {
            text = button->text();
            if (!text.isEmpty()) {
                const qreal advance = QFontMetricsF(button->font()).horizontalAdvance(text);
                needed = std::min<qreal>(advance, w->width());
                cut = advance > w->width();
            }
        }
        if (text.trimmed().isEmpty()) {
            continue;
        }
        // Only a name's ellipsis is allowed: a cut or clipped name is lost like any other text.
        if (elided) {
            add(w, TextFitProblem::Kind::elided, text, user);
        } else if (cut) {
            add(w, TextFitProblem::Kind::cut, text, false);
        } else if (shown.width() + 1 < needed || shown.height() + 1 < w->height()) {
            add(w, TextFitProblem::Kind::clipped, text, false);
        }
    }
    return out;
}

}  // namespace tobrix::ui::shots
