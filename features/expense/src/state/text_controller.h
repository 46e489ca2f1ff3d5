#pragma once

#include <QObject>
#include <QString>

namespace tobrix::expense {

// The text of one field as a plain model: a form owns it and a field widget binds to it later.
// Every change of the text or of the selection notifies, whoever made it (the user through the
// bound widget, a chip writing an amount, or the form itself).
class TextController final : public QObject {
    Q_OBJECT

  public:
    explicit TextController(QString text = QString(), QObject* parent = nullptr);

    const QString& text() const { return text_; }
    // -1 for both while the field never had a selection.
    int selectionBase() const { return base_; }
    int selectionExtent() const { return extent_; }

    // Replaces the text and puts a collapsed caret at its end.
    void setText(const QString& text);
    void setSelection(int base, int extent);
    // Text and selection in one change, as a widget reports an edit.
    void setValue(const QString& text, int base, int extent);
    void clear() { setText(QString()); }

  Q_SIGNALS:
    void changed();

  private:
    QString text_;
    int base_ = -1;
    int extent_ = -1;
};

}  // namespace tobrix::expense
