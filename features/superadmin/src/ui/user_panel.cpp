/*
 * Shows the details and statistics of one user, inside the side pane or in a sheet of its own.
 * userStatsInputs() turns the shared query cache into two callbacks, one to watch the statistics
 * and one to fetch them again. The panel subscribes when it is built, keeps the last state it was
 * given and draws its content anew for each state and each run of the strings callback. It knows
 * nothing of the cache itself, so other callbacks can drive it as well. showAdminUserSheet() puts
 * the same panel in a sheet and waits for the sheet's result.
 */
#include "features/superadmin/src/ui/user_panel.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

#include "api/src/tobrix_api.h"
#include "core/src/util/async.h"
#include "data/src/providers.h"
#include "features/superadmin/src/state/admin_feed.h"
#include "l10n/src/catalog/strings_scope.h"
#include "ui/src/overlays/adaptive_sheet.h"
#include "ui/src/theme/tokens.h"
#include "ui/src/typography/type_scale.h"
#include "ui/src/widgets/cards.h"
#include "ui/src/widgets/loading.h"
#include "ui/src/widgets/states.h"
#include "ui/src/widgets/text_label.h"

namespace tobrix::superadmin {

namespace {

constexpr int kUserPanelRowPadding = 10;
constexpr int kRowGap = 12;
constexpr qreal kHairline = 0.5;
constexpr int kUserPanelSkeletonBar = 16;
constexpr int kUserPanelSkeletonGap = 10;
constexpr int kUserPanelSkeletonRadius = 6;
constexpr int kUserPanelSemiBold = 600;

// A label at the start and its value at the end on one baseline, a hairline under it unless it
// is the last.
class InfoRowView : public QWidget {
  public:
    InfoRowView(const InfoRow& row, bool divider, QWidget* parent) : QWidget(parent), divider_(divider) {
        const ui::TobrixTypeScale& scale = ui::TobrixTypeScale::of(parent);
        auto* layout = new QHBoxLayout(this);
        layout->setContentsMargins(0, kUserPanelRowPadding, 0, kUserPanelRowPadding);
        layout->setSpacing(kRowGap);
        auto* label = new ui::TextLabel(row.label, scale.subhead, this);
        label->setColorRole(&ui::TokenColors::textSecondary);
        label->setWordWrap(true);
        label->setMaxLines(0);
        // The label takes the spare width and wraps when it is long; the value beside it keeps its
        // own width.
        layout->addWidget(label, 1, Qt::AlignTop);
        auto* value = new ui::TextLabel(row.value, scale.subhead.withWeight(kUserPanelSemiBold), this);
        value->setObjectName(QStringLiteral("info-value"));
        // Numbers with units and codes keep their order in right-to-left interfaces; a value written in
        // a right-to-left script (a date in Arabic) reads in its own direction.
        value->setTextDirection(row.value.isRightToLeft() ? Qt::RightToLeft : Qt::LeftToRight);
        value->setAlignment(Qt::AlignTrailing | Qt::AlignVCenter);
        layout->addWidget(value, 0, Qt::AlignTop);
        // One name for the whole row, so label and value are announced together.
        setAccessibleName(row.label + QStringLiteral(": ") + row.value);
    }
    bool divider() const { return divider_; }

  protected:
    void paintEvent(QPaintEvent*) override {
        if (!divider_) {
            return;
        }
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(ui::TobrixTokens::of(this).hairline, kHairline));
        // Half a line width above the bottom edge: in a row 36 px high y is 35.75, and the stroke
        // covers 35.5 to 36 without being cut.
        const qreal y = height() - kHairline / 2;
        painter.drawLine(QPointF(0, y), QPointF(width(), y));
    }

  private:
    bool divider_;
};

}  // namespace

UserStatsInputs userStatsInputs(platform::ProviderContainer& container, const QString& userId) {
    // Both live as long as the container, and so longer than any panel.
    api::TobrixApi* api = container.read(data::apiProvider).get();
    data::QueryClient* cache = container.read(data::queryClientProvider).get();
    // Copied at the time of this call. The watch callback works with that copy and doesn't read
    // the provider again.
    AdminGate gate = *container.read(administrationGateProvider);
    UserStatsInputs inputs;
    inputs.watch = [api, cache, userId, gate](
                       QObject* context, std::function<void(const UserStatsInputs::StatsState&)> onState) {
        return cache->queryValue(adminUserStatsQuery(*api, userId, gate), context, std::move(onState));
    };
    // Drops nothing and touches no widget: it returns the task of a refresh under this user's key,
    // which the caller has to run.
    inputs.retry = [cache, userId] { return cache->refresh(data::QueryKeys::adminUserStats(userId)); };
    return inputs;
}

AdminUserPanel::AdminUserPanel(UserStatsInputs inputs, QWidget* parent)
    : QWidget(parent), inputs_(std::move(inputs)) {
    setObjectName(QStringLiteral("admin-user-panel"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    content_ = new QWidget(this);
    contentLayout_ = new QVBoxLayout(content_);
    contentLayout_->setContentsMargins(0, 0, 0, 0);
    contentLayout_->setSpacing(0);
    layout->addWidget(content_);
    // This callback can run again, so the tabs are made on the first run only, while the content
    // is drawn each time.
    l10n::StringsScope::bind(this, [this, layout](const l10n::Strings& s) {
        // One tab today; the switcher stays so that the body reads like the other detail sheets.
        if (!tabs_) {
            tabs_ = new ui::Segmented<int>(
                {{0, s.superadminTabInfo()}}, 0, [](const int&) {}, {}, this);
            tabs_->setObjectName(QStringLiteral("admin-tabs"));
            // The content is in the layout already, so the tabs go in at 0 and the gap at 1, which
            // gives tabs, gap, content.
            layout->insertWidget(0, tabs_);
            layout->insertSpacing(1, kTabGap);
        }
        rebuild();
    });
    // Comes last because a delivered state leads to rebuild(), which needs the content layout made
    // above. Without a watch callback no state arrives, and the panel keeps its loading look.
    if (inputs_.watch) {
        watch_ = inputs_.watch(this, [this](const UserStatsInputs::StatsState& state) { showState(state); });
    }
}

AdminUserPanel::~AdminUserPanel() = default;

// Null while the panel shows loading or an error. Rows from an earlier drawing are never returned,
// since rebuild() detaches them at once.
QWidget* AdminUserPanel::rows() const {
    return content_->findChild<QWidget*>(QStringLiteral("admin-info-rows"));
}

void AdminUserPanel::showState(const UserStatsInputs::StatsState& state) {
    // Kept so that a later run of the strings callback can draw the same data again without a new
    // fetch.
    state_ = state;
    rebuild();
}

void AdminUserPanel::rebuild() {
    // Without strings nothing can be drawn. The state is already stored, so the strings callback
    // can draw it later.
    if (!l10n::StringsScope::find(this)) {
        return;
    }
    const l10n::Strings s = l10n::StringsScope::of(this);
    while (QLayoutItem* item = contentLayout_->takeAt(0)) {
        if (QWidget* widget = item->widget()) {
            widget->hide();
            widget->setParent(nullptr);
            // Deletion waits for the event loop, because a tap on the retry button inside this
            // content may still be running when a new state replaces it.
            widget->deleteLater();
        }
        delete item;
    }
    // Data is tested before the error, so a refresh that fails after an earlier success leaves the
    // known rows in view.
    if (state_ && state_->hasData) {
        auto* rows = new QWidget(content_);
        rows->setObjectName(QStringLiteral("admin-info-rows"));
        auto* list = new QVBoxLayout(rows);
        list->setContentsMargins(0, 0, 0, 0);
        list->setSpacing(0);
        const QList<InfoRow> info = adminInfoRows(*state_->data, s, s.translator().code());
        for (qsizetype i = 0; i < info.size(); ++i) {
            // True for all but the last row: of three rows, 0 and 1 get a hairline and 2 doesn't.
            list->addWidget(new InfoRowView(info[i], i + 1 < info.size(), rows));
        }
        contentLayout_->addWidget(rows);
        return;
    }
    if (state_ && state_->status == data::QueryStatus::error) {
        auto* error = new ui::ErrorState(s.errorsGeneric(), s.commonRetry(), [this] {
            if (inputs_.retry) {
                core::spawn(inputs_.retry(), QStringLiteral("user statistics retry"));
            }
        });
        error->setObjectName(QStringLiteral("admin-info-error"));
        contentLayout_->addWidget(error);
        return;
    }
    // Reached with no state yet, or with one that has neither data nor an error.
    auto* skeleton = new QWidget(content_);
    skeleton->setObjectName(QStringLiteral("admin-info-loading"));
    auto* bars = new QVBoxLayout(skeleton);
    bars->setContentsMargins(0, 0, 0, 0);
    bars->setSpacing(0);
    for (int i = 0; i < 3; ++i) {
        // Space above and below each bar: 10 + 16 + 10 makes 36 px a line, with 20 px between two
        // bars.
        bars->addSpacing(kUserPanelSkeletonGap);
        bars->addWidget(
            new ui::Skeleton(std::nullopt, kUserPanelSkeletonBar, kUserPanelSkeletonRadius, skeleton));
        bars->addSpacing(kUserPanelSkeletonGap);
    }
    contentLayout_->addWidget(skeleton);
}

namespace {

// Made outside the coroutine: lambdas with captures built inside one are miscompiled by g++ 12.
ui::AdaptiveSheet* openUserSheet(QWidget* context, UserStatsInputs inputs, const QString& displayName) {
    ui::SheetOptions options;
    // A user without a display name gets the general title, so the sheet is never opened with a
    // blank one.
    options.title =
        displayName.isEmpty() ? l10n::StringsScope::of(context).superadminUserInfoTitle() : displayName;
    options.size = ui::SheetSize::detents;
    ui::AdaptiveSheet* sheet = ui::openAdaptiveSheet(
        context,
        [inputs = std::move(inputs)](QWidget* parent) -> QWidget* {
            // The captured inputs are copied, not moved, so each run of the builder gives its
            // panel a full set.
            return new AdminUserPanel(inputs, parent);
        },
        std::move(options));
    sheet->setObjectName(QStringLiteral("admin-user-sheet"));
    return sheet;
}

}  // namespace

// Inputs and name come by value, so the coroutine has its own. The context is used only to open
// the sheet, before the wait begins.
QCoro::Task<> showAdminUserSheet(QWidget* context, UserStatsInputs inputs, QString displayName) {
    // Held in a local variable, so the wait rests on the result object and not on the sheet
    // pointer.
    const ui::OverlayResult result = openUserSheet(context, std::move(inputs), displayName)->result();
    co_await result;
}

}  // namespace tobrix::superadmin
