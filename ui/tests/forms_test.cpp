/*
 * Drives the form widgets as a user would, with key presses, pastes, input method events and
 * clicks on a window that stays off the screen, and then checks the text, focus, colours and
 * callbacks that result. The Forms fixture holds the themed window, its strings and one column; a
 * test adds widgets with add(), calls show() so that focus and layout work, and only then acts.
 * Submit and form controllers are tied to the window or page by scope objects, through which
 * buttons and fields find them. FocusFirstInvalid extends the fixture with a page too tall for its
 * viewport.
 */
#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QVBoxLayout>

#include "core/src/util/async.h"
#include "l10n/src/catalog/strings_scope.h"
#include "l10n/src/catalog/translator.h"
#include "testing/run_task.h"
#include "testing/utf8.h"
#include "ui/src/bidi/user_text.h"
#include "ui/src/forms/amount_field.h"
#include "ui/src/forms/form_controller.h"
#include "ui/src/forms/search_field.h"
#include "ui/src/forms/text_field.h"
#include "ui/src/input/screen_commands.h"
#include "ui/src/input/text_context_menu.h"
#include "ui/src/theme/platform_appearance.h"
#include "ui/src/theme/theme_root.h"
#include "ui/src/widgets/buttons.h"
#include "ui/src/widgets/icons.h"
#include "ui/src/widgets/money.h"
#include "ui/src/widgets/small_components.h"

namespace tobrix::ui {
namespace {

using tobrix::test::u;

// Types any text, one character (a surrogate pair as one) per key press, as a keyboard layout of
// that script would; QTest's own typing knows ASCII keys only.
void typeText(QWidget* target, const QString& text) {
    // Steps by UTF-16 units but sends a pair together: for "a😀" (three units) the first turn sends
    // one unit, the second sends two and moves i on by the extra one. A high surrogate at the very
    // end goes alone.
    for (qsizetype i = 0; i < text.size(); ++i) {
        const qsizetype n = text.at(i).isHighSurrogate() && i + 1 < text.size() ? 2 : 1;
        const QString ch = text.mid(i, n);
        i += n - 1;
        // Qt's key codes for ASCII letters are the upper-case characters, so "a" gives 0x41, which
        // is Key_A. Other scripts have no such code and send 0; the editor then has only the
        // event's text to go by.
        const int key = ch.size() == 1 && ch.at(0).unicode() < 0x80 ? QChar::toUpper(ch.at(0).unicode()) : 0;
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, ch);
        // sendEvent delivers at once, so the events can live on the stack and the caller can check
        // the result straight after. It also goes to the target whether or not that has the focus.
        QApplication::sendEvent(target, &press);
        QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, ch);
        QApplication::sendEvent(target, &release);
    }
}

// The texts stay English whatever code and rtl say; these two change only the language and
// direction that the translator reports. A test can therefore switch to "ar" and still compare
// with English labels.
std::shared_ptr<const l10n::Translator> english(const QString& code = QStringLiteral("en"),
                                                bool rtl = false) {
    l10n::MessageCatalog catalog({{"auth.showPassword", "Show password"},
                                  {"auth.hidePassword", "Hide password"},
                                  {"common.search", "Search"},
                                  {"common.clearSearch", "Clear search"},
                                  {"common.undo", "Undo"},
                                  {"l10n.copyButtonLabel", "Copy"},
                                  {"l10n.cutButtonLabel", "Cut"},
                                  {"l10n.pasteButtonLabel", "Paste"},
                                  {"l10n.deleteButtonTooltip", "Delete"},
                                  {"l10n.selectAllButtonLabel", "Select all"},
                                  {"expenses.amountSeparatorHint", "Did you mean {amount}?"},
                                  {"expenses.amountSeparatorFix", "Use {amount}"}});
    return std::make_shared<const l10n::Translator>(std::move(catalog), std::nullopt, rtl, code);
}

// Base of the tests here. The window is a member, so widgets that have it as parent are deleted
// with it at the end of a test; a test deletes one itself only when that is part of the check or
// when it loops over cases.
class Forms : public ::testing::Test {
  protected:
    // Reduced motion makes scrolling land at once, so positions can be checked without waiting for
    // an animation.
    Forms() : appearance({.reducedMotion = true}) {
        // Qt still treats the window as shown, with layout and focus, but nothing appears on the
        // desktop.
        window.setAttribute(Qt::WA_DontShowOnScreen);
        window.resize(420, 600);
        installTheme(&window, resolveTheme(ThemePreference::light, false, false, false));
        scope = new l10n::StringsScope(english(), &window);
        column = new QVBoxLayout(&window);
    }

    template <typename W>
    W* add(W* widget) {
        // The widget already has the window as parent from its constructor; the column only places
        // it. Returning W* keeps the concrete type for the caller.
        column->addWidget(widget);
        return widget;
    }

    void show() {
        // Focus checks need an active window, and the event turn carries out the pending layout.
        // It is called again after later additions, because a layout shows a widget added to a
        // visible window through a queued call.
        window.show();
        QApplication::setActiveWindow(&window);
        QApplication::processEvents();
    }

    // Goes through the clipboard and the shortcut, so the editor's own paste handling runs instead
    // of a direct insert. It replaces what the clipboard held and moves the focus to the editor.
    static void paste(QWidget* editor, const QString& text) {
        QGuiApplication::clipboard()->setText(text);
        editor->setFocus();
        QTest::keyClick(editor, Qt::Key_V, Qt::ControlModifier);
    }

    // Declared before the window, so it is constructed first and destroyed last: the window and
    // its children live entirely under this appearance.
    ScopedAppearance appearance;
    QWidget window;
    l10n::StringsScope* scope;
    QVBoxLayout* column;
};

TEST_F(Forms, TypedAndPastedInputFollowsTheKindRules) {
    // An empty typed or pasted string skips that step. If a row had both, the typing would come
    // first.
    struct Case {
        const char* name;
        AppTextField::Options options;
        QString typed;
        QString pasted;
        QString shown;
    };
    // Two rows traced: "ab😀" is four UTF-16 units against a limit of three, and a cut there would
    // leave half a pair, so the emoji goes and "ab" stays. In the controls row the bell, the
    // override and its closing mark vanish while the line break becomes a space, which gives "abc
    // d".
    const Case cases[] = {
        {"digits: Arabic-Indic pasted, cut at six",
         {.kind = FieldKind::digits, .maxLength = 6},
         QString(),
         u("١٢٣٤٥٦٧"),
         QStringLiteral("123456")},
        {"signed number: U+2212 typed",
         {.kind = FieldKind::signedNumber},
         u("\u221212"),
         QString(),
         QStringLiteral("-12")},
        {"signed number: a minus between digits",
         {.kind = FieldKind::signedNumber},
         QStringLiteral("1-2"),
         QString(),
         QStringLiteral("12")},
        {"amount: a minus typed anywhere",
         {.kind = FieldKind::amount},
         QStringLiteral("1-2.5-"),
         QString(),
         QStringLiteral("12.5")},
        {"amount: Arabic-Indic digits and separator",
         {.kind = FieldKind::amount},
         u("١٢٫٥"),
         QString(),
         QStringLiteral("12.5")},
        {"code: digits converted",
         {.kind = FieldKind::code, .maxLength = 12},
         u("ab١٢"),
         QString(),
         QStringLiteral("ab12")},
        {"text: typing at the limit is refused",
         {.maxLength = 3},
         QStringLiteral("abcd"),
         QString(),
         QStringLiteral("abc")},
        {"text: a pasted emoji past the limit goes whole",
         {.maxLength = 3},
         QString(),
         u("ab😀"),
         QStringLiteral("ab")},
        {"text: controls and overrides pasted",
         {},
         QString(),
         u("a\u0007b\u202Ec\u202C\nd"),
         QStringLiteral("abc d")},
        {"text: a lone surrogate pasted",
         {},
         QString(),
         QStringLiteral("x") + QChar(0xD800) + QStringLiteral("y"),
         QStringLiteral("xy")},
        {"email: a pasted line break",
         {.kind = FieldKind::email},
         QString(),
         QStringLiteral("a@b.c\n"),
         QStringLiteral("a@b.c ")},
    };
    for (const Case& c : cases) {
        auto* field = add(new AppTextField(c.options, &window));
        show();
        field->editor()->setFocus();
        if (!c.typed.isEmpty()) {
            typeText(field->editor(), c.typed);
        }
        if (!c.pasted.isEmpty()) {
            paste(field->editor(), c.pasted);
        }
        // The case name is printed on failure, since all rows share this one line.
        EXPECT_EQ(field->text(), c.shown) << c.name;
        // Leaves the window empty for the next row, so no earlier field can hold the focus or take
        // the input.
        delete field;
    }
}

// The limit has to count the text after the replacement, not before. "abc" is full at three;
// selecting "bc" and typing x gives "ax", two characters with the cursor behind them. A check of
// the old length alone would refuse the key.
TEST_F(Forms, AtTheLimitASelectionIsStillReplaced) {
    QString changed;
    auto* field =
        add(new AppTextField({.maxLength = 3, .onChanged = [&](const QString& t) { changed = t; }}, &window));
    show();
    typeText(field->editor(), QStringLiteral("abc"));
    field->lineEdit()->setSelection(1, 2);
    typeText(field->editor(), QStringLiteral("x"));
    EXPECT_EQ(field->text(), QStringLiteral("ax"));
    EXPECT_EQ(changed, QStringLiteral("ax"));
    EXPECT_EQ(field->lineEdit()->cursorPosition(), 2);
}

TEST_F(Forms, AHundredThousandCharactersAreKeptWholeOrCutAtTheLimit) {
    // 99,999 letters and one surrogate pair make 100,000 characters but 100,001 UTF-16 units, so a
    // cut near the end would also show as a broken pair.
    const QString huge = QString(99'999, QLatin1Char('a')) + u("😀");
    auto* unlimited = add(new AppTextField({}, &window));
    auto* limited = add(new AppTextField({.maxLength = 50}, &window));
    show();
    paste(unlimited->editor(), huge);
    // Qt's own limit (32767) would have cut inside; the field keeps all of it.
    EXPECT_EQ(unlimited->text(), huge);
    paste(limited->editor(), huge);
    EXPECT_EQ(limited->text(), QString(50, QLatin1Char('a')));
}

// The limit acts on commit and not during composition, since changing the text under an input
// method could disturb what it is composing. With "ab" in place and a limit of three there is room
// for one of the two committed letters, so only the first stays.
TEST_F(Forms, AnInputMethodComposingPastTheLimitIsCutWhenItCommits) {
    auto* field = add(new AppTextField({.maxLength = 3}, &window));
    show();
    typeText(field->editor(), QStringLiteral("ab"));
    // Carries preedit text only and no commit string, so the field's text must not change yet.
    QInputMethodEvent composing(u("\u0628\u0627"), {});
    QApplication::sendEvent(field->editor(), &composing);
    EXPECT_EQ(field->text(), QStringLiteral("ab"));
    EXPECT_EQ(field->lineEdit()->displayText(), QStringLiteral("ab"));
    QInputMethodEvent commit;
    commit.setCommitString(u("\u0628\u0627"));
    QApplication::sendEvent(field->editor(), &commit);
    EXPECT_EQ(field->text(), u("ab\u0628"));
}

// The pasted CR LF becomes one line break and the override is dropped, which leaves "ab", a break
// and "cdef": seven characters of eight. Typing "xyz" then has room for x alone.
TEST_F(Forms, MultiLineFieldsKeepLineBreaksAndTheLimit) {
    auto* field = add(new AppTextField({.maxLines = 4, .maxLength = 8}, &window));
    show();
    ASSERT_NE(field->textEdit(), nullptr);
    paste(field->editor(), u("ab\r\ncd\u202Eef"));
    EXPECT_EQ(field->text(), u("ab\ncdef"));
    typeText(field->editor(), QStringLiteral("xyz"));
    EXPECT_EQ(field->text(), u("ab\ncdefx"));
    // Undo steps back through what the field showed, never through text the rules refused.
    for (int i = 0; i < 8 && field->textEdit()->document()->isUndoAvailable(); ++i) {
        // Eight turns at most keep the loop finite. The checks run after each step because an
        // intermediate state could bring back the refused y, the removed override or too long a
        // text.
        field->textEdit()->undo();
        EXPECT_LE(field->text().size(), 8) << field->text().toStdString();
        EXPECT_FALSE(field->text().contains(QLatin1Char('y')) || field->text().contains(QChar(0x202E)))
            << field->text().toStdString();
    }
}

// The kind rules apply to user input only: setText keeps the minus in a digits field, puts the
// cursor at the end and does not report a change. The starting value "untouched" would reveal even
// a call with an empty text.
TEST_F(Forms, TheProgramsTextPassesNoRule) {
    QString changed = QStringLiteral("untouched");
    auto* field = add(new AppTextField(
        {.kind = FieldKind::digits, .onChanged = [&](const QString& t) { changed = t; }}, &window));
    show();
    field->setText(QStringLiteral("12-34"));
    EXPECT_EQ(field->text(), QStringLiteral("12-34"));
    EXPECT_EQ(field->lineEdit()->cursorPosition(), 5);
    EXPECT_EQ(changed, QStringLiteral("untouched"));
}

TEST_F(Forms, PasswordsAreObscuredUntilShown) {
    auto* field = add(new PasswordField({.label = QStringLiteral("Password")}, &window));
    show();
    typeText(field->editor(), QStringLiteral("s3cret"));
    EXPECT_TRUE(field->isObscured());
    // One bullet for each of the six characters typed.
    EXPECT_EQ(field->lineEdit()->displayText(), QString(6, QChar(0x2022)));
    EXPECT_EQ(field->toggle()->accessibleName(), QStringLiteral("Show password"));
    EXPECT_EQ(field->eye()->name(), QStringLiteral("visibility"));
    // Copying an obscured text is not offered.
    field->lineEdit()->selectAll();
    // The whole text is selected first, so a disabled item is due to the obscuring and not to an
    // empty selection. The check also holds if the menu leaves the two items out.
    for (const TextMenuItem& item : textMenuItems(field->editor())) {
        if (item.label == QStringLiteral("Copy") || item.label == QStringLiteral("Cut")) {
            EXPECT_FALSE(item.enabled) << item.label.toStdString();
        }
    }
    // A position inside the text, neither start nor end, shows that the toggle keeps the cursor
    // where it was.
    field->lineEdit()->setCursorPosition(3);
    QTest::mouseClick(field->toggle(), Qt::LeftButton);
    EXPECT_FALSE(field->isObscured());
    EXPECT_EQ(field->lineEdit()->displayText(), QStringLiteral("s3cret"));
    EXPECT_EQ(field->toggle()->accessibleName(), QStringLiteral("Hide password"));
    EXPECT_EQ(field->eye()->name(), QStringLiteral("visibility_off"));
    EXPECT_EQ(field->lineEdit()->cursorPosition(), 3);
    QTest::mouseClick(field->toggle(), Qt::LeftButton);
    EXPECT_TRUE(field->isObscured());
}

TEST_F(Forms, TheBoxShowsFocusAndErrors) {
    auto* field = add(new AppTextField(
        {.label = QStringLiteral("E-mail"), .help = QStringLiteral("We never share it")}, &window));
    auto* other = add(new AppTextField({}, &window));
    show();
    // Moves the focus away from the field under test, which could otherwise have it from the start
    // and show the focused border.
    other->editor()->setFocus();
    const TobrixTokens& t = TobrixTokens::light();
    EXPECT_EQ(field->box()->borderColor(), t.hairline);
    EXPECT_EQ(field->box()->borderWidth(), 0.5);
    EXPECT_FALSE(field->helpWidget()->isHidden());
    field->editor()->setFocus();
    EXPECT_EQ(field->box()->borderColor(), t.accentStrong);
    EXPECT_EQ(field->box()->borderWidth(), 1.5);
    // The focus leaves before the error is set, so the danger border is seen without focus. Its
    // width equals that of the focused border; the colour is what tells the two apart.
    other->editor()->setFocus();
    field->setError(QStringLiteral("This address is taken"));
    EXPECT_EQ(field->box()->borderColor(), t.danger);
    EXPECT_EQ(field->box()->borderWidth(), 1.5);
    EXPECT_FALSE(field->errorWidget()->isHidden());
    // The error takes the place of the help text, so the two are not shown together.
    EXPECT_TRUE(field->helpWidget()->isHidden());
    EXPECT_EQ(field->editor()->accessibleName(), QStringLiteral("E-mail"));
    // Without a visible label the semantic label is what names the editor for assistive
    // technology.
    auto* unlabelled = add(new AppTextField({.semanticLabel = QStringLiteral("Amount")}, &window));
    EXPECT_EQ(unlabelled->editor()->accessibleName(), QStringLiteral("Amount"));
    EXPECT_TRUE(unlabelled->labelWidget()->isHidden());
}

// The kind outweighs both the options and the window: an e-mail field asked for three lines stays
// a single line, and it reads left to right in a right-to-left window.
TEST_F(Forms, DataKindsAreOneLineLeftToRightInEveryLanguage) {
    window.setLayoutDirection(Qt::RightToLeft);
    auto* email = add(new AppTextField({.kind = FieldKind::email, .maxLines = 3}, &window));
    auto* note = add(new AppTextField({}, &window));
    show();
    EXPECT_FALSE(email->isMultiLine());
    EXPECT_EQ(email->lineEdit()->layoutDirection(), Qt::LeftToRight);
    EXPECT_EQ(email->lineEdit()->alignment() & Qt::AlignHorizontal_Mask, Qt::AlignLeft);
    EXPECT_TRUE(email->keyboardHints().testFlag(Qt::ImhNoPredictiveText));
    // An empty plain field follows the window; once it holds "Lunch", the direction comes from its
    // letters instead.
    EXPECT_EQ(note->lineEdit()->layoutDirection(), Qt::RightToLeft);
    typeText(note->editor(), QStringLiteral("Lunch"));
    EXPECT_EQ(note->lineEdit()->layoutDirection(), Qt::LeftToRight);
}

TEST_F(Forms, EnterPressesTheSheetsSubmitButton) {
    FormSubmitController controller;
    // The scope ties the controller to the window. The button is not handed the controller
    // directly, so the assertion on button->controller() below proves that it was found this way.
    new FormSubmitScope(&controller, &window);
    int submits = 0;
    QStringList submitted;
    auto* single = add(new AppTextField({}, &window));
    auto* own = add(new AppTextField({.onSubmitted = [&](const QString& t) { submitted << t; }}, &window));
    auto* multi = add(new AppTextField({.maxLines = 4}, &window));
    auto* button = add(new SubmitButton(
        QStringLiteral("Save"), [&] { ++submits; }, {}, &window));
    show();
    ASSERT_EQ(button->controller(), &controller);

    QTest::keyClick(single->editor(), Qt::Key_Return);
    EXPECT_EQ(submits, 1);
    QTest::keyClick(single->editor(), Qt::Key_Enter, Qt::KeypadModifier);
    EXPECT_EQ(submits, 2);
    // Shift or Alt with Enter is not a submit, so the count stays at two after both presses.
    QTest::keyClick(single->editor(), Qt::Key_Return, Qt::ShiftModifier);
    QTest::keyClick(single->editor(), Qt::Key_Return, Qt::AltModifier);
    EXPECT_EQ(submits, 2);

    // A field with its own submit action keeps Enter for it.
    typeText(own->editor(), QStringLiteral("x"));
    // The field's own onSubmitted gets the text, and the controller of the sheet is not called as
    // well.
    QTest::keyClick(own->editor(), Qt::Key_Return);
    EXPECT_EQ(submits, 2);
    EXPECT_EQ(submitted, QStringList{QStringLiteral("x")});

    // Several lines: Enter is a new line, Control+Enter submits.
    typeText(multi->editor(), QStringLiteral("a"));
    QTest::keyClick(multi->editor(), Qt::Key_Return);
    typeText(multi->editor(), QStringLiteral("b"));
    EXPECT_EQ(multi->text(), u("a\nb"));
    EXPECT_EQ(submits, 2);
    // Control or Meta makes Enter submit from a multi-line field, but Shift added to Control
    // cancels that, so the count goes from two to four and then stays.
    QTest::keyClick(multi->editor(), Qt::Key_Return, Qt::ControlModifier);
    EXPECT_EQ(submits, 3);
    QTest::keyClick(multi->editor(), Qt::Key_Return, Qt::MetaModifier);
    EXPECT_EQ(submits, 4);
    QTest::keyClick(multi->editor(), Qt::Key_Return, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(submits, 4);

    // Busy or disabled: Enter passes on and nothing is submitted.
    button->setLoading(true);
    // False tells the caller that nothing was submitted. The result is the same for a busy button
    // and, further down, for one without an action.
    EXPECT_FALSE(controller.submit());
    QTest::keyClick(single->editor(), Qt::Key_Return);
    EXPECT_EQ(submits, 4);
    button->setLoading(false);
    QTest::keyClick(single->editor(), Qt::Key_Return);
    EXPECT_EQ(submits, 5);
    button->setOnPressed(nullptr);
    EXPECT_FALSE(controller.submit());

    // The button leaves while the sheet stays: Enter submits nothing.
    button->setOnPressed([&] { ++submits; });
    // The controller's callback is set while the button lives and emptied when it is deleted.
    // Without that, a later Enter would call into a destroyed button.
    EXPECT_TRUE(static_cast<bool>(controller.onSubmit));
    delete button;
    EXPECT_FALSE(static_cast<bool>(controller.onSubmit));
}

// There is no submit scope on this window, so Enter has only the nextOnEnter option to act on, and
// the focus goes to the field added after this one.
TEST_F(Forms, EnterMovesToTheNextFieldWhenAskedTo) {
    auto* first = add(new AppTextField({.nextOnEnter = true}, &window));
    auto* second = add(new AppTextField({}, &window));
    show();
    first->editor()->setFocus();
    QTest::keyClick(first->editor(), Qt::Key_Return);
    EXPECT_TRUE(second->editor()->hasFocus());
}

// The reason needs a text, no action and no running load at the same time. Loading hides it first;
// when loading ends, an action is set, and that both keeps it hidden and makes the button active.
TEST_F(Forms, SubmitButtonShowsItsReasonOnlyWhileDisabledAndIdle) {
    auto* button = add(new SubmitButton(QStringLiteral("Save"), nullptr,
                                        {.disabledReason = QStringLiteral("Add an amount")}, &window));
    show();
    EXPECT_TRUE(button->reasonShown());
    EXPECT_FALSE(button->button()->isButtonActive());
    button->setLoading(true);
    EXPECT_FALSE(button->reasonShown());
    button->setLoading(false);
    button->setOnPressed([] {});
    EXPECT_FALSE(button->reasonShown());
    EXPECT_TRUE(button->button()->isButtonActive());
}

TEST_F(Forms, AnAsyncSubmitRunsOnceHoweverOftenItIsPressed) {
    FormSubmitController controller;
    new FormSubmitScope(&controller, &window);
    auto* field = add(new AppTextField({}, &window));
    auto* button = add(new SubmitButton(QStringLiteral("Save"), nullptr, {}, &window));
    int runs = 0;
    // Holds the action suspended until notify(), so the test decides how long the button stays
    // busy.
    core::Wakeup finish;
    // The lambda is a coroutine and reaches its captures through the closure, so the closure has
    // to outlive a suspended run.
    button->setAction([&]() -> QCoro::Task<> {
        ++runs;
        co_await finish.wait();
    });
    show();
    const QPoint centre = button->button()->bodyRect().center().toPoint();
    QTest::mouseClick(button->button(), Qt::LeftButton, Qt::NoModifier, centre);
    // Click, double click, click and Enter all arrive while the first run waits, so the guard has
    // to cover both the mouse and the controller's path.
    QTest::mouseDClick(button->button(), Qt::LeftButton, Qt::NoModifier, centre);
    QTest::mouseClick(button->button(), Qt::LeftButton, Qt::NoModifier, centre);
    QTest::keyClick(field->editor(), Qt::Key_Return);
    EXPECT_EQ(runs, 1);
    EXPECT_TRUE(button->isBusy());
    EXPECT_TRUE(button->button()->isLoading());
    finish.notify();
    // No event turn lies between notify() and this check: the action resumes, ends and clears the
    // busy state within the call.
    EXPECT_FALSE(button->isBusy());
    QTest::keyClick(field->editor(), Qt::Key_Return);
    EXPECT_EQ(runs, 2);
    // Lets the second run end, so that no suspended coroutine is left holding references to the
    // test's locals.
    finish.notify();
}

// A page with an e-mail field at the top, then 900 pixels of space, a password field and a hidden
// field, in a window 600 high. The password starts outside the viewport, and the 900 pixels below
// it leave enough scroll range to bring it near the top.
class FocusFirstInvalid : public Forms {
  protected:
    FocusFirstInvalid() {
        area = new QScrollArea(&window);
        area->setWidgetResizable(true);
        auto* content = new QWidget;
        auto* fields = new QVBoxLayout(content);
        // The three fields on this content register with the form through the scope, as the count
        // of registrations in the tests shows.
        new AppFormScope(&form, content);
        email = new AppTextField({.kind = FieldKind::email, .label = QStringLiteral("E-mail")}, content);
        fields->addWidget(email);
        fields->addSpacing(900);
        password = new PasswordField({.label = QStringLiteral("Password")}, content);
        fields->addWidget(password);
        hidden = new AppTextField({}, content);
        fields->addWidget(hidden);
        // An explicit hide() survives the later show() of the window, so this field stays
        // registered but not visible.
        hidden->hide();
        fields->addSpacing(900);
        area->setWidget(content);
        column->addWidget(area);
        show();
    }

    AppFormController form;
    QScrollArea* area;
    AppTextField* email;
    PasswordField* password;
    AppTextField* hidden;
};

TEST_F(FocusFirstInvalid, TheTopMostInvalidFieldIsScrolledToAndFocused) {
    EXPECT_EQ(form.registrations().size(), 3u);
    // With no error set there is no target, and the call reports that with false.
    EXPECT_FALSE(form.focusFirstInvalidNow());

    // Registered first, but lower on the page.
    hidden->setError(QStringLiteral("hidden"));
    password->setError(QStringLiteral("Too short"));
    form.focusFirstInvalid();
    EXPECT_FALSE(password->editor()->hasFocus());  // after the next turn only
    QApplication::processEvents();
    EXPECT_TRUE(password->editor()->hasFocus());
    // A fifth of the free viewport above it (reduced motion: at once).
    const int top = password->mapTo(area->viewport(), QPoint(0, 0)).y();
    // The free space is the viewport's height less the field's. With a viewport of 500 and a field
    // of 80 the top should be at 0.2 * 420 = 84; the tolerance of one allows for rounding to whole
    // pixels.
    EXPECT_NEAR(top, 0.2 * (area->viewport()->height() - password->height()), 1);

    email->setError(QStringLiteral("Taken"));
    form.focusFirstInvalid();
    QApplication::processEvents();
    // The e-mail field wins although the password got its error earlier: position on the page
    // decides, not the order of the setError calls.
    EXPECT_TRUE(email->editor()->hasFocus());
    // A fifth of free space above the top field would need a negative scroll value, so the bar
    // stops at 0.
    EXPECT_EQ(area->verticalScrollBar()->value(), 0);
}

// A deleted field must leave the registrations, or the form would pick a dangling pointer: the
// e-mail field had an error and lay higher than the password. The Now variant moves the focus
// within the call, so no event turn is needed before the check.
TEST_F(FocusFirstInvalid, AFieldThatLeavesTheFormUnregisters) {
    email->setError(QStringLiteral("Taken"));
    delete email;
    EXPECT_EQ(form.registrations().size(), 2u);
    password->setError(QStringLiteral("Too short"));
    EXPECT_TRUE(form.focusFirstInvalidNow());
    EXPECT_TRUE(password->editor()->hasFocus());
}

TEST_F(Forms, SearchFieldFollowsTheTextAndClears) {
    QStringList changes;
    int cleared = 0;
    QStringList submits;
    FormSubmitController sheet;
    int sheetSubmits = 0;
    // Set directly, without a button, only to count whether Enter in the search field also reaches
    // the sheet.
    sheet.onSubmit = [&] { ++sheetSubmits; };
    new FormSubmitScope(&sheet, &window);
    auto* search = add(new SearchField({.onChanged = [&](const QString& t) { changes << t; },
                                        .onSubmitted = [&](const QString& t) { submits << t; },
                                        .onCleared = [&] { ++cleared; }},
                                       &window));
    show();
    EXPECT_EQ(search->editor()->placeholderText(), QStringLiteral("Search"));
    // The button exists only while there is text, so a pointer to it must not be kept across a
    // change.
    EXPECT_EQ(search->clearButton(), nullptr);
    search->editor()->setFocus();
    typeText(search->editor(), u("سلام"));
    EXPECT_EQ(search->editorDirection(), Qt::RightToLeft);
    ASSERT_NE(search->clearButton(), nullptr);
    EXPECT_EQ(search->clearButton()->accessibleName(), QStringLiteral("Clear search"));
    QTest::keyClick(search->editor(), Qt::Key_Return);
    EXPECT_EQ(submits, QStringList{u("سلام")});
    EXPECT_EQ(sheetSubmits, 0);
    // Each typed letter has added an entry; dropping them leaves only what the clear button
    // reports, which is one change to an empty text.
    changes.clear();
    QTest::mouseClick(search->clearButton(), Qt::LeftButton);
    EXPECT_EQ(search->text(), QString());
    EXPECT_EQ(changes, QStringList{QString()});
    EXPECT_EQ(cleared, 1);
    EXPECT_EQ(search->clearButton(), nullptr);
    // Digits and a space have no strong direction, so the editor follows the window here and turns
    // when the window does.
    typeText(search->editor(), QStringLiteral("12 "));
    EXPECT_EQ(search->editorDirection(), Qt::LeftToRight);
    window.setLayoutDirection(Qt::RightToLeft);
    EXPECT_EQ(search->editorDirection(), Qt::RightToLeft);
}

// The most recently shown field answers the command. Hiding it hands the command back to the
// earlier field, so a hidden field is not given the focus.
TEST_F(Forms, TheSearchCommandFocusesTheLastShownSearchField) {
    ScreenCommands registry;
    new ScreenCommandScope(&registry, &window);
    auto* first = add(new SearchField({}, &window));
    auto* second = add(new SearchField({}, &window));
    show();
    QApplication::processEvents();
    ASSERT_TRUE(registry.canRun(ScreenCommand::search));
    registry.run(ScreenCommand::search);
    EXPECT_TRUE(second->editor()->hasFocus());
    second->hide();
    registry.run(ScreenCommand::search);
    EXPECT_TRUE(first->editor()->hasFocus());
}

TEST_F(Forms, AmountFieldOffersTheThousandsReading) {
    QStringList changes;
    auto* amount = add(new AmountField(
        {.currency = QStringLiteral("IQD"), .onChanged = [&](const QString& t) { changes << t; }}, &window));
    show();
    EXPECT_EQ(amount->preview(), nullptr);
    EXPECT_EQ(amount->fixButton(), nullptr);
    typeText(amount->field()->editor(), QStringLiteral("25.000"));
    ASSERT_NE(amount->preview(), nullptr);
    // The preview shows what the parser reads: twenty-five dinars.
    EXPECT_EQ(amount->preview()->text(),
              buildMoneyText(2'500, QStringLiteral("IQD"), QStringLiteral("en"), false));
    // The text allows two readings: 25 with a decimal dot, or 25,000 with a thousands dot. The
    // field keeps the first and offers the second as a button instead of changing the input
    // itself.
    ASSERT_NE(amount->fixButton(), nullptr);
    EXPECT_EQ(amount->fixHint(), QStringLiteral("Did you mean 25,000?"));
    // Drops the entries made while typing, so the list below proves that the fix reports exactly
    // one change.
    changes.clear();
    QTest::mouseClick(amount->fixButton(), Qt::LeftButton, Qt::NoModifier,
                      amount->fixButton()->bodyRect().center().toPoint());
    EXPECT_EQ(amount->text(), QStringLiteral("25000"));
    EXPECT_EQ(amount->field()->lineEdit()->cursorPosition(), 5);
    EXPECT_EQ(changes, QStringList{QStringLiteral("25000")});
    EXPECT_EQ(amount->fixButton(), nullptr);
    // Amounts are passed in hundredths: 25,000 dinars are 2,500,000, where the first reading of 25
    // dinars was 2,500.
    EXPECT_EQ(amount->preview()->text(),
              buildMoneyText(2'500'000, QStringLiteral("IQD"), QStringLiteral("en"), false));

    // The same text in euros brings no offer, so the currency takes part in the decision. The
    // amount is still read as 25.
    amount->setCurrency(QStringLiteral("EUR"));
    amount->setText(QStringLiteral("25.000"));
    EXPECT_EQ(amount->fixButton(), nullptr);
    EXPECT_EQ(amount->preview()->text(),
              buildMoneyText(2'500, QStringLiteral("EUR"), QStringLiteral("en"), false));
}

// The preview's line is there before the first digit: the field below stays where the pointer
// aims while the user types, clears and types again.
TEST_F(Forms, AmountFieldKeepsWhatFollowsInPlaceWhileTyping) {
    auto* amount = add(new AmountField({.currency = QStringLiteral("EUR")}, &window));
    auto* below = add(new AppTextField({.label = QStringLiteral("Description")}, &window));
    // The stretch takes up the spare height. Without it the layout could share that space among
    // the fields and move the lower one for reasons unrelated to the preview.
    column->addStretch(1);
    show();
    // Layout changes are carried out through posted events, so these must run before the position
    // is read.
    const auto placeOfBelow = [&] {
        QApplication::processEvents();
        return below->mapTo(&window, QPoint(0, 0));
    };
    const QPoint before = placeOfBelow();
    EXPECT_EQ(amount->preview(), nullptr);
    for (const QString& text :
         {QStringLiteral("1"), QStringLiteral("12.5"), QString(), QStringLiteral("7")}) {
        amount->field()->editor()->setFocus();
        // Clears by keys, as a user would, so the field passes through its empty state before each
        // text. For the empty entry typeText then sends nothing.
        QTest::keyClick(amount->field()->editor(), Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(amount->field()->editor(), Qt::Key_Backspace);
        typeText(amount->field()->editor(), text);
        EXPECT_EQ(amount->preview() != nullptr, !text.isEmpty()) << text.toStdString();
        EXPECT_EQ(placeOfBelow(), before) << "after typing \"" << text.toStdString() << "\"";
    }
}

// The offer does not depend on the preview being on, and it appears for text set by the program as
// well as for typed text.
TEST_F(Forms, AmountFieldWithoutPreviewStillOffersTheFix) {
    auto* amount = add(new AmountField({.currency = QStringLiteral("JPY"), .showPreview = false}, &window));
    show();
    amount->setText(QStringLiteral("1,234,567"));
    EXPECT_EQ(amount->preview(), nullptr);
    EXPECT_NE(amount->fixButton(), nullptr);
}

TEST_F(Forms, AmountFieldShowsLatinDigitsInEveryLanguage) {
    struct Case {
        const char* language;
        bool rtl;
        const char* typed;
        const char* shown;
    };
    // Rows cover both Arabic digit ranges. The Arabic decimal sign becomes a dot and the Arabic
    // thousands sign a comma, while a typed comma stays: "۱۲۳۴,۵" gives "1234,5".
    const Case cases[] = {
        {"en", false, "١٢٣٤٫٥", "1234.5"},
        {"de", false, "۱۲۳۴,۵", "1234,5"},
        {"ar", true, "١٢٣٤٫٥٠", "1234.50"},
        {"ckb", true, "١٬٢٣٤", "1,234"},
    };
    for (const Case& c : cases) {
        // Replaces the translator in the existing scope before the field is made, so the field is
        // built under the new language.
        scope->setTranslator(english(QString::fromLatin1(c.language), c.rtl));
        window.setLayoutDirection(c.rtl ? Qt::RightToLeft : Qt::LeftToRight);
        auto* amount = add(new AmountField({.currency = QStringLiteral("EUR"), .alignRight = true}, &window));
        show();
        typeText(amount->field()->editor(), u(c.typed));
        EXPECT_EQ(amount->text(), QString::fromLatin1(c.shown)) << c.language;
        EXPECT_EQ(amount->field()->lineEdit()->layoutDirection(), Qt::LeftToRight) << c.language;
        EXPECT_EQ(amount->field()->lineEdit()->alignment() & Qt::AlignHorizontal_Mask, Qt::AlignRight)
            << c.language;
        ASSERT_NE(amount->preview(), nullptr) << c.language;
        const QString preview = moneySpokenText(amount->preview()->text());
        for (QChar ch : preview) {
            // The range runs from the first Arabic-Indic digit to the last extended one, so either
            // set in the preview fails.
            EXPECT_FALSE(ch.unicode() >= 0x0660 && ch.unicode() <= 0x06F9) << c.language;
        }
        // Removes the field before the language changes again, so each row checks a field of its
        // own.
        delete amount;
    }
}

// Compares the whole list, so a missing, extra or reordered item fails. The labels have to come
// from the catalog in english(), not from Qt's built-in menu texts.
TEST_F(Forms, TheContextMenuSpeaksOurTexts) {
    auto* field = add(new AppTextField({}, &window));
    show();
    typeText(field->editor(), QStringLiteral("hello"));
    field->lineEdit()->setSelection(0, 2);
    QStringList labels;
    for (const TextMenuItem& item : textMenuItems(field->editor())) {
        labels << item.label;
    }
    EXPECT_EQ(labels,
              (QStringList{QStringLiteral("Undo"), QStringLiteral("Cut"), QStringLiteral("Copy"),
                           QStringLiteral("Paste"), QStringLiteral("Delete"), QStringLiteral("Select all")}));
}

}  // namespace
}  // namespace tobrix::ui
