/*
 * Shows the profile page and keeps it in step with the session, the language and the connection.
 * render() throws away the whole body and builds a new one, while the typed texts, errors and
 * saving flags live in members and so survive the rebuild. Each field copies its text into its
 * member on change and calls applyButtons(), which derives every save button's state from those
 * members. A save method sets its flag, starts the action, and clears the flag in whichever
 * callback runs. Nothing is built until the strings have been bound.
 */
#include "features/profile/public/profile_screen.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

#include "api/src/dto/account_records.h"
#include "api/src/session_source.h"
#include "data/src/online/online_monitor.h"
#include "features/auth/public/account_session.h"
#include "features/auth/public/session_source.h"
#include "features/offline/public/offline.h"
#include "features/settings/public/settings_widgets.h"
#include "l10n/src/catalog/strings_scope.h"
#include "tobrix/build_config.h"
#include "ui/src/forms/form_controller.h"
#include "ui/src/forms/text_field.h"
#include "ui/src/nav/list_detail.h"
#include "ui/src/nav/scaffold.h"
#include "ui/src/overlays/toast.h"
#include "ui/src/theme/tokens.h"
#include "ui/src/typography/type_scale.h"
#include "ui/src/widgets/buttons.h"
#include "ui/src/widgets/cards.h"
#include "ui/src/widgets/small_components.h"
#include "ui/src/widgets/text_label.h"

namespace tobrix::profile {

namespace {

constexpr int kFormPadding = 16;
constexpr int kFormGap = 12;
constexpr int kAvatarSize = 60;
constexpr int kNameSize = 18;
constexpr int kHeadingSize = 16;
constexpr int kDescriptionSize = 14;
constexpr int kVersionSize = 12;
constexpr int kBoldWeight = 700;
constexpr int kPillPaddingH = 10;
constexpr int kPillPaddingV = 3;
// Opacity of the pill's fill: the accent colour at 12 percent, under a label in the full accent
// colour.
constexpr qreal kPillTint = 0.12;

// The layout is installed on the widget, which then owns it. Margins are zeroed because Qt would
// otherwise add the style's default ones.
QVBoxLayout* profileColumn(QWidget* widget, int spacing) {
    auto* layout = new QVBoxLayout(widget);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    return layout;
}

// The small tinted capsule under the name.
class LinkedPill final : public QWidget {
  public:
    LinkedPill(const QString& text, QWidget* parent) : QWidget(parent) {
        auto* layout = new QHBoxLayout(this);
        layout->setContentsMargins(kPillPaddingH, kPillPaddingV, kPillPaddingH, kPillPaddingV);
        auto* label = new ui::TextLabel(text, ui::TobrixTypeScale::of(parent).footnote, this);
        label->setColorRole(&ui::TokenColors::accent);
        layout->addWidget(label);
        // Maximum keeps the pill from growing wider than its text and padding, so it stays a
        // capsule instead of filling the row.
        setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(ui::withAlphaF(ui::TobrixTokens::of(this).accent, kPillTint));
        // Half the height as corner radius makes the ends full semicircles: a pill 24 high gets a
        // radius of 12.
        const qreal radius = height() / 2.0;
        painter.drawRoundedRect(QRectF(rect()), radius, radius);
    }
};

// Falls back to the e-mail when the name is missing or only spaces, and to an empty text when
// nobody is signed in. header() compares against this result to avoid showing the address twice.
QString displayNameOf(const api::AuthUser* user) {
    if (!user) {
        return QString();
    }
    const QString name = user->name().value_or(QString()).trimmed();
    return name.isEmpty() ? user->email() : name;
}

}  // namespace

std::pair<QString, QString> versionParts(const QString& text) {
    // Splits at the first plus sign: "2.0.0+57" gives "2.0.0" and "57", and "2.0.0+" gives an
    // empty build.
    const qsizetype plus = text.indexOf(QLatin1Char('+'));
    if (plus < 0) {
        return {text, QString()};
    }
    return {text.left(plus), text.mid(plus + 1)};
}

ProfileScreenInputs ProfileScreenInputs::from(platform::ProviderContainer& container) {
    ProfileScreenInputs inputs;
    inputs.session = auth::sessionSourceOf(container).get();
    platform::ProviderContainer* owner = &container;
    auto online = container.read(offline::isOnlineProvider);
    // The aliasing constructor of shared_ptr: the pointer addresses the watched value inside the
    // provider's object but shares ownership of that whole object, so the value cannot outlive its
    // owner.
    inputs.online = std::shared_ptr<const platform::Watched<bool>>(online, &online->value());
    inputs.actions = container.read(profileActionsProvider);
    // Holds the container by plain pointer, so the container must outlive these inputs.
    inputs.logout = [owner] { return auth::logoutOf(*owner); };
    auto items = container.read(offline::outboxItemsProvider);
    // Counts when called, not now, so signing out sees the creations unsent at that moment. The
    // captured pointer keeps the item list alive.
    inputs.unsentCount = [items] { return static_cast<int>(items->items().value().size()); };
    inputs.appVersion = QString::fromUtf8(build::kAppVersion);
    // deletionPart is left empty here, and render() then leaves that part out unless the caller
    // sets it.
    return inputs;
}

ProfileScreen::ProfileScreen(ProfileScreenInputs inputs, QWidget* parent)
    : QWidget(parent), inputs_(std::move(inputs)) {
    setObjectName(QStringLiteral("screen.profile"));
    // A missing connection source is replaced by a constant true, so online(), submit() and the
    // watch below can use the pointer without a check.
    if (!inputs_.online) {
        inputs_.online = std::make_shared<const platform::Watched<bool>>(true);
    }
    // The name form starts from the session's name only once. Later session changes rebuild the
    // page from nameText_, so they do not overwrite what is being typed.
    if (const auto current = user()) {
        nameText_ = current->name().value_or(QString());
    }
    auto* layout = profileColumn(this, 0);
    host_ = new QWidget();
    profileColumn(host_, 0);
    // The first call creates the scaffold; later ones only replace its title. Every call stores
    // the strings and rebuilds the body, because the labels are given their texts when they are
    // created.
    l10n::StringsScope::bind(this, [this, layout](const l10n::Strings& s) {
        strings_.emplace(s);
        if (!scaffold_) {
            ui::CollapsingScaffold::Options options;
            options.title = s.profileTitle();
            options.showBack = true;
            options.backTo = QStringLiteral("/settings");
            options.online = online();
            options.children = {new ui::ContentWidth(host_, kMaxWidth)};
            scaffold_ = new ui::CollapsingScaffold(options, this);
            layout->addWidget(scaffold_);
        } else {
            scaffold_->setTitle(s.profileTitle());
        }
        render();
    });
    if (inputs_.session) {
        // Needs a full rebuild: the header, the password fields and the deletion part all depend
        // on the user.
        sessionWatch_ = inputs_.session->sessionChanges(this, [this](const api::SessionState&) { render(); });
    }
    // A connection change touches only the scaffold and the buttons, so the fields are not rebuilt
    // while someone is typing.
    onlineWatch_ = inputs_.online->changes(this, [this](const bool& now) {
        if (scaffold_) {
            scaffold_->setOnline(now);
        }
        applyButtons();
    });
}

ProfileScreen::~ProfileScreen() = default;

// Null without a session source or a signed-in user, so callers check it. They keep the shared
// pointer in a local, which holds the record while they use it.
std::shared_ptr<const api::AuthUser> ProfileScreen::user() const {
    return inputs_.session ? inputs_.session->current().user : nullptr;
}

// No user counts as having a password, which gives the stricter forms that ask for the current
// one.
bool ProfileScreen::hasPassword() const {
    const auto current = user();
    return !current || current->hasPassword();
}

bool ProfileScreen::online() const {
    return inputs_.online->value();
}

QWidget* ProfileScreen::header(QWidget* parent) {
    const auto current = user();
    const QString display = displayNameOf(current.get());
    const ui::TobrixTypeScale& scale = ui::TobrixTypeScale::of(this);
    auto* inner = new QWidget();
    auto* row = new QHBoxLayout(inner);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(kFormPadding);
    row->addWidget(new ui::Avatar(display, kAvatarSize, inner), 0, Qt::AlignTop);
    auto* texts = new QWidget(inner);
    auto* column = profileColumn(texts, 4);
    auto* name = new ui::TextLabel(display, scale.body.withSize(kNameSize).withWeight(kBoldWeight), texts);
    name->setObjectName(QStringLiteral("profile-display-name"));
    column->addWidget(name);
    // With no usable name the display text already is the e-mail, and the second line would repeat
    // it.
    if (current && current->email() != display) {
        auto* email = new ui::TextLabel(current->email(), scale.subhead, texts);
        email->setColorRole(&ui::TokenColors::textSecondary);
        email->setObjectName(QStringLiteral("profile-header-email"));
        column->addWidget(email);
    }
    if (current && current->googleLinked()) {
        auto* pill = new LinkedPill(strings_->profileGoogleLinked(), texts);
        pill->setObjectName(QStringLiteral("profile-google"));
        // The alignment keeps the pill at its own width on the leading side instead of stretching
        // it across the column.
        column->addWidget(pill, 0, Qt::AlignLeading);
    }
    row->addWidget(texts, 1, Qt::AlignVCenter);
    auto* card = new ui::AppCard(
        inner,
        ui::AppCard::Options{.padding = QMargins(kFormPadding, kFormPadding, kFormPadding, kFormPadding)},
        parent);
    card->setObjectName(QStringLiteral("profile-header"));
    return card;
}

// Builds a card with a heading and an optional description, returns the card, and hands its inner
// column back through children, which must not be null. render() adds the fields to that column
// afterwards.
QWidget* ProfileScreen::form(const QString& title, const QString& description, QWidget* parent,
                             QVBoxLayout** children) {
    const ui::TobrixTypeScale& scale = ui::TobrixTypeScale::of(this);
    auto* inner = new QWidget();
    auto* column = profileColumn(inner, kFormGap);
    auto* heading =
        new ui::TextLabel(title, scale.body.withSize(kHeadingSize).withWeight(kBoldWeight), inner);
    heading->setAccessibleName(title);
    column->addWidget(heading);
    if (!description.isEmpty()) {
        auto* text = new ui::TextLabel(description, scale.body.withSize(kDescriptionSize), inner);
        text->setColorRole(&ui::TokenColors::textSecondary);
        text->setWordWrap(true);
        text->setMaxLines(0);
        column->addWidget(text);
    }
    *children = column;
    return new ui::AppCard(
        inner,
        ui::AppCard::Options{.padding = QMargins(kFormPadding, kFormPadding, kFormPadding, kFormPadding)},
        parent);
}

// Wraps a save button so that it follows the connection. The button is made inside the wrapper's
// callback, so it is handed out through slot, which must point to a member of this screen because
// the callback keeps the address.
QWidget* ProfileScreen::submit(const QString& key, QPointer<ui::SubmitButton>* slot, QWidget* parent) {
    auto* wrapper = new offline::OnlineOnly(
        *inputs_.online,
        [this, key, slot](QWidget* host, bool) -> QWidget* {
            auto* button = new ui::SubmitButton(QString(), {}, ui::SubmitButton::Options{}, host);
            button->setObjectName(key);
            *slot = button;
            // A new button has no label, state or handler until applyButtons() runs. Queuing the
            // call lets the wrapper finish placing the button first, and Qt drops the queued call
            // if the screen is destroyed before it runs.
            QMetaObject::invokeMethod(
                this, [this] { applyButtons(); }, Qt::QueuedConnection);
            return button;
        },
        parent);
    return wrapper;
}

// Can run at any time after the strings arrive, since everything the user typed is read back from
// members. Before that it does nothing.
void ProfileScreen::render() {
    if (!strings_) {
        return;
    }
    const l10n::Strings& s = *strings_;
    const auto current = user();
    const bool password = hasPassword();
    // Remembers which variant of the forms is on screen, so that savePassword() can tell whether
    // the page still fits the account.
    builtWithPassword_ = password;
    // Hidden at once so the old and new bodies never show together, but deleted only from the
    // event loop, because a handler of one of its widgets may still be running.
    if (body_) {
        body_->hide();
        body_->deleteLater();
    }
    // The old fields live on until the deferred deletion, so the pointers are cleared by hand.
    // Otherwise emailPassword_ and current_ would still point into the old body when the new one
    // has no such field.
    name_ = email_ = emailPassword_ = current_ = next_ = nullptr;
    auto* body = new QWidget(host_);
    auto* column = profileColumn(body, kGap);
    column->addWidget(header(body));

    QVBoxLayout* children = nullptr;
    // The name.
    column->addWidget(form(s.settingsName(), QString(), body, &children));
    ui::AppTextField::Options nameOptions;
    nameOptions.label = QString();
    nameOptions.hint = s.settingsName();
    nameOptions.semanticLabel = s.settingsName();
    nameOptions.maxLength = kNameMaxLength;
    nameOptions.textCapitalization = ui::TextCapitalization::words;
    nameOptions.onChanged = [this](const QString& text) {
        nameText_ = text;
        applyButtons();
    };
    // Submitting from the field goes straight to saveName(), past the button, which is why that
    // method checks its conditions again.
    nameOptions.onSubmitted = [this](const QString&) { saveName(); };
    name_ = new ui::AppTextField(nameOptions, body);
    name_->setObjectName(QStringLiteral("profile-name"));
    // Puts back the text typed before the rebuild.
    name_->setText(nameText_);
    // The field was created with body as parent; adding it to the card's column reparents it into
    // the card.
    children->addWidget(name_);
    children->addWidget(submit(QStringLiteral("profile-name-save"), &nameButton_, body));

    // The e-mail address.
    column->addWidget(form(s.profileChangeEmail(), QString(), body, &children));
    ui::AppTextField::Options emailOptions;
    emailOptions.kind = ui::FieldKind::email;
    emailOptions.label = s.profileNewEmail();
    // The stored error is given again, so a rebuild after a failed save still shows it.
    emailOptions.error = emailError_;
    // There is a next field only when the account has a password to confirm with.
    emailOptions.nextOnEnter = password;
    emailOptions.onChanged = [this](const QString& text) {
        emailText_ = text;
        applyButtons();
    };
    email_ = new ui::AppTextField(emailOptions, body);
    email_->setObjectName(QStringLiteral("profile-email"));
    email_->setText(emailText_);
    children->addWidget(email_);
    // An account without a password has nothing to confirm with, so the field is left out and
    // saveEmail() sends an empty text.
    if (password) {
        ui::PasswordField::Options confirm;
        confirm.label = s.profileCurrentPassword();
        confirm.onChanged = [this](const QString& text) {
            emailPasswordText_ = text;
            applyButtons();
        };
        emailPassword_ = new ui::PasswordField(confirm, body);
        emailPassword_->setObjectName(QStringLiteral("profile-email-password"));
        emailPassword_->setText(emailPasswordText_);
        children->addWidget(emailPassword_);
    }
    children->addWidget(submit(QStringLiteral("profile-email-save"), &emailButton_, body));

    // The password.
    const QString passwordTitle = password ? s.profileChangePassword() : s.profileSetPassword();
    column->addWidget(
        form(passwordTitle, password ? QString() : s.profilePasswordForOAuth(), body, &children));
    if (password) {
        ui::PasswordField::Options currentOptions;
        currentOptions.label = s.profileCurrentPassword();
        currentOptions.error = passwordError_;
        currentOptions.onChanged = [this](const QString& text) {
            currentText_ = text;
            applyButtons();
        };
        current_ = new ui::PasswordField(currentOptions, body);
        current_->setObjectName(QStringLiteral("profile-current-password"));
        current_->setText(currentText_);
        children->addWidget(current_);
    }
    ui::PasswordField::Options nextOptions;
    nextOptions.label = s.profileNewPassword();
    nextOptions.help = s.authPasswordTooShort();
    // The error belongs to the current-password field when there is one, otherwise to this one.
    // The failure callback of savePassword() picks its field by the same rule.
    if (!password) {
        nextOptions.error = passwordError_;
    }
    nextOptions.onChanged = [this](const QString& text) {
        nextText_ = text;
        applyButtons();
    };
    next_ = new ui::PasswordField(nextOptions, body);
    next_->setObjectName(QStringLiteral("profile-new-password"));
    next_->setText(nextText_);
    children->addWidget(next_);
    children->addWidget(submit(QStringLiteral("profile-password-save"), &passwordButton_, body));

    // Signing out, and the account's deletion.
    column->addWidget(form(s.settingsDangerZone(), QString(), body, &children));
    auto* logoutButton = new ui::AppButton(
        s.authLogout(), [this] { logout(); },
        ui::AppButton::Options{.variant = ui::AppButtonVariant::secondary, .icon = QStringLiteral("logout")},
        body);
    logoutButton->setObjectName(QStringLiteral("profile-logout"));
    children->addWidget(logoutButton);
    if (current && inputs_.deletionPart) {
        // The function may return null for an account with nothing to show, and then no widget is
        // added.
        if (QWidget* part = inputs_.deletionPart(*current, body)) {
            children->addWidget(part);
        }
    }

    if (inputs_.appVersion) {
        const auto [version, build] = versionParts(*inputs_.appVersion);
        // The text takes the build first and the version second: for "2.0.0+57" it is called with
        // "57" and "2.0.0".
        auto* line = new ui::TextLabel(s.profileAppVersion(build, version),
                                       ui::TobrixTypeScale::of(this).footnote.withSize(kVersionSize), body);
        line->setColorRole(&ui::TokenColors::textSecondary);
        line->setAlignment(Qt::AlignHCenter);
        line->setObjectName(QStringLiteral("profile-version"));
        column->addWidget(line);
    }
    host_->layout()->addWidget(body);
    body_ = body;
    // Sets up the buttons that already exist; those made later get their state from the call
    // queued in submit().
    applyButtons();
}

// Derives label, hint, loading state and handler of the three save buttons from the members and
// the session. It keeps no state of its own, so it must be called after every change to a text, a
// saving flag or the connection.
void ProfileScreen::applyButtons() {
    if (!strings_) {
        return;
    }
    const l10n::Strings& s = *strings_;
    const bool connected = online();
    const bool password = hasPassword();
    const auto current = user();
    const std::optional<QString> currentName = current ? current->name() : std::nullopt;
    // A button pointer is null until its wrapper has built it and again once it is destroyed, so
    // each one is checked.
    if (nameButton_) {
        nameButton_->setLabel(s.settingsDone());
        // The hint says what is missing: an empty name. A name already saved needs no hint, and the
        // connection has its own note around the form.
        const bool ready = canSaveName(nameText_, currentName);
        nameButton_->setDisabledReason(nameText_.trimmed().isEmpty() ? s.commonRequired() : QString());
        nameButton_->setLoading(savingName_);
        const bool enabled = connected && ready && !savingName_;
        // An empty handler means a press starts nothing. The connection, the form's own rule and a
        // save in progress must all allow it.
        nameButton_->setOnPressed(enabled ? std::function<void()>([this] { saveName(); }) : nullptr);
    }
    if (emailButton_) {
        emailButton_->setLabel(s.profileChangeEmail());
        // Only presence is checked here. A badly formed or taken address comes back from the
        // service as an error code and is shown at the field.
        const bool ready = !emailText_.trimmed().isEmpty() && (!password || !emailPasswordText_.isEmpty());
        emailButton_->setDisabledReason(ready ? QString() : s.commonRequired());
        emailButton_->setLoading(savingEmail_);
        const bool enabled = connected && ready && !savingEmail_;
        emailButton_->setOnPressed(enabled ? std::function<void()>([this] { saveEmail(); }) : nullptr);
    }
    if (passwordButton_) {
        passwordButton_->setLabel(password ? s.profileChangePassword() : s.profileSetPassword());
        const bool ready = nextText_.size() >= kPasswordMinLength && (!password || !currentText_.isEmpty());
        const bool longEnough = nextText_.size() >= kPasswordMinLength;
        // The length is reported first: 7 characters give the too-short text, while 8 characters
        // with the current password still empty give the required text. The new password is
        // measured as typed, spaces included.
        passwordButton_->setDisabledReason(ready        ? QString()
                                           : longEnough ? s.commonRequired()
                                                        : s.authPasswordTooShort());
        passwordButton_->setLoading(savingPassword_);
        const bool enabled = connected && ready && !savingPassword_;
        passwordButton_->setOnPressed(enabled ? std::function<void()>([this] { savePassword(); }) : nullptr);
    }
}

void ProfileScreen::saveName() {
    const auto current = user();
    // Repeats the button's conditions because the field's submit handler calls this directly. The
    // flag makes a second call during a save do nothing.
    if (!inputs_.actions || savingName_ || !online() ||
        !canSaveName(nameText_, current ? current->name() : std::nullopt)) {
        return;
    }
    // Set before applyButtons(), which reads it to show the loading state and take the handler
    // away.
    savingName_ = true;
    applyButtons();
    core::runFor(
        this, inputs_.actions->updateName(nameText_),
        [this] {
            // The text stays in the field. Once the refreshed session carries the saved name,
            // canSaveName() sees no change and the button gets no handler.
            savingName_ = false;
            ui::Toast::show(this, strings_->profileNameUpdated(), ui::ToastKind::success);
            applyButtons();
        },
        [this](std::exception_ptr error) {
            savingName_ = false;
            // The name form has no error line under its field, so both kinds of failure appear as
            // a toast.
            ui::Toast::show(
                this, isConnectionFailure(error) ? strings_->pwaOffline() : strings_->commonErrorTitle(),
                ui::ToastKind::error);
            applyButtons();
        });
}

void ProfileScreen::saveEmail() {
    if (!inputs_.actions || savingEmail_) {
        return;
    }
    const bool password = hasPassword();
    savingEmail_ = true;
    // Clears the stored error as well as the visible one; a rebuild during the request would
    // otherwise bring the old message back.
    emailError_.reset();
    if (email_) {
        email_->setError(std::nullopt);
    }
    applyButtons();
    core::runFor(
        this, inputs_.actions->updateEmail(emailText_, password ? emailPasswordText_ : QString()),
        [this] {
            savingEmail_ = false;
            // Members and widgets are both emptied: the members so that a later rebuild starts
            // blank, the widgets because they are on screen now. The field pointers are checked
            // since a rebuild may have dropped them.
            emailText_.clear();
            emailPasswordText_.clear();
            if (email_) {
                email_->setText(QString());
            }
            if (emailPassword_) {
                emailPassword_->setText(QString());
            }
            ui::Toast::show(this, strings_->profileEmailUpdated(), ui::ToastKind::success);
            applyButtons();
        },
        [this](std::exception_ptr error) {
            savingEmail_ = false;
            if (isConnectionFailure(error)) {
                ui::Toast::show(this, strings_->pwaOffline(), ui::ToastKind::error);
            } else {
                // The namespace is spelled out because the member emailError() hides the free
                // function of the same name. For example, the code "emailInUse" becomes emailTaken
                // and then the text that the address is taken.
                emailError_ = profileErrorText(profile::emailError(errorCodeOf(error)), *strings_);
                if (email_) {
                    email_->setError(emailError_);
                }
            }
            applyButtons();
        });
}

void ProfileScreen::savePassword() {
    if (!inputs_.actions || savingPassword_) {
        return;
    }
    // Read once, so that the failure callback knows which variant of the form sent the request
    // even if the session changes meanwhile.
    const bool password = hasPassword();
    savingPassword_ = true;
    passwordError_.reset();
    // Either field can carry the last error, depending on the variant of the form, so both are
    // cleared.
    for (ui::AppTextField* field : {current_.data(), next_.data()}) {
        if (field) {
            field->setError(std::nullopt);
        }
    }
    applyButtons();
    core::runFor(
        this, inputs_.actions->updatePassword(password ? currentText_ : QString(), nextText_),
        [this] {
            savingPassword_ = false;
            currentText_.clear();
            nextText_.clear();
            if (current_) {
                current_->setText(QString());
            }
            if (next_) {
                next_->setText(QString());
            }
            ui::Toast::show(this, strings_->profilePasswordUpdated(), ui::ToastKind::success);
            // A first password turns the form into the change-password form.
            if (builtWithPassword_ != hasPassword()) {
                render();
            } else {
                applyButtons();
            }
        },
        [this, password](std::exception_ptr error) {
            savingPassword_ = false;
            if (isConnectionFailure(error)) {
                ui::Toast::show(this, strings_->pwaOffline(), ui::ToastKind::error);
            } else {
                passwordError_ = profileErrorText(profile::passwordError(errorCodeOf(error)), *strings_);
                // Chooses the field by the variant that was sent. The pointer may be null after a
                // rebuild, but passwordError_ is stored, so a later render() shows the message.
                ui::AppTextField* field = password ? current_.data() : next_.data();
                if (field) {
                    field->setError(passwordError_);
                }
            }
            applyButtons();
        });
}

void ProfileScreen::logout() {
    // Counted at the press, so the check works with the current number of unsent creations;
    // without a counting function it is 0.
    const int unsent = inputs_.unsentCount ? inputs_.unsentCount() : 0;
    core::spawn(settings::logoutAfterCheck(this, unsent, inputs_.logout), QStringLiteral("sign-out"));
}

}  // namespace tobrix::profile
