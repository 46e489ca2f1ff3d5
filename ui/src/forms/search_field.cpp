/*
 * Wraps a line editor in a box with a magnifier and a button that clears the text. Text changes
 * arrive through one signal that updates the clear button and reports edits to the owner, while
 * clear() does its own reporting. An event filter on the editor draws the focus state and keeps
 * Enter within the field.
 */
#include "ui/src/forms/search_field.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>

#include "ui/src/bidi/rtl.h"
#include "ui/src/forms/text_field.h"
#include "ui/src/input/content_direction_text_field.h"
#include "ui/src/input/formatted_editor.h"
#include "ui/src/input/screen_commands.h"
#include "ui/src/input/text_context_menu.h"
#include "ui/src/l10n/ui_texts.h"
#include "ui/src/typography/type_scale.h"
#include "ui/src/widgets/icons.h"
#include "ui/src/widgets/small_components.h"

namespace tobrix::ui {

SearchField::SearchField(const Options& options, QWidget* parent) : QWidget(parent), options_(options) {
    auto* outer = new QHBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    box_ = new FieldBox(this);
    box_->setMinimumHeight(44);
    // No border of its own: the raised fill alone.
    box_->setBorderless(true);
    outer->addWidget(box_);
    auto* row = new QHBoxLayout(box_);
    rtl::setLogicalMargins(row, 12, 0, 0, 0);
    row->setSpacing(0);
    auto* magnifier = new IconGlyph(QStringLiteral("search"), 18, &TokenColors::textSecondary, box_);
    row->addWidget(magnifier, 0, Qt::AlignVCenter);
    row->addSpacing(8);
    ContentDirectionTextField::Options o;
    o.style = TobrixTypeScale::of(parent).body.withSize(15).withLineHeight(19.5);
    o.keyboard = Qt::ImhNone;
    input_ = new ContentDirectionTextField(o, box_);
    input_->setObjectName(QStringLiteral("searchInput"));
    QLineEdit* line = input_->lineEdit();
    line->setObjectName(QStringLiteral("searchEditor"));
    line->setFrame(false);
    QPalette p = line->palette();
    // Lets the fill of the box show through the editor.
    p.setColor(QPalette::Base, Qt::transparent);
    line->setPalette(p);
    line->installEventFilter(this);
    installTextContextMenu(line);
    row->addWidget(input_, 1, Qt::AlignVCenter);
    clear_ = new TapTarget(
        QString(), new IconGlyph(QStringLiteral("filled/cancel"), 18, &TokenColors::textTertiary),
        [this] { clear(); }, box_);
    clear_->setObjectName(QStringLiteral("searchClear"));
    row->addWidget(clear_, 0, Qt::AlignVCenter);
    // Stands in for the clear button while the field is empty, since the row has no end margin of
    // its own.
    emptyGap_ = new QWidget(box_);
    emptyGap_->setFixedSize(12, 1);
    row->addWidget(emptyGap_);
    // The clear button follows every change, but only edits reach onChanged, so an owner that
    // calls setText() does not hear its own text back.
    connect(InputFormatting::of(line), &InputFormatting::textChanged, this,
            [this](const QString& text, bool edited) {
                applyClear();
                if (edited && options_.onChanged) {
                    options_.onChanged(text);
                }
            });
    registration_ = new ScreenCommandRegistration(
        ScreenCommand::search, [this] { editor()->setFocus(Qt::ShortcutFocusReason); }, true, this);
    // Focus given to the whole field goes to the editor.
    setFocusProxy(line);
    retranslate();
    applyClear();
}

QString SearchField::text() const {
    return input_->text();
}

void SearchField::setText(const QString& text) {
    input_->setText(text);
}

QLineEdit* SearchField::editor() const {
    return input_->lineEdit();
}

TapTarget* SearchField::clearButton() const {
    // Null while the field is empty, as applyClear() hides the button then.
    return clear_->isHidden() ? nullptr : clear_;
}

Qt::LayoutDirection SearchField::editorDirection() const {
    return input_->contentDirection();
}

void SearchField::clear() {
    input_->setText(QString());
    // Reported by hand, because text set from code does not count as an edit. onCleared comes
    // last, when the owner already knows the empty text.
    if (options_.onChanged) {
        options_.onChanged(QString());
    }
    if (options_.onCleared) {
        options_.onCleared();
    }
}

void SearchField::applyClear() {
    const bool empty = input_->text().isEmpty();
    clear_->setVisible(!empty);
    emptyGap_->setVisible(empty);
}

void SearchField::retranslate() {
    // Texts given by the owner win; an empty one falls back to the catalog.
    editor()->setPlaceholderText(options_.placeholder.isEmpty()
                                     ? uiText(this, QStringLiteral("common.search"))
                                     : options_.placeholder);
    editor()->setAccessibleName(editor()->placeholderText());
    const QString clearLabel = options_.clearLabel.isEmpty()
                                   ? uiText(this, QStringLiteral("common.clearSearch"))
                                   : options_.clearLabel;
    clear_->setAccessibleName(clearLabel);
    clear_->setTooltip(clearLabel);
}

bool SearchField::event(QEvent* event) {
    // The texts are looked up from this widget's place, so they are read again after a move or on
    // show, not only when the language changes.
    if (event->type() == QEvent::LanguageChange || event->type() == QEvent::ParentChange ||
        event->type() == QEvent::Show) {
        retranslate();
    }
    return QWidget::event(event);
}

bool SearchField::eventFilter(QObject* watched, QEvent* event) {
    if (watched == editor()) {
        if (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut) {
            box_->setState(event->type() == QEvent::FocusIn, false, true);
        } else if (event->type() == QEvent::KeyPress) {
            auto* key = static_cast<QKeyEvent*>(event);
            // Enter belongs to the search alone: it never reaches a sheet's submit.
            if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
                // A held key submits once; its repeats are swallowed without another call.
                if (options_.onSubmitted && !key->isAutoRepeat()) {
                    options_.onSubmitted(text());
                }
                // Consumed even without a handler, so the editor and the widgets above it do not
                // see the key.
                return true;
            }
        }
    }
    return QWidget::eventFilter(watched, event);
}

}  // namespace tobrix::ui
