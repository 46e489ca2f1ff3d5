/*
 * Builds the four authentication screens: login, registration, forgotten password and new
 * password. Each screen pairs a form object, which holds the input and does the work, with a
 * column of widgets. Typing flows from field callbacks into the form; the form's changed signal
 * leads to apply(), which copies the form's state back onto the widgets. Toasts, focus requests
 * and the end of a reset have signals of their own. Texts arrive separately through retranslate(),
 * which stores the strings and then calls apply(), as error texts depend on both. Since apply()
 * can run before the strings arrive, translation is guarded by strings_.
 */
#include "features/auth/src/ui/auth_screens.h"

#include <QAccessible>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include "core/src/util/async.h"
#include "features/auth/public/auth_layout.h"
#include "features/auth/src/ui/social_area.h"
#include "l10n/src/catalog/strings_scope.h"
#include "l10n/src/catalog/translator.h"
#include "ui/src/forms/form_controller.h"
#include "ui/src/forms/text_field.h"
#include "ui/src/overlays/toast.h"
#include "ui/src/typography/type_scale.h"
#include "ui/src/widgets/icons.h"
#include "ui/src/widgets/text_label.h"

namespace tobrix::auth {
namespace {

constexpr int kLockupSize = 92;
constexpr int kSectionGap = 8;

// Passing the screen to the layout's constructor installs the layout on it, so the page fills the
// screen edge to edge and the screen owns the layout.
QVBoxLayout* pageLayout(QWidget* screen, AuthPage* page) {
    auto* layout = new QVBoxLayout(screen);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(page);
    return layout;
}

// The link at the end side of its line.
QWidget* endAligned(QWidget* child, QWidget* parent) {
    auto* row = new QWidget(parent);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    // The stretch takes the free width before the child. QHBoxLayout mirrors itself in a
    // right-to-left direction, so the child then sits at the left without extra code.
    layout->addStretch(1);
    // Adding the child to the layout reparents it to the row, whatever parent it was built with.
    layout->addWidget(child);
    return row;
}

// The two equal stretches share the spare width: a child that stays 100 wide in a row of 300 has
// 100 on each side.
QWidget* centred(QWidget* child, QWidget* parent) {
    auto* row = new QWidget(parent);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addStretch(1);
    layout->addWidget(child);
    layout->addStretch(1);
    return row;
}

// The tile can be created without a parent because centred() puts it in a layout, which makes the
// row its owner.
QWidget* centredTile(QWidget* parent) {
    return centred(new AuthTile(), parent);
}

ui::ToastKind toastKind(const AuthToast& toast) {
    return toast.error ? ui::ToastKind::error : ui::ToastKind::success;
}

// The "link sent" box: a check mark and the text, both in `positive`, on `positiveSoft`. Laid out
// by hand so that the wrapped text always gets the height it needs.
class SentConfirmation final : public QWidget {
  public:
    // The icon and the label get no layout, so resizeEvent() has to place them, and
    // heightForWidth() has to measure with the same textWidth().
    explicit SentConfirmation(QWidget* parent) : QWidget(parent) {
        setObjectName(QStringLiteral("forgot-sent"));
        icon_ =
            new ui::IconGlyph(QStringLiteral("check_circle"), kIconSize, &ui::TokenColors::positive, this);
        icon_->setFixedSize(kIconSize, kIconSize);
        text_ = new ui::TextLabel(QString(), ui::TobrixTypeScale::of(this).subhead, this);
        text_->setColorRole(&ui::TokenColors::positive);
        text_->setWordWrap(true);
        text_->setMaxLines(0);
        // Tells the surrounding layout that the height depends on the width, in line with
        // hasHeightForWidth() below.
        QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
    }
    void setText(const QString& text) {
        text_->setText(text);
        // The box itself carries the text for assistive technology, because announce() raises its
        // alert on this widget and not on the label.
        setAccessibleName(text);
        // The new text may wrap to another number of lines, so the layout has to ask for the
        // height again.
        updateGeometry();
    }
    void announce() {
        QAccessibleEvent alert(this, QAccessible::Alert);
        QAccessible::updateAccessibility(&alert);
    }
    bool hasHeightForWidth() const override { return true; }
    // The taller of icon and text decides the height. At width 400 the text gets 400 - 28 - 22 -
    // 12 = 338; if it needs 40 there, the result is 28 + 40 = 68, while a text of 20 gives 28 + 22
    // = 50.
    int heightForWidth(int width) const override {
        return 2 * kPadding + std::max(kIconSize, text_->heightForWidth(textWidth(width)));
    }
    QSize sizeHint() const override { return {AuthPage::kMaxWidth, heightForWidth(AuthPage::kMaxWidth)}; }
    // The least width holds just the padding and the icon, 28 + 22 = 50. The height follows the
    // current width, so the minimum grows when the text wraps.
    QSize minimumSizeHint() const override { return {2 * kPadding + kIconSize, heightForWidth(width())}; }

  protected:
    // Mirrors the two children by hand, as no layout does it. At width 400 the icon starts at 14
    // and the text at 48 when reading left to right; right to left, the text runs from 14 to 352
    // and the icon starts at 364, which keeps the gap of 12.
    void resizeEvent(QResizeEvent*) override {
        const int textW = textWidth(width());
        const bool rtl = layoutDirection() == Qt::RightToLeft;
        const int iconX = rtl ? width() - kPadding - kIconSize : kPadding;
        const int textX = rtl ? kPadding : kPadding + kIconSize + kGap;
        icon_->move(iconX, kPadding);
        text_->setGeometry(textX, kPadding, textW, text_->heightForWidth(textW));
    }
    // The colour is looked up on each paint, so a repaint is enough to pick up another theme.
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath box;
        box.addRoundedRect(QRectF(rect()), kRadius, kRadius);
        p.fillPath(box, ui::TobrixTokens::of(this).positiveSoft);
    }

  private:
    // Clamped at zero, as a box narrower than 62 (28 + 22 + 12) would otherwise give a negative
    // text width.
    static int textWidth(int width) { return std::max(0, width - 2 * kPadding - kIconSize - kGap); }

    static constexpr int kPadding = 14;
    static constexpr int kIconSize = 22;
    static constexpr int kGap = 12;
    static constexpr int kRadius = 14;
    ui::IconGlyph* icon_;
    ui::TextLabel* text_;
};

void focusEditor(ui::AppTextField* field) {
    field->editor()->setFocus(Qt::OtherFocusReason);
}

}  // namespace

// ---- login ----

LoginScreen::LoginScreen(AuthServices services, AuthNavigation navigation, QWidget* parent)
    : QWidget(parent), form_(new LoginForm(services, this)), navigation_(std::move(navigation)) {
    // The initialiser list has already given services to the form without moving it. The body
    // moves services.social out further down, so the form has to be built first.
    auto* page = new AuthPage(this);
    pageLayout(this, page);
    QWidget* column = page->column();

    page->addChild(new BrandLockup(kLockupSize, column));
    heading_ = new AuthHeading(column);
    page->addChild(heading_, kSectionGap);

    // The callbacks capture this and read password_ when the user submits, by which time the
    // constructor has assigned it. That lets this field refer to one created further down.
    email_ = new ui::AppTextField(
        ui::AppTextField::Options{.kind = ui::FieldKind::email,
                                  .onChanged = [this](const QString& text) { form_->setEmail(text); },
                                  .onSubmitted = [this](const QString&) { focusEditor(password_); }},
        column);
    email_->setObjectName(QStringLiteral("login-email"));
    page->addChild(email_, kSectionGap);

    password_ = new ui::PasswordField(
        ui::PasswordField::Options{.onChanged = [this](const QString& text) { form_->setPassword(text); },
                                   .onSubmitted = [this](const QString&) { submit(); }},
        column);
    password_->setObjectName(QStringLiteral("login-password"));
    page->addChild(password_);

    forgot_ = new AuthLink(
        [this] {
            // The application may leave a route unbound, and calling an empty std::function would
            // throw std::bad_function_call.
            if (navigation_.openForgotPassword) {
                navigation_.openForgotPassword();
            }
        },
        column);
    forgot_->setObjectName(QStringLiteral("login-forgot"));
    page->addChild(endAligned(forgot_, column));

    banner_ = new InlineBanner(column);
    banner_->setObjectName(QStringLiteral("login-error"));
    page->addChild(banner_);

    // The press action is fixed here, unlike on the other screens, where apply() sets or removes
    // it. Input that is still empty therefore reaches form_->submit() too.
    submit_ = new ui::SubmitButton(
        QString(), [this] { submit(); }, {}, column);
    submit_->setObjectName(QStringLiteral("login-submit"));
    page->addChild(submit_);

    social_ = new SocialAuthArea(std::move(services.social), column);
    page->addChild(social_);

    footer_ = new AuthFooter(
        [this] {
            if (navigation_.openRegister) {
                navigation_.openRegister();
            }
        },
        column);
    footer_->setObjectName(QStringLiteral("login-to-register"));
    page->addChild(footer_, kSectionGap);

    // The signal brings no state with it, so apply() reads the form afresh each time.
    connect(form_, &LoginForm::changed, this, [this] { apply(); });
    connect(form_, &LoginForm::focusRequested, this, [this](AuthField field) {
        // A request for anything other than the email field goes to the password. The cast gives
        // both branches the same base type.
        focusEditor(field == AuthField::email ? email_ : static_cast<ui::AppTextField*>(password_));
    });
    l10n::StringsScope::bind(this, [this](const l10n::Strings& s) { retranslate(s); });
    // Brings the widgets in line with the form whether or not the strings callback has run by now.
    apply();
}

// Keeps the strings because apply() translates error keys later, outside this call. The closing
// apply() puts an error that is already on show into the new language.
void LoginScreen::retranslate(const l10n::Strings& s) {
    strings_ = s;
    heading_->setTexts(s.authLoginTitle(), s.authLoginSubtitle());
    email_->setLabel(s.authEmail());
    email_->setHint(s.authEmailPlaceholder());
    password_->setLabel(s.authPassword());
    forgot_->setLabel(s.authForgotPassword());
    submit_->setLabel(s.authLogin());
    social_->setDividerLabel(s.authOr());
    footer_->setTexts(s.authNoAccount(), s.authToRegister());
    apply();
}

// Sets the widgets from the whole state and not from what changed, so it can be repeated at will
// and callers need not say what is different.
void LoginScreen::apply() {
    const LoginForm::State& state = form_->state();
    email_->setEnabledState(!state.busy);
    submit_->setLoading(state.busy);
    // state.error is a translation key. Without an error, or without strings, the banner gets an
    // empty text, which also clears an earlier message.
    banner_->setText(state.error && strings_ ? strings_->translator().t(*state.error) : QString());
}

// The form's work is handed to spawn and not waited for here; the screen learns of progress
// through the form's signals.
void LoginScreen::submit() {
    core::spawn(form_->submit(), QStringLiteral("sign-in"));
}

// ---- registration ----

RegisterScreen::RegisterScreen(AuthServices services, AuthNavigation navigation, QWidget* parent)
    : QWidget(parent), form_(new RegisterForm(services, this)), navigation_(std::move(navigation)) {
    // The form's validation focus reaches every field below the screen.
    validation_ = new ui::AppFormController(this);
    // The controller goes to the scope and is also kept in validation_, since the form's
    // focusFirstInvalid signal is passed on to it further down.
    new ui::AppFormScope(validation_, this);
    auto* page = new AuthPage(this);
    pageLayout(this, page);
    QWidget* column = page->column();

    page->addChild(centredTile(column));
    heading_ = new AuthHeading(column);
    page->addChild(heading_, kSectionGap);

    name_ = new ui::AppTextField(
        ui::AppTextField::Options{.kind = ui::FieldKind::text,
                                  .textCapitalization = ui::TextCapitalization::words,
                                  .onChanged = [this](const QString& text) { form_->setName(text); },
                                  .onSubmitted = [this](const QString&) { focusEditor(email_); }},
        column);
    name_->setObjectName(QStringLiteral("register-name"));
    page->addChild(name_, kSectionGap);

    email_ = new ui::AppTextField(
        ui::AppTextField::Options{.kind = ui::FieldKind::email,
                                  .onChanged = [this](const QString& text) { form_->setEmail(text); },
                                  .onSubmitted = [this](const QString&) { focusEditor(password_); }},
        column);
    email_->setObjectName(QStringLiteral("register-email"));
    page->addChild(email_);

    // Submitting from this last field calls submit() directly, without the complete() condition
    // that apply() puts on the button, so form_->submit() can be reached with incomplete input.
    password_ = new ui::PasswordField(
        ui::PasswordField::Options{.onChanged = [this](const QString& text) { form_->setPassword(text); },
                                   .onSubmitted = [this](const QString&) { submit(); }},
        column);
    password_->setObjectName(QStringLiteral("register-password"));
    page->addChild(password_);

    // Starts without an action. apply() supplies one as soon as the form is complete and takes it
    // away again when it is not.
    submit_ = new ui::SubmitButton(QString(), nullptr, {}, column);
    submit_->setObjectName(QStringLiteral("register-submit"));
    page->addChild(submit_, kSectionGap);

    social_ = new SocialAuthArea(std::move(services.social), column);
    page->addChild(social_);

    footer_ = new AuthFooter(
        [this] {
            if (navigation_.openLogin) {
                navigation_.openLogin();
            }
        },
        column);
    footer_->setObjectName(QStringLiteral("register-to-login"));
    page->addChild(footer_, kSectionGap);

    connect(form_, &RegisterForm::changed, this, [this] { apply(); });
    connect(form_, &RegisterForm::focusFirstInvalid, this, [this] { validation_->focusFirstInvalid(); });
    connect(form_, &RegisterForm::toast, this, [this](const AuthToast& toast) {
        // A toast arrives as a key, so it is dropped when there are no strings to translate it
        // with.
        if (strings_) {
            ui::Toast::show(this, strings_->translator().t(toast.key), toastKind(toast));
        }
    });
    l10n::StringsScope::bind(this, [this](const l10n::Strings& s) { retranslate(s); });
    apply();
}

void RegisterScreen::retranslate(const l10n::Strings& s) {
    strings_ = s;
    heading_->setTexts(s.authRegisterTitle(), s.authRegisterSubtitle());
    name_->setLabel(s.authName());
    email_->setLabel(s.authEmail());
    email_->setHint(s.authEmailPlaceholder());
    password_->setLabel(s.authPassword());
    submit_->setLabel(s.authRegister());
    // Goes with the null action that apply() sets while the form is incomplete: the button can
    // then give a reason.
    submit_->setDisabledReason(s.authRegisterNeeds());
    social_->setDividerLabel(s.authOr());
    footer_->setTexts(s.authHaveAccount(), s.authToLogin());
    apply();
}

// The parts that need no strings come first, so the busy state and the button's action take effect
// even before retranslate() has run. Translated errors and help wait until it has.
void RegisterScreen::apply() {
    const RegisterForm::State& state = form_->state();
    name_->setEnabledState(!state.busy);
    email_->setEnabledState(!state.busy);
    submit_->setLoading(state.busy);
    // The explicit std::function type is needed because a lambda and nullptr have no common type
    // for the conditional.
    submit_->setOnPressed(state.complete() ? std::function<void()>([this] { submit(); }) : nullptr);
    if (!strings_) {
        return;
    }
    const l10n::Translator& t = strings_->translator();
    // A key becomes its translated text; no key becomes nullopt, which takes an earlier error off
    // the field.
    email_->setError(state.emailError ? std::optional<QString>(t.t(*state.emailError)) : std::nullopt);
    // Unlike the email error, this one comes through a method of the state, so the form decides
    // when a password error is due to be shown.
    const std::optional<QString> passwordError = state.shownPasswordError();
    password_->setError(passwordError ? std::optional<QString>(t.t(*passwordError)) : std::nullopt);
    // The length rule stands as help while the field is empty. The first character typed removes
    // it and leaves the place to errors.
    password_->setHelp(state.password.isEmpty() ? strings_->authPasswordTooShort() : QString());
}

void RegisterScreen::submit() {
    core::spawn(form_->submit(), QStringLiteral("registration"));
}

// ---- forgotten password ----

ForgotPasswordScreen::ForgotPasswordScreen(AuthServices services, AuthNavigation navigation, QWidget* parent)
    : QWidget(parent),
      form_(new ForgotPasswordForm(std::move(services), this)),
      navigation_(std::move(navigation)) {
    // services was moved whole into the form: this screen has no social area that needs a part of
    // it.
    auto* page = new AuthPage(this);
    pageLayout(this, page);
    QWidget* column = page->column();

    page->addChild(centredTile(column));
    heading_ = new AuthHeading(column);
    page->addChild(heading_, kSectionGap);

    email_ = new ui::AppTextField(
        ui::AppTextField::Options{.kind = ui::FieldKind::email,
                                  .onChanged = [this](const QString& text) { form_->setEmail(text); },
                                  .onSubmitted = [this](const QString&) { submit(); }},
        column);
    email_->setObjectName(QStringLiteral("forgot-email"));
    page->addChild(email_, kSectionGap);

    submit_ = new ui::SubmitButton(QString(), nullptr, {}, column);
    submit_->setObjectName(QStringLiteral("forgot-submit"));
    page->addChild(submit_);

    // Hidden before the first apply(), which takes a confirmation that is not hidden as one
    // already announced.
    confirmation_ = new SentConfirmation(column);
    confirmation_->hide();
    page->addChild(confirmation_, kSectionGap);

    back_ = new AuthLink(
        [this] {
            if (navigation_.openLogin) {
                navigation_.openLogin();
            }
        },
        column);
    back_->setObjectName(QStringLiteral("forgot-back"));
    page->addChild(centred(back_, column));

    connect(form_, &ForgotPasswordForm::changed, this, [this] { apply(); });
    connect(form_, &ForgotPasswordForm::toast, this, [this](const AuthToast& toast) {
        if (strings_) {
            ui::Toast::show(this, strings_->translator().t(toast.key), toastKind(toast));
        }
    });
    l10n::StringsScope::bind(this, [this](const l10n::Strings& s) { retranslate(s); });
    apply();
}

void ForgotPasswordScreen::retranslate(const l10n::Strings& s) {
    strings_ = s;
    heading_->setTexts(s.authForgotTitle(), s.authForgotSubtitle());
    email_->setLabel(s.authEmail());
    email_->setHint(s.authEmailPlaceholder());
    submit_->setLabel(s.authSendResetLink());
    submit_->setDisabledReason(s.authForgotNeeds());
    // The member is a plain QWidget pointer because SentConfirmation is local to this source file.
    // The cast holds as long as the constructor stores no other type there.
    static_cast<SentConfirmation*>(confirmation_)->setText(s.authResetSent());
    back_->setLabel(s.authBackToLogin());
    apply();
}

void ForgotPasswordScreen::apply() {
    const ForgotPasswordForm::State& state = form_->state();
    // Has to be read before setVisible() below, or the change from unsent to sent would be lost.
    // isHidden() reports the explicit hide flag and not whether the widget is on screen, so the
    // test also works while the screen itself is not shown.
    const bool wasSent = !confirmation_->isHidden();
    email_->setVisible(!state.sent);
    submit_->setVisible(!state.sent);
    confirmation_->setVisible(state.sent);
    // Announces on the change alone: a further changed signal with sent still true finds wasSent
    // true and stays quiet. The box is made visible first, so the alert refers to a widget that is
    // no longer hidden.
    if (state.sent && !wasSent) {
        static_cast<SentConfirmation*>(confirmation_)->announce();
    }
    email_->setEnabledState(!state.busy);
    submit_->setLoading(state.busy);
    // The button has an action while isGiven() accepts the email. Submitting from the field itself
    // does not pass through this condition.
    submit_->setOnPressed(isGiven(state.email) ? std::function<void()>([this] { submit(); }) : nullptr);
}

void ForgotPasswordScreen::submit() {
    core::spawn(form_->submit(), QStringLiteral("password reset request"));
}

// ---- new password ----

ResetPasswordScreen::ResetPasswordScreen(AuthServices services, AuthNavigation navigation, QString token,
                                         QWidget* parent)
    : QWidget(parent),
      form_(new ResetPasswordForm(std::move(services), std::move(token), this)),
      navigation_(std::move(navigation)) {
    // The token has gone straight into the form and the screen keeps no copy, so the password is
    // the one input collected here.
    auto* page = new AuthPage(this);
    pageLayout(this, page);
    QWidget* column = page->column();

    page->addChild(centredTile(column));
    heading_ = new AuthHeading(column);
    page->addChild(heading_, kSectionGap);

    password_ = new ui::PasswordField(
        ui::PasswordField::Options{.onChanged = [this](const QString& text) { form_->setPassword(text); },
                                   .onSubmitted = [this](const QString&) { submit(); }},
        column);
    password_->setObjectName(QStringLiteral("reset-password"));
    page->addChild(password_, kSectionGap);

    banner_ = new InlineBanner(column);
    banner_->setObjectName(QStringLiteral("reset-error"));
    page->addChild(banner_);

    submit_ = new ui::SubmitButton(QString(), nullptr, {}, column);
    submit_->setObjectName(QStringLiteral("reset-submit"));
    page->addChild(submit_);

    back_ = new AuthLink(
        [this] {
            if (navigation_.openLogin) {
                navigation_.openLogin();
            }
        },
        column);
    back_->setObjectName(QStringLiteral("reset-back"));
    page->addChild(centred(back_, column));

    connect(form_, &ResetPasswordForm::changed, this, [this] { apply(); });
    connect(form_, &ResetPasswordForm::toast, this, [this](const AuthToast& toast) {
        if (strings_) {
            ui::Toast::show(this, strings_->translator().t(toast.key), toastKind(toast));
        }
    });
    // Uses the same route as the back link, so a finished reset and an abandoned one both lead to
    // the login screen.
    connect(form_, &ResetPasswordForm::done, this, [this] {
        if (navigation_.openLogin) {
            navigation_.openLogin();
        }
    });
    l10n::StringsScope::bind(this, [this](const l10n::Strings& s) { retranslate(s); });
    apply();
}

void ResetPasswordScreen::retranslate(const l10n::Strings& s) {
    strings_ = s;
    heading_->setTexts(s.authResetTitle(), s.authResetSubtitle());
    password_->setLabel(s.authNewPassword());
    submit_->setLabel(s.authResetPasswordCta());
    submit_->setDisabledReason(s.authPasswordTooShort());
    back_->setLabel(s.authBackToLogin());
    apply();
}

// As on the registration screen, the busy state and the button come before the strings check, and
// translated texts after it.
void ResetPasswordScreen::apply() {
    const ResetPasswordForm::State& state = form_->state();
    submit_->setLoading(state.busy);
    submit_->setOnPressed(isPasswordLongEnough(state.password) ? std::function<void()>([this] { submit(); })
                                                               : nullptr);
    if (!strings_) {
        return;
    }
    banner_->setText(state.error ? strings_->translator().t(*state.error) : QString());
    password_->setHelp(state.password.isEmpty() ? strings_->authPasswordTooShort() : QString());
    // Help and error share one text. Help covers the empty field, and the error follows
    // isPasswordTooShort(); the button's action depends on isPasswordLongEnough() instead, so a
    // change to the length rule has to keep both helpers in step.
    password_->setError(isPasswordTooShort(state.password)
                            ? std::optional<QString>(strings_->authPasswordTooShort())
                            : std::nullopt);
}

void ResetPasswordScreen::submit() {
    core::spawn(form_->submit(), QStringLiteral("password reset"));
}

}  // namespace tobrix::auth
