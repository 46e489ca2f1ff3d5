// Pictures of the invitation screen's cards and the join sheet.

#include <gtest/gtest.h>

#include <QFile>
#include <QTest>

#include "api/src/dto/requests_records.h"
#include "api/src/errors.h"
#include "api/src/session_source.h"
#include "core/src/util/async.h"
#include "features/invite/public/invite_sheet.h"
#include "features/invite/src/ui/invite_screens.h"
#include "l10n/src/catalog/strings_scope.h"
#include "testing/run_task.h"
#include "ui/src/forms/text_field.h"
#include "ui/src/overlays/adaptive_sheet.h"
#include "ui/testing/screenshot.h"

#include <QTimer>

using namespace tobrix;
using namespace tobrix::invite;
namespace shots = tobrix::ui::shots;

namespace {

// The status is fixed at construction and current() hands out a copy, so a screen gets the same
// answer however often it asks while a picture is drawn.
class ShotsFixedSession final : public api::SessionSource {
  public:
    explicit ShotsFixedSession(api::SessionStatus status) { state_.status = status; }
    api::SessionState current() const override { return state_; }

  private:
    api::SessionState state_;
};

// The static object lives until the program ends. That matters because screenFor() stores its
// address in the screen's deps, and the screen outlives the call that made it.
ShotsFixedSession& visitor() {
    static ShotsFixedSession session(api::SessionStatus::guest);
    return session;
}
// A second object rather than a status switch on visitor(), so the pictures of one test cannot
// change each other's session.
ShotsFixedSession& member() {
    static ShotsFixedSession session(api::SessionStatus::authed);
    return session;
}

// The ids follow from the names: a group name brings the id "g", a wallet name the id "w", and an
// absent name leaves its id absent too. With neither name the preview is a plain friend
// invitation. The status has to be Latin-1 text.
api::InvitePreview shotsPreview(const char* status, std::optional<QString> group,
                                std::optional<QString> wallet) {
    return api::InvitePreview(
        api::InvitePreview::Fields{.status = QString::fromLatin1(status),
                                   .inviterName = QStringLiteral("Ana Silva"),
                                   .groupId = group ? std::optional<QString>("g") : std::nullopt,
                                   .groupName = group,
                                   .walletId = wallet ? std::optional<QString>("w") : std::nullopt,
                                   .walletName = wallet});
}

// The outcome is copied into the callback and can be handed out repeatedly, while the session is
// held by address and must outlive the screen. The screen is returned without a parent, so the
// receiver has to own it.
InviteScreen* screenFor(PreviewOutcome outcome, api::SessionSource& session) {
    InviteScreenDeps deps;
    deps.preview = [outcome](const QString&) { return outcome; };
    deps.session = &session;
    deps.enterCode = [](QWidget*) {};
    return new InviteScreen("token", deps);
}

// Checks that the picture file was written, not what it shows. EXPECT rather than ASSERT lets the
// remaining pictures be drawn after one is missing, and the path is printed to tell which.
void expectPicture(const QString& sheet) {
    EXPECT_TRUE(QFile::exists(sheet)) << sheet.toStdString();
}

TEST(InviteShots, InvitationCards) {
    // An outcome with neither a preview nor an error, as before any answer has come.
    expectPicture(shots::renderMatrix("invite", "loading", [] { return screenFor({}, member()); }));
    expectPicture(shots::renderMatrix("invite", "group-visitor", [] {
        return screenFor({shotsPreview("valid", QStringLiteral("Lisbon trip 2026"), std::nullopt), nullptr},
                         visitor());
    }));
    // The Arabic wallet name puts right-to-left text inside the card's sentence.
    expectPicture(shots::renderMatrix("invite", "wallet-signed-in", [] {
        return screenFor({shotsPreview("valid", std::nullopt, QStringLiteral("بيت العائلة")), nullptr},
                         member());
    }));
    expectPicture(shots::renderMatrix("invite", "friend-signed-in", [] {
        return screenFor({shotsPreview("valid", std::nullopt, std::nullopt), nullptr}, member());
    }));
    expectPicture(shots::renderMatrix("invite", "expired", [] {
        return screenFor({shotsPreview("expired", QStringLiteral("Trip"), std::nullopt), nullptr}, member());
    }));
    // The reverse of the other outcomes: no preview, and an exception in the error slot.
    expectPicture(shots::renderMatrix("invite", "offline", [] {
        return screenFor({std::nullopt, std::make_exception_ptr(api::OfflineError())}, visitor());
    }));
}

// The co_return after the throw is not reached, but it makes this a coroutine. The exception is
// therefore kept in the task and reaches whoever awaits it; without that line it would leave the
// call itself.
QCoro::Task<api::AcceptedInvite> refuse(QString) {
    throw api::ApiError("expiredReset", 410);
    co_return api::AcceptedInvite(api::AcceptedInvite::Fields{.ok = false});
}

TEST(InviteShots, JoinSheet) {
    // The sheet inside a window of the picture's size: a bottom sheet when narrow, a card when wide.
    auto build = [](bool failed) {
        // The flag is captured by value because the returned builder runs after build() has ended.
        return [failed]() -> QWidget* {
            auto* page = new QWidget();
            // The sheet opens from the event loop, after the builder has returned the page. Inside
            // the builder the page has no parent yet, so page->window() would be the page itself.
            // Passing page as context drops the call if the page is destroyed first.
            QTimer::singleShot(0, page, [page, failed] {
                JoinSheetDeps deps;
                deps.accept = [](QString code) { return refuse(code); };
                core::spawn(showJoinSheet(page, deps));
                // For the failed picture a code is typed and sent with Return, so that accept runs
                // into the 410 of refuse().
                if (failed) {
                    if (auto* body = page->window()->findChild<JoinBody*>()) {
                        QTest::keyClicks(body->codeField()->editor(), "abc2345");
                        QTest::keyClick(body->codeField()->editor(), Qt::Key_Return);
                    }
                }
            });
            return page;
        };
    };
    expectPicture(shots::renderMatrix("invite", "join-sheet", build(false)));
    expectPicture(shots::renderMatrix("invite", "join-sheet-expired", build(true)));
}

// Nothing is awaited here, so the task is already finished when the sheet receives it.
QCoro::Task<api::CreatedInvite> madeAtOnce(api::InviteCreate) {
    co_return api::CreatedInvite(
        api::CreatedInvite::Fields{.token = "t", .code = "K7M2QXP", .url = "https://tobrix.app/en/invite/t"});
}

// As in refuse(), the unreached co_return keeps the exception inside the task.
QCoro::Task<api::CreatedInvite> noConnection(api::InviteCreate) {
    throw api::OfflineError();
    co_return api::CreatedInvite(api::CreatedInvite::Fields{.token = "", .code = "", .url = ""});
}

// The invite sheet for `target` opened over a page of the picture's window.
shots::ContentBuilder inviteSheet(InviteTarget target, bool offline, bool suggestions) {
    return [target, offline, suggestions]() -> QWidget* {
        auto* page = new QWidget();
        // Opened from the event loop for the same reason as the join sheet. The values are copied
        // once more because the timer fires after the builder has returned.
        QTimer::singleShot(0, page, [page, target, offline, suggestions] {
            InviteSheetDeps deps;
            deps.create =
                offline ? std::function<QCoro::Task<api::CreatedInvite>(api::InviteCreate)>(noConnection)
                        : std::function<QCoro::Task<api::CreatedInvite>(api::InviteCreate)>(madeAtOnce);
            // Kept opposite to the flag that picks deps.create, so the reported connection and the
            // result of a creation agree.
            deps.online = [offline] { return !offline; };
            InviteSheetCallbacks callbacks;
            // Without suggestions the callbacks stay unset, which the friend and offline pictures
            // use.
            if (suggestions) {
                callbacks.suggestions = [] {
                    return QList<api::KnownPerson>{
                        api::KnownPerson({.userId = "1", .name = "Dee Okafor", .isPlaceholder = false}),
                        api::KnownPerson({.userId = "2", .name = "ليلى", .isPlaceholder = false}),
                        api::KnownPerson({.userId = "3", .name = "Bo", .isPlaceholder = false})};
                };
                callbacks.onAddSuggestion = [](const QString&) {};
                callbacks.onAddByName = [](QString, std::optional<QString>) { return core::ready(); };
            }
            core::spawn(
                showInviteSheet(page, target, l10n::StringsScope::of(page).groupsInvite(), deps, callbacks));
        });
        return page;
    };
}

TEST(InviteShots, InviteSheet) {
    expectPicture(
        shots::renderMatrix("invite", "sheet-friend", inviteSheet({.placeholderUserId = "p"}, false, false)));
    expectPicture(shots::renderMatrix("invite", "sheet-group", inviteSheet({.groupId = "g"}, false, true)));
    expectPicture(shots::renderMatrix("invite", "sheet-wallet", inviteSheet({.walletId = "w"}, false, true)));
    expectPicture(shots::renderMatrix("invite", "sheet-offline", inviteSheet({}, true, false)));
}

}  // namespace
