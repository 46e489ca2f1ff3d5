/*
 * Gives text editors a context menu built afresh at each request. A filter on the widget that
 * receives the event asks textMenuItems for entries that fit the editor's state at that moment,
 * turns them into menu actions and consumes the event, which keeps Qt's own menu from opening. The
 * entries act on the editor through a plain pointer, so they must not outlive it.
 */
#include "ui/src/input/text_context_menu.h"

#include <QClipboard>
#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>

#include "ui/src/l10n/ui_texts.h"

namespace tobrix::ui {

namespace {

bool clipboardHasText() {
    const QClipboard* clipboard = QGuiApplication::clipboard();
    // A clipboard without text, holding only an image for instance, gives an empty string and so
    // leaves paste disabled.
    return clipboard != nullptr && !clipboard->text().isEmpty();
}

class ContextMenuFilter : public QObject {
  public:
    // Owned by the editor, while the events it watches may come from the editor's viewport; hence
    // the editor is kept apart from the watched object.
    explicit ContextMenuFilter(QWidget* editor) : QObject(editor), editor_(editor) {}

  protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() != QEvent::ContextMenu) {
            return false;
        }
        auto* e = static_cast<QContextMenuEvent*>(event);
        QMenu menu(editor_);
        for (const TextMenuItem& item : textMenuItems(editor_)) {
            if (item.separatorBefore) {
                menu.addSeparator();
            }
            // A label's own "&" is no access-key mark.
            QAction* action =
                menu.addAction(QString(item.label).replace(QLatin1Char('&'), QStringLiteral("&&")));
            action->setEnabled(item.enabled);
            // connect copies the callable, which therefore outlives the list of entries, gone once
            // the loop ends.
            QObject::connect(action, &QAction::triggered, &menu, item.run);
        }
        // Blocks in an event loop of its own until the menu closes, which is why the menu can live
        // on the stack.
        menu.exec(e->globalPos());
        return true;
    }

  private:
    QWidget* editor_;
};

}  // namespace

std::vector<TextMenuItem> textMenuItems(QWidget* editor) {
    const auto label = [editor](const char* key) { return uiText(editor, QString::fromLatin1(key)); };
    std::vector<TextMenuItem> items;
    if (auto* line = qobject_cast<QLineEdit*>(editor)) {
        const bool writable = !line->isReadOnly();
        // An echo mode other than Normal bars cut and copy; delete and paste stay possible.
        const bool plain = line->echoMode() == QLineEdit::Normal;
        const bool selected = line->hasSelectedText();
        items.push_back(
            {label("common.undo"), writable && line->isUndoAvailable(), [line] { line->undo(); }});
        // The closing true asks for a separator before the entry. Select all has one too, which
        // makes three groups.
        items.push_back(
            {label("l10n.cutButtonLabel"), writable && plain && selected, [line] { line->cut(); }, true});
        items.push_back({label("l10n.copyButtonLabel"), plain && selected, [line] { line->copy(); }});
        items.push_back(
            {label("l10n.pasteButtonLabel"), writable && clipboardHasText(), [line] { line->paste(); }});
        items.push_back({label("l10n.deleteButtonTooltip"), writable && selected, [line] { line->del(); }});
        items.push_back({label("l10n.selectAllButtonLabel"), !line->text().isEmpty(),
                         [line] { line->selectAll(); }, true});
    } else if (auto* multi = qobject_cast<QPlainTextEdit*>(editor)) {
        const bool writable = !multi->isReadOnly();
        const bool selected = multi->textCursor().hasSelection();
        items.push_back({label("common.undo"), writable && multi->document()->isUndoAvailable(),
                         [multi] { multi->undo(); }});
        items.push_back(
            {label("l10n.cutButtonLabel"), writable && selected, [multi] { multi->cut(); }, true});
        items.push_back({label("l10n.copyButtonLabel"), selected, [multi] { multi->copy(); }});
        items.push_back(
            {label("l10n.pasteButtonLabel"), writable && clipboardHasText(), [multi] { multi->paste(); }});
        // textCursor() returns a copy, but removing through it still changes the editor's
        // document.
        items.push_back({label("l10n.deleteButtonTooltip"), writable && selected,
                         [multi] { multi->textCursor().removeSelectedText(); }});
        items.push_back({label("l10n.selectAllButtonLabel"), !multi->document()->isEmpty(),
                         [multi] { multi->selectAll(); }, true});
    }
    // A widget of another kind gives an empty list.
    return items;
}

void installTextContextMenu(QWidget* editor) {
    QWidget* target = editor;
    if (auto* multi = qobject_cast<QPlainTextEdit*>(editor)) {
        // The scroll area's viewport receives the event.
        target = multi->viewport();
        multi->setContextMenuPolicy(Qt::DefaultContextMenu);
    }
    target->installEventFilter(new ContextMenuFilter(editor));
}

}  // namespace tobrix::ui
