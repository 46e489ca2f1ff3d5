/*
 * Builds the bodies of two sheets, one that adds a friend and one that creates a group, and opens
 * them over a given widget. In both bodies every edit runs apply(), which sets up the button from
 * the current fields, and a press or Enter runs submit() or create(). Outbox writes are stored
 * first and close the sheet from the success callback; a friend can also go straight to the api
 * through the send() coroutine. closed_ stops a second submission while a store is pending or once
 * the sheet is done. Nothing happens in either body until strings_ has been filled by the
 * StringsScope binding.
 */
#include "features/people/public/people_sheets.h"

#include <QPointer>
#include <QVBoxLayout>
#include <QWidget>

#include "api/src/dto/requests_records.h"
#include "api/src/session_source.h"
#include "api/src/tobrix_api.h"
#include "core/src/format/currency.h"
#include "core/src/util/async.h"
#include "data/src/outbox/outbox.h"
#include "data/src/outbox/outbox_request.h"
#include "data/src/providers.h"
#include "features/auth/public/session_source.h"
#include "features/invite/public/invite.h"
#include "features/offline/public/offline.h"
#include "features/people/public/people_rules.h"
#include "l10n/src/catalog/strings_scope.h"
#include "l10n/src/generated/strings.h"
#include "platform/preferences/preferences_store.h"
#include "platform/providers/provider.h"
#include "platform/providers/watched.h"
#include "ui/src/forms/form_controller.h"
#include "ui/src/forms/text_field.h"
#include "ui/src/overlays/adaptive_sheet.h"
#include "ui/src/overlays/toast.h"
#include "ui/src/pickers/chips.h"

namespace tobrix::people {

namespace {

constexpr int kSheetSpacing = 14;
constexpr int kChipGap = 8;

QVBoxLayout* sheetColumn(QWidget* widget) {
    auto* layout = new QVBoxLayout(widget);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(kSheetSpacing);
    return layout;
}

// The QPointer turns null when the controller is destroyed, so a toast arriving after that is
// dropped without a sound.
void sheetToast(const QPointer<ui::ToastController>& toasts, const QString& text, ui::ToastKind kind) {
    if (toasts) {
        toasts->show(ui::ToastMessage{.text = text, .kind = kind});
    }
}

// A missing online source counts as online, so a body built without one takes the online paths and
// shows their texts.
bool isOnline(const PeopleSheetServices& services) {
    return !services.online || services.online->value();
}

// Takes the result by value so that the coroutine frame holds it while suspended; the caller
// learns that the sheet closed, not with what value.
QCoro::Task<> peopleSheetClosed(ui::OverlayResult result) {
    co_await result;
}

// Made outside the coroutine: g++ 12 mishandles braced lists inside a co_await.
api::AddFriendInput byEmail(const QString& name, const QString& email) {
    return api::AddFriendInput({.name = name, .email = email});
}

// Without a session or a user the parser gets an empty string, so the list is then whatever
// parseCurrencies returns for that.
QStringList userCurrencies(const PeopleSheetServices& services) {
    const api::SessionState session = services.session ? services.session->current() : api::SessionState();
    return core::parseCurrencies(session.user ? session.user->currencies() : QString());
}

// -------------------------------------------------------------------------------------------------
// Add friend

class AddFriendBody final : public QWidget {
  public:
    // The fields and the button have to exist before the strings binding and the online watch are
    // set up, because both callbacks reach them through apply().
    AddFriendBody(PeopleSheetServices services, QPointer<ui::ToastController> toasts, QWidget* parent)
        : QWidget(parent), services_(std::move(services)), toasts_(std::move(toasts)) {
        setObjectName(QStringLiteral("add-friend-body"));
        QVBoxLayout* column = sheetColumn(this);
        ui::AppTextField::Options nameOptions;
        nameOptions.nextOnEnter = true;
        nameOptions.textCapitalization = ui::TextCapitalization::words;
        nameOptions.onChanged = [this](const QString&) { apply(); };
        name_ = new ui::AppTextField(nameOptions, this);
        name_->setObjectName(QStringLiteral("friend-name"));
        column->addWidget(name_);
        ui::AppTextField::Options emailOptions;
        emailOptions.kind = ui::FieldKind::email;
        emailOptions.onChanged = [this](const QString&) { apply(); };
        // Enter calls submit() whatever state the button is in, which is why submit() decides
        // again instead of relying on the button being disabled.
        emailOptions.onSubmitted = [this](const QString&) { submit(); };
        email_ = new ui::AppTextField(emailOptions, this);
        email_->setObjectName(QStringLiteral("friend-email"));
        column->addWidget(email_);
        button_ = new ui::SubmitButton(QString(), nullptr, {}, this);
        button_->setObjectName(QStringLiteral("friend-add"));
        column->addWidget(button_);
        l10n::StringsScope::bind(this, [this](const l10n::Strings& s) {
            // emplace replaces an earlier copy, so a repeated call relabels the fields, and the
            // closing apply() renews the disabled reason in the same language.
            strings_.emplace(s);
            name_->setLabel(s.friendsFriendName());
            email_->setLabel(s.friendsAddByEmail() + QStringLiteral(" (") + s.commonOptional() +
                             QLatin1Char(')'));
            email_->setHelp(s.friendsEmailOptionalHint());
            email_->setHint(s.friendsEmailPlaceholder());
            button_->setLabel(s.friendsAddFriend());
            apply();
        });
        if (services_.online) {
            // The value handed to the callback is ignored: apply() asks isOnline() itself, so
            // edits and connection changes share one path. The subscription is kept as a member
            // and goes with the body.
            onlineWatch_ = services_.online->changes(this, [this](const bool&) { apply(); });
        }
    }

    // Read by the sheet's isDirty hook. Spaces alone do not count as input, in line with submit(),
    // which trims both fields.
    bool dirty() const { return !name_->text().trimmed().isEmpty() || !email_->text().trimmed().isEmpty(); }

    // Derives the whole button state from the fields, the connection and busy_, so it can be
    // called after any change and in any order. It must be called again after each change of
    // busy_, which does not refresh the button by itself.
    void apply() {
        if (!strings_) {
            return;
        }
        const AddFriendButton state =
            addFriendButton(name_->text(), email_->text(), isOnline(services_), *strings_);
        button_->setLoading(busy_);
        button_->setDisabledReason(state.enabled ? QString() : state.disabledReason);
        // The std::function is spelled out because a lambda and nullptr have no common type for
        // the conditional operator.
        button_->setOnPressed(state.enabled ? std::function<void()>([this] { submit(); }) : nullptr);
    }

    // Trims the fields, lets addFriendStep choose the path and carries it out. busy_ is passed
    // into that choice, while closed_ is checked here, ahead of it.
    void submit() {
        if (!strings_ || closed_) {
            return;
        }
        const QString name = name_->text().trimmed();
        const QString email = email_->text().trimmed();
        const bool online = isOnline(services_);
        switch (addFriendStep(name, email, online, busy_)) {
            case AddFriendStep::nothing:
                return;
            case AddFriendStep::offlineNotice:
                sheetToast(toasts_, strings_->pwaOffline(), ui::ToastKind::info);
                return;
            case AddFriendStep::queue: {
                // Set before the write has finished, so a second Enter in the meantime cannot
                // queue the same friend twice. The failure callback clears it again and the user
                // can retry.
                closed_ = true;
                if (!services_.outbox) {
                    queued(online);
                    return;
                }
                // The row is written before the sheet may close; a store that refuses the write
                // keeps the sheet and says so.
                const data::OutboxRequest request =
                    data::OutboxRequest::addFriend(api::AddFriendInput({.name = name}));
                // The callbacks can run after submit() has returned, so request and online are
                // captured by value. The queued request carries only the name; the email travels
                // on the send path alone.
                core::runFor(
                    this, services_.outbox->enqueue(request),
                    [this, request, online](const data::OutboxItem&) {
                        // The row is already stored at this point, so a failed submit is ignored
                        // here and does not change what the user is told.
                        core::spawn(core::ignoringFailure(services_.outbox->submit(request),
                                                          "the outbox reports its rows"),
                                    QStringLiteral("queue friend"));
                        // Uses the connection state read when the step was chosen, so the toast
                        // fits that choice even if the connection has changed during the write.
                        queued(online);
                    },
                    [this](const std::exception_ptr&) {
                        closed_ = false;
                        if (strings_) {
                            sheetToast(toasts_, strings_->pwaNotKept(), ui::ToastKind::error);
                        }
                    },
                    QStringLiteral("store friend"));
                return;
            }
            case AddFriendStep::send:
                // Raised before the coroutine starts, so that another Enter reaches addFriendStep
                // with busy_ true; apply() then shows the loading state.
                busy_ = true;
                apply();
                // Everything the coroutine needs is handed over as a copy, since the sheet may be
                // closed while the request is still running.
                core::spawn(send(this, services_, toasts_, *strings_, name, email),
                            QStringLiteral("add friend"));
                return;
        }
    }

    // The friend is stored on this device: the toast, and the sheet goes.
    void queued(bool online) {
        // Online the friend is reported as added, offline as queued. The sheet closes in both
        // cases, with or without strings for the toast.
        if (strings_) {
            sheetToast(toasts_, online ? strings_->friendsAdded() : strings_->pwaOfflineQueued(),
                       online ? ui::ToastKind::success : ui::ToastKind::info);
        }
        ui::AdaptiveSheetScope::closeWith(this);
    }

    ui::AppTextField* nameField() const { return name_; }

  private:
    // Static, so that no hidden this is used after a suspension: the body is reached only through
    // the QPointer. Errors are kept in failure and handled after the try block, where success and
    // failure share the check that the body still exists.
    static QCoro::Task<> send(QPointer<AddFriendBody> body, PeopleSheetServices services,
                              QPointer<ui::ToastController> toasts, l10n::Strings s, QString name,
                              QString email) {
        std::exception_ptr failure;
        try {
            if (!services.api) {
                // A missing api is thrown as an error so that it takes the same way out as a
                // failed request: busy_ is reset and the error toast shows.
                throw std::runtime_error("no service");
            }
            const api::AddFriendInput input = byEmail(name, email);
            co_await services.api->addFriend(input);
            if (services.announce) {
                // Awaited before the success toast, so the sheet stays open until the announcement
                // has finished too.
                co_await services.announce(QStringLiteral("friend.added"));
            }
        } catch (...) {
            failure = std::current_exception();
        }
        // The sheet may have gone during either await. Then there is no state to reset and no
        // toast is shown, whatever the outcome.
        if (!body) {
            co_return;
        }
        if (failure) {
            // Cleared before apply(), which would otherwise leave the button loading. The fields
            // keep their text, so the user can try again at once.
            body->busy_ = false;
            body->apply();
            sheetToast(toasts, peopleErrorText(s.translator(), failure), ui::ToastKind::error);
            co_return;
        }
        sheetToast(toasts, s.friendsAdded(), ui::ToastKind::success);
        // busy_ stays true on success; closed_ makes submit() return early for any Enter that
        // still arrives while the sheet goes away.
        body->closed_ = true;
        ui::AdaptiveSheetScope::closeWith(body);
    }

    PeopleSheetServices services_;
    QPointer<ui::ToastController> toasts_;
    // Empty until the binding first delivers strings; apply() and submit() return early until
    // then.
    std::optional<l10n::Strings> strings_;
    ui::AppTextField* name_;
    ui::AppTextField* email_;
    ui::SubmitButton* button_;
    // True while send() is running; only its failure path sets it back.
    bool busy_ = false;
    // True from the moment a friend is being stored or has been sent; only a refused store sets it
    // back.
    bool closed_ = false;
    platform::Subscription onlineWatch_;
};

// -------------------------------------------------------------------------------------------------
// New group

class NewGroupBody final : public QWidget {
  public:
    NewGroupBody(PeopleSheetServices services, QPointer<ui::ToastController> toasts,
                 std::function<void(const QString&)> openGroup, QWidget* parent)
        : QWidget(parent),
          services_(std::move(services)),
          toasts_(std::move(toasts)),
          openGroup_(std::move(openGroup)) {
        setObjectName(QStringLiteral("new-group-body"));
        // The order matters: the default currency is picked from currencies_, and the picker below
        // is built from both.
        currencies_ = userCurrencies(services_);
        type_ = services_.prefs ? defaultGroupType(*services_.prefs) : groupTypes().first();
        // Without preferences the first currency is taken, and first() needs a list that is not
        // empty.
        currency_ =
            services_.prefs ? defaultGroupCurrency(*services_.prefs, currencies_) : currencies_.first();

        QVBoxLayout* column = sheetColumn(this);
        ui::AppTextField::Options nameOptions;
        nameOptions.maxLength = kGroupNameLength;
        nameOptions.textCapitalization = ui::TextCapitalization::words;
        nameOptions.onChanged = [this](const QString&) { apply(); };
        nameOptions.onSubmitted = [this](const QString&) { create(); };
        name_ = new ui::AppTextField(nameOptions, this);
        name_->setObjectName(QStringLiteral("group-name"));
        column->addWidget(name_);

        auto* chips = new QWidget(this);
        auto* flow = new ui::FlowLayout(chips, kChipGap, kChipGap);
        // chips_ is filled in the order of groupTypes(), and the binding and apply() pair the two
        // by index, so that order has to stay the same between calls.
        for (const QString& type : groupTypes()) {
            auto* chip = new ui::PickChip(ui::PickChip::Options{.onTap =
                                                                    [this, type] {
                                                                        // A tap only records the type; apply() then selects
                                                                        // the matching chip and deselects the others, which
                                                                        // keeps exactly one source for the selection.
                                                                        type_ = type;
                                                                        apply();
                                                                    }},
                                          chips);
            chip->setObjectName(QStringLiteral("group-type-") + type);
            flow->addWidget(chip);
            chips_.append(chip);
        }
        typeField_ = new ui::AppField(chips, nullptr, this);
        column->addWidget(typeField_);

        // picker_ is set only after this constructor returns. A callback during construction would
        // end at the strings_ check in apply(), before picker_ is read.
        auto* picker = new ui::CurrencyPicker(
            currencies_, currency_,
            [this](const QString& code) {
                currency_ = code;
                apply();
            },
            this);
        picker->setObjectName(QStringLiteral("group-currencies"));
        picker_ = picker;
        column->addWidget(picker);

        button_ = new ui::SubmitButton(QString(), nullptr, {}, this);
        button_->setObjectName(QStringLiteral("group-create"));
        column->addWidget(button_);
        l10n::StringsScope::bind(this, [this](const l10n::Strings& s) {
            strings_.emplace(s);
            name_->setLabel(s.groupsGroupName());
            name_->setHint(s.groupsNamePlaceholder());
            typeField_->setLabel(s.groupsGroupType());
            for (int i = 0; i < chips_.size(); ++i) {
                chips_[i]->setLabel(groupTypeLabel(s, groupTypes()[i]));
            }
            button_->setLabel(s.commonCreate());
            apply();
        });
    }

    // Only the name counts: a changed type or currency alone does not make the sheet dirty.
    bool dirty() const { return !name_->text().trimmed().isEmpty(); }

    // Writes type_ and currency_ back into the chips and the picker and sets up the button. The
    // connection plays no part, because create() goes through the outbox online and offline alike.
    void apply() {
        if (!strings_) {
            return;
        }
        for (int i = 0; i < chips_.size(); ++i) {
            chips_[i]->setSelected(groupTypes()[i] == type_);
        }
        picker_->setSelected(currency_);
        const bool enabled = !name_->text().trimmed().isEmpty();
        button_->setDisabledReason(enabled ? QString() : strings_->commonRequired());
        button_->setOnPressed(enabled ? std::function<void()>([this] { create(); }) : nullptr);
    }

    // Enter in the name field arrives here directly, so the empty name is refused again. Without
    // an outbox nothing happens, and created() relies on that check when it dereferences the
    // pointer.
    void create() {
        const QString name = name_->text().trimmed();
        if (name.isEmpty() || !strings_ || closed_ || !services_.outbox) {
            return;
        }
        // The id is made on the device, so openWhenSent() can open the group without reading an id
        // from a reply. A retry after a refused store gets a new one.
        const QString id = data::newClientId();
        const data::OutboxRequest request = data::OutboxRequest::createGroup(
            api::GroupCreate({.id = id, .name = name, .type = type_, .currency = currency_}));
        // Read once and carried into the callback, so the submission, the toast and the navigation
        // all follow the same state.
        const bool online = isOnline(services_);
        // Blocks a second create() while the write is pending, which would otherwise store another
        // group under another id.
        closed_ = true;
        // The row is written before the sheet may close; a store that refuses the write keeps the
        // sheet and says so.
        core::runFor(
            this, services_.outbox->enqueue(request),
            [this, request, id, online](const data::OutboxItem&) { created(request, id, online); },
            [this](const std::exception_ptr&) {
                closed_ = false;
                if (strings_) {
                    sheetToast(toasts_, strings_->pwaNotKept(), ui::ToastKind::error);
                }
            },
            QStringLiteral("store group"));
    }

    // The group is stored on this device: it is sent, the toast shows, and the sheet goes.
    void created(const data::OutboxRequest& request, const QString& id, bool online) {
        // Runs only from the store callback in create(), which has already checked
        // services_.outbox and strings_; both are dereferenced here without a further check.
        const data::CreateSubmission submission =
            data::CreateSubmission::start(*services_.outbox, request, online);
        // The choices become the next defaults only once the group has been stored. A failure to
        // save them is ignored and does not hold up the sheet.
        if (services_.prefs) {
            core::spawn(core::ignoringFailure(rememberGroupDefaults(*services_.prefs, currency_, type_),
                                              "a default not written is only a default"),
                        QStringLiteral("group defaults"));
        }
        if (online) {
            sheetToast(toasts_, strings_->groupsCreated(), ui::ToastKind::success);
            // Outlives the sheet, which closes below, so it gets its own copies of the submission,
            // the id and the callback.
            core::spawn(openWhenSent(submission, id, openGroup_), QStringLiteral("open new group"));
        } else {
            // Offline the result is still awaited, but only to absorb a failure; the new group is
            // not opened later from here.
            core::spawn(
                core::ignoringFailure(core::awaited(submission.result()), "the outbox reports its rows"),
                QStringLiteral("queue group"));
            sheetToast(toasts_, strings_->pwaOfflineQueued(), ui::ToastKind::info);
        }
        ui::AdaptiveSheetScope::closeWith(this);
    }

  private:
    // Static and without the body, because the sheet is usually told to close before the answer is
    // in. The page opens only if the submission says so and the caller gave a callback.
    static QCoro::Task<> openWhenSent(data::CreateSubmission submission, QString id,
                                      std::function<void(const QString&)> open) {
        const bool sent = co_await submission.shouldNavigate();
        if (sent && open) {
            open(id);
        }
    }

    PeopleSheetServices services_;
    QPointer<ui::ToastController> toasts_;
    std::function<void(const QString&)> openGroup_;
    std::optional<l10n::Strings> strings_;
    QStringList currencies_;
    QString type_;
    QString currency_;
    ui::AppTextField* name_;
    ui::AppField* typeField_;
    QList<ui::PickChip*> chips_;
    ui::CurrencyPicker* picker_;
    ui::SubmitButton* button_;
    bool closed_ = false;
};

}  // namespace

PeopleSheetServices PeopleSheetServices::from(platform::ProviderContainer& container) {
    PeopleSheetServices services;
    services.outbox = container.read(data::outboxProvider).get();
    services.api = container.read(data::apiProvider).get();
    // Captured as a shared pointer, so the announce function keeps the sink alive however long the
    // services are copied around.
    std::shared_ptr<invite::CacheEventSink> sink = container.read(invite::cacheEventSinkProvider);
    services.announce = [sink](const QString& type) -> QCoro::Task<> {
        // A plain return of the sink's task, not a co_await, so the lambda is no coroutine and has
        // no frame that could outlast its captures.
        return (*sink)(
            data::CacheEvent(data::RealtimeChange{type, std::nullopt, std::nullopt, std::nullopt}));
    };
    // The address of a value held by the provider, like the pointers taken with get(): it keeps
    // nothing alive, so the providers have to outlast the sheets that use these services.
    services.online = &container.read(offline::isOnlineProvider)->value();
    services.session = auth::sessionSourceOf(container).get();
    services.prefs = container.read(platform::sharedPreferencesProvider).get();
    return services;
}

// Not a coroutine itself: the sheet is already open when the call returns, and the task only waits
// for it to close.
QCoro::Task<> showAddFriendSheet(QWidget* context, PeopleSheetServices services) {
    const QPointer<ui::ToastController> toasts = ui::Toast::of(context);
    // isDirty is set before the body exists, so both lambdas share this holder and the builder
    // fills it in. The QPointer inside turns null with the body, after which the sheet counts as
    // not dirty.
    auto body = std::make_shared<QPointer<AddFriendBody>>();
    ui::SheetOptions sheet;
    sheet.title = l10n::StringsScope::of(context).friendsAddFriend();
    sheet.isDirty = [body] { return *body && (*body)->dirty(); };
    ui::AdaptiveSheet* opened = ui::openAdaptiveSheet(
        context,
        [body, services, toasts](QWidget* parent) -> QWidget* {
            auto* made = new AddFriendBody(services, toasts, parent);
            *body = made;
            return made;
        },
        sheet);
    return peopleSheetClosed(opened->result());
}

// Opens the sheet the same way as showAddFriendSheet. openGroup is handed to the body and is
// called, if at all, after an online creation, possibly when the returned task has already
// finished.
QCoro::Task<> showNewGroupSheet(QWidget* context, PeopleSheetServices services,
                                std::function<void(const QString& groupId)> openGroup) {
    const QPointer<ui::ToastController> toasts = ui::Toast::of(context);
    auto body = std::make_shared<QPointer<NewGroupBody>>();
    ui::SheetOptions sheet;
    sheet.title = l10n::StringsScope::of(context).groupsNewGroup();
    sheet.isDirty = [body] { return *body && (*body)->dirty(); };
    ui::AdaptiveSheet* opened = ui::openAdaptiveSheet(
        context,
        [body, services, toasts, openGroup](QWidget* parent) -> QWidget* {
            auto* made = new NewGroupBody(services, toasts, openGroup, parent);
            *body = made;
            return made;
        },
        sheet);
    return peopleSheetClosed(opened->result());
}

}  // namespace tobrix::people
