// Pictures of the administration screens for people to look at: the user list as cards and as
// the table with its pane, the user sheet, the statistics over 3, 6 and 12 months and the banner
// while acting as another user.

#include <gtest/gtest.h>

#include <QFileInfo>
#include <QTimer>
#include <QVBoxLayout>

#include "core/src/util/async.h"
#include "core/src/util/clock.h"
#include "data/tests/session_fixtures.h"
#include "features/superadmin/src/ui/acting_as_banner.h"
#include "features/superadmin/src/ui/stats_screen.h"
#include "features/superadmin/src/ui/superadmin_screen.h"
#include "features/superadmin/src/ui/user_panel.h"
#include "features/superadmin/tests/admin_fixtures.h"
#include "l10n/src/catalog/strings_scope.h"
#include "ui/testing/screenshot.h"
#include "ui/testing/text_fit_check.h"

using namespace tobrix;
using namespace tobrix::superadmin;
using namespace tobrix::superadmin::fixtures;
namespace shots = tobrix::ui::shots;

namespace {

void expectPicture(const QString& path) {
    EXPECT_TRUE(QFileInfo::exists(path)) << path.toStdString();
}

// A fixed "now" so relative times read the same in every picture.
class FixedClock final : public core::Clock {
  public:
    qint64 nowMs() const override { return 1797444000000; }  // 2026-12-16 18:00 UTC
};

FixedClock& fixedClock() {
    static FixedClock clock;
    return clock;
}

SuperadminScreen* listScreen(std::optional<QString> selected, bool loading = false) {
    auto script = std::make_shared<FeedScript>();
    if (!loading) {
        script->firstPage = [](const AdminListQuery&) { return pageOf(people(), 64, true); };
    }
    SuperadminInputs inputs;
    inputs.feedFor = [script](const AdminListQuery& query) { return script->feedFor(query); };
    inputs.refresh = [](AdminListQuery) { return core::ready(); };
    inputs.signedInUserId = [] { return QStringLiteral("me"); };
    inputs.openAs = [](QString) { return core::ready(); };
    inputs.deleteUser = [](QString) { return core::ready(); };
    inputs.userStats = [](const QString& id) { return fixedStats(statsState(statsOf(id == "u4"))); };
    inputs.clock = &fixedClock();
    auto* screen = new SuperadminScreen(std::move(inputs));
    if (selected) {
        screen->select(*selected);
    }
    return screen;
}

// Signed in as someone else's account for as long as it lives.
class ActingShotSession final : public api::SessionSource {
  public:
    api::SessionState current() const override {
        api::SessionState state;
        state.status = api::SessionStatus::authed;
        state.impersonating = true;
        state.user = std::make_shared<const api::AuthUser>(
            data::testsupport::userWith({{"name", "Bo Lindqvist"}, {"email", "bo@example.org"}}));
        return state;
    }
};

}  // namespace

TEST(AdminShots, UserList) {
    // Cards on compact and medium windows, the table with the pane on wide ones.
    expectPicture(
        shots::renderMatrix("superadmin", "users", [] { return listScreen(QStringLiteral("u1")); }));
    expectPicture(shots::renderMatrix("superadmin", "users-pane-deleting",
                                      [] { return listScreen(QStringLiteral("u4")); }, {shots::wide()}));
    expectPicture(shots::renderMatrix("superadmin", "users-loading",
                                      [] { return listScreen(std::nullopt, true); },
                                      {shots::compact(), shots::wide()}, {shots::ShotTheme::light}));
}

TEST(AdminShots, ChipsMarksAndDatesShowWholeOrWrap) {
    // Only a user's own name or e-mail in a row may be shortened; the long languages on the
    // narrowest window and the table beside the pane are where labels ran out of room.
    const struct {
        shots::ShotSize size;
        const char* language;
        const char* selected;
    } cases[] = {{shots::compact(), "de", "u1"},
                 {shots::compact(), "ar", "u1"},
                 {shots::compact(), "ckb", "u4"},
                 {shots::wide(), "en", "u1"},
                 {shots::wide(), "ckb", "u4"}};
    for (const auto& c : cases) {
        shots::ShotOptions options;
        options.size = c.size;
        options.language = QString::fromLatin1(c.language);
        shots::renderImage(listScreen(QString::fromLatin1(c.selected)), options);
        for (const ui::shots::TextFitProblem& problem : shots::lastTextFitProblems()) {
            EXPECT_TRUE(problem.userName) << c.language << " " << c.size.name.toStdString() << ": "
                                          << shots::describe(problem).toStdString();
        }
    }
}

TEST(AdminShots, UserSheet) {
    expectPicture(shots::renderMatrix("superadmin", "user-sheet", [] {
        auto* page = new QWidget();
        QTimer::singleShot(0, page, [page] {
            core::spawn(showAdminUserSheet(page, fixedStats(statsState(statsOf(true))),
                                           QStringLiteral("Cy Deleting")));
        });
        return page;
    }));
}

TEST(AdminShots, Statistics) {
    for (const int months : {3, 6, 12}) {
        expectPicture(shots::renderMatrix("superadmin", QStringLiteral("stats-%1").arg(months), [months] {
            auto* screen = new SuperadminStatsScreen(
                fixedOverview(overview(months, {4, 9, 2, 14, 7, 11, 3, 21, 6, 0, 8, 5})));
            screen->setRange(months);
            return screen;
        }));
    }
    expectPicture(shots::renderMatrix(
        "superadmin", "stats-empty",
        [] { return new SuperadminStatsScreen(fixedOverview(overview(4, {0}))); }, {shots::compact()}));
}

TEST(AdminShots, ActingAsBanner) {
    static ActingShotSession session;
    expectPicture(shots::renderMatrix("superadmin", "acting-as-banner", [] {
        auto* page = new QWidget();
        auto* column = new QVBoxLayout(page);
        column->setContentsMargins(0, 0, 0, 0);
        column->addWidget(new ActingAsBanner({&session, [] { return core::ready(); }}, page));
        column->addStretch(1);
        return page;
    }));
}
