#pragma once

#include <QString>
#include <QWidget>
#include <functional>

class QLineEdit;

namespace tobrix::ui {

class ContentDirectionTextField;
class FieldBox;
class IconGlyph;
class ScreenCommandRegistration;
class TapTarget;

// The one search input: a magnifier, an editor whose direction follows what is typed, and a clear
// button while there is text. It filters nothing itself: every change goes to its caller. While it is
// shown, the shell's search command puts the keyboard focus into it.
class SearchField : public QWidget {
    Q_OBJECT

  public:
    struct Options {
        QString placeholder;  // default: the text of "common.search"
        QString clearLabel;   // default: the text of "common.clearSearch"
        std::function<void(const QString&)> onChanged;
        std::function<void(const QString&)> onSubmitted;
        std::function<void()> onCleared;
    };

    explicit SearchField(const Options& options, QWidget* parent = nullptr);

    QString text() const;
    // The program's query; reports no change.
    void setText(const QString& text);
    QLineEdit* editor() const;
    // The clear button, or nullptr while the field is empty.
    TapTarget* clearButton() const;
    Qt::LayoutDirection editorDirection() const;
    ScreenCommandRegistration* registration() const { return registration_; }

    void clear();

  protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void retranslate();
    void applyClear();

    Options options_;
    FieldBox* box_;
    ContentDirectionTextField* input_;
    TapTarget* clear_;
    QWidget* emptyGap_;
    ScreenCommandRegistration* registration_;
};

}  // namespace tobrix::ui
