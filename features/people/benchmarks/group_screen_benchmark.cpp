// The group page with a long activity: one wheel notch with 15, 150 and 1,500 rows loaded, and
// each press of "more" from 15 to 1,500 rows. Drives the real GroupDetailScreen over the real
// stand-in server on loopback and a real query cache, in a shown window: a notch is the wheel event
// and the paint it causes, a step the click on "more" and the paint after it.
//
// For comparison, the rows as the page used to build them (one list-row widget each, in a card
// that draws itself off screen) in the same scroll area: a notch, and a step that builds them all.
//
// usage: tobrix_group_screen_benchmark [rows]   (default 1500)

#include <QAbstractScrollArea>
#include <QApplication>
#include <QElapsedTimer>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <algorithm>
#include <cstdio>
#include <vector>

#include "api/src/api_client.h"
#include "api/src/dto/requests_records.h"
#include "api/src/tobrix_api.h"
#include "core/src/util/clock.h"
#include "core/src/util/uuid.h"
#include "data/src/providers.h"
#include "data/tests/local_stores.h"
#include "data/tests/server_account.h"
#include "features/offline/public/offline.h"
#include "features/people/benchmarks/group_page_fixture.h"
#include "features/people/public/group_screen.h"
#include "features/people/public/people_writes.h"
#include "features/people/src/state/group_state.h"
#include "l10n/src/catalog/bundled_catalogs.h"
#include "l10n/src/catalog/strings_scope.h"
#include "l10n/src/catalog/translator.h"
#include "platform/providers/provider.h"
#include "testing/run_task.h"
#include "testing/server_process.h"
#include "ui/src/theme/theme_root.h"
#include "ui/src/widgets/cards.h"
#include "ui/src/widgets/category_icon.h"
#include "ui/src/widgets/money.h"
#include "ui/src/widgets/row_list.h"
#include "ui/src/widgets/small_components.h"

namespace {

using namespace tobrix;
using namespace tobrix::people;

// Twenty samples per measurement, so figures() reads its median at index 10 of the sorted times.
constexpr int kNotches = 20;

// Both values are in milliseconds. They stay zero when there was nothing to measure.
struct Figures {
    double median = 0;
    double worst = 0;
};

// Takes its own copy of the samples, so sorting leaves the caller's order alone. The median is the
// element at size / 2: the middle one of 3 samples, the upper of the two middle ones of 20.
Figures figures(std::vector<double> ms) {
    // The step list is empty when "more" was never pressed, and back() on an empty vector is
    // undefined.
    if (ms.empty()) {
        return {};
    }
    std::sort(ms.begin(), ms.end());
    return {ms[ms.size() / 2], ms.back()};
}

// Paints what the last events left to paint, as the event loop does before the next frame.
void paintPending() {
    // Handling events can post new ones, such as layout requests and updates, so posted events are
    // flushed and the queue is run once more.
    QApplication::processEvents();
    QApplication::sendPostedEvents();
    QApplication::processEvents();
}

// One notch of the wheel over `target` (down, or up at the end), until painted; in ms.
double notch(QWidget* target, QScrollBar* bar, int& direction) {
    // A notch against an end would move nothing and time no repaint, so the direction turns there.
    // It belongs to the caller and carries over to the next notch. When minimum equals maximum the
    // bar cannot move either way.
    if ((direction > 0 && bar->value() >= bar->maximum()) ||
        (direction < 0 && bar->value() <= bar->minimum())) {
        direction = -direction;
    }
    // The point is the centre of the target but at most 300 down, so a target far taller than the
    // window is still hit near its top: a height of 800 gives 300, a height of 400 gives 200.
    const QPointF at(target->width() / 2.0, std::min(target->height() / 2.0, 300.0));
    const int before = bar->value();
    QElapsedTimer timer;
    timer.start();
    // As the application delivers a wheel turn of the mouse: to the widget under the pointer, then
    // up through its parents until one takes it.
    QPointF local = at;
    for (QWidget* w = target; w != nullptr; w = w->parentWidget()) {
        // Only the local point changes from level to level; the global one stays where the pointer
        // is. 120 is one standard wheel step, and a negative y scrolls down, so direction 1 sends
        // -120.
        QWheelEvent wheel(local, target->mapToGlobal(at), QPoint(), QPoint(0, -120 * direction), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        // A handler that does not want the event calls ignore(), so it has to start out accepted
        // for the check after sending to mean anything.
        wheel.setAccepted(true);
        if (QApplication::sendEvent(w, &wheel) && wheel.isAccepted()) {
            break;
        }
        // The walk ends at the window, as a wheel turn does not pass from one window to the one
        // that owns it.
        if (w->isWindow()) {
            break;
        }
        // Moves the point into the parent's coordinates: (640, 300) in a child placed at (0, 40)
        // becomes (640, 340) in its parent.
        local += w->pos();
    }
    // Still inside the timed span, because the scroll itself only marks areas dirty and the paint
    // is the larger part of what is measured.
    paintPending();
    if (qEnvironmentVariableIsSet("GROUP_BENCH_DEBUG")) {
        std::printf("    bar %d -> %d of %d\n", before, bar->value(), bar->maximum());
    }
    return static_cast<double>(timer.nsecsElapsed()) / 1e6;
}

// Starts downwards and keeps one direction variable over all notches, so on a short page the run
// goes down to the end and back up instead of stalling there.
Figures notches(QWidget* target, QScrollBar* bar) {
    std::vector<double> ms;
    int direction = 1;
    for (int i = 0; i < kNotches; ++i) {
        ms.push_back(notch(target, bar, direction));
    }
    return figures(ms);
}

// Finds the area by what it contains, since a screen may hold several scroll areas and the first
// one need not be the page. Gives null when no area's content is an ancestor of `inside`.
QScrollArea* pageScroll(QWidget* screen, QWidget* inside) {
    for (auto* area : screen->findChildren<QScrollArea*>()) {
        if (area->widget() && area->widget()->isAncestorOf(inside)) {
            return area;
        }
    }
    return nullptr;
}

// The rows as the page used to build them: a list-row widget each in a design-system card.
QWidget* oldRows(const QList<ActivityRowState>& rows, QWidget* parent) {
    auto* box = new QWidget();
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    for (const ActivityRowState& row : rows) {
        ui::ListRow::Options options;
        options.title = row.title;
        options.subtitle = row.subtitle;
        ui::Money::Options money;
        money.fit = true;
        money.colorRole = &ui::TokenColors::text;
        options.leading = new ui::CategoryIcon(row.category, 38);
        auto* amount = new ui::Money(row.amountCents, row.currency, money);
        amount->setMaximumWidth(132);
        options.trailing = amount;
        options.divider = row.divider;
        options.semanticsLabel = row.spoken;
        // The handlers do nothing, as no row is clicked here; only building, scrolling and
        // painting are measured.
        options.onTap = [] {};
        options.onMore = [] {};
        options.moreLabel = QStringLiteral("More");
        column->addWidget(new ui::ListRow(options, box));
    }
    return new ui::AppCard(box, {.padding = QMargins(0, 12, 0, 12)}, parent);
}

// The notch times of one row count, and the milliseconds it took to build and first paint that
// many row widgets.
struct OldFigures {
    Figures notch;
    double build = 0;
};

// Sets up its own scroll area over the whole of `root`, fills it, scrolls it and removes it again,
// so calls do not affect each other. The area is not in the root's layout, which is why its
// geometry is set by hand.
OldFigures oldPage(QWidget* root, const QList<ActivityRowState>& rows) {
    auto* area = new QScrollArea(root);
    area->setWidgetResizable(true);
    area->setGeometry(root->rect());
    auto* content = new QWidget();
    auto* column = new QVBoxLayout(content);
    area->setWidget(content);
    area->show();
    // The empty area is shown and painted before the timer starts, so the build time covers just
    // the rows and their first paint.
    paintPending();
    QElapsedTimer timer;
    timer.start();
    column->addWidget(oldRows(rows, content));
    paintPending();
    OldFigures out;
    out.build = static_cast<double>(timer.nsecsElapsed()) / 1e6;
    std::vector<double> ms;
    int direction = 1;
    // 1,500 rows get 3 notches, so the median is the second of three times; 15 and 150 rows get
    // the full 20.
    for (int i = 0; i < (rows.size() > 500 ? 3 : kNotches); ++i) {
        ms.push_back(notch(area->viewport(), area->verticalScrollBar(), direction));
    }
    out.notch = figures(ms);
    // Deleting the area takes its content and all row widgets with it, and the paint after it
    // clears the window for the next call.
    delete area;
    paintPending();
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    // At least 30 expenses, so that there is more than the first 15 rows to load. An argument that
    // is not a number reads as 0 and so also gives 30.
    const int total = argc > 1 ? std::max(30, QString::fromLocal8Bit(argv[1]).toInt()) : 1500;

    bench::GroupPageFixture fx;
    data::testsupport::ServerAccount* ana = fx.ana.get();
    GroupServices& services = fx.services;

    // A group of Ana and Cy with `total` expenses.
    const QString groupId = data::newClientId();
    // The setup order matters: the group has to exist before Cy can be added, and Cy's reference
    // has to be known before an expense can name him in a split. The id is made here, so no answer
    // needs to be read to address the group.
    test::runTask(ana->client->request(
        QStringLiteral("POST"), QStringLiteral("/groups"),
        {.body = api::GroupCreate(
                     {.id = groupId, .name = QStringLiteral("Flat"), .type = "flatshare", .currency = "EUR"})
                     .toJson()}));
    test::runTask(services.writes->addByName(groupId, QStringLiteral("Cy")));
    QString cy;
    const api::GroupDetail detail = test::runTask(ana->api->groupDetail(groupId));
    for (const api::GroupMember& member : detail.members()) {
        if (member.name() == QStringLiteral("Cy")) {
            cy = member.ref();
        }
    }
    // Taken in turn by i % 4, so that rows of different length, category and writing direction are
    // mixed throughout the list.
    const QString titles[] = {QStringLiteral("Groceries"), QStringLiteral("Dinner at the harbour"),
                              QString::fromUtf8("مطعم الشام"), QStringLiteral("Taxi to the airport")};
    const QString categories[] = {QStringLiteral("food"), QStringLiteral("restaurants"),
                                  QStringLiteral("general"), QStringLiteral("transport")};
    for (int i = 0; i < total; ++i) {
        QList<api::SplitInput> splits;
        // An exact split has to add up to the expense: for i = 5 Ana's 0 and Cy's 1005 make the
        // 1005 of the amount.
        splits.append(api::SplitInput({.userId = ana->id, .inviteEmail = std::nullopt, .amountCents = 0}));
        splits.append(api::SplitInput({.userId = cy, .inviteEmail = std::nullopt, .amountCents = 1000 + i}));
        const api::ExpenseCreate body({.id = data::newClientId(),
                                       .groupId = groupId,
                                       .friendId = std::nullopt,
                                       .description = titles[i % 4],
                                       .amountCents = 1000 + i,
                                       .currency = QStringLiteral("EUR"),
                                       .category = categories[i % 4],
                                       .paidById = ana->id,
                                       .splitMode = QStringLiteral("exact"),
                                       .note = std::nullopt,
                                       .occurredAt = QStringLiteral("2026-03-01T10:00:00.000Z"),
                                       .splits = splits});
        test::runTask(ana->client->request(QStringLiteral("POST"), QStringLiteral("/expenses"),
                                           {.body = body.toJson()}));
    }

    QVBoxLayout* layout = fx.showWindow();
    QWidget& root = fx.root;
    auto* screen = new GroupDetailScreen(groupId, false, services, &root);
    layout->addWidget(screen);
    // The list is looked up only once the state is content, as before that there need not be one
    // in the screen.
    if (!test::waitUntil([&] { return screen->state().mode == GroupScreenMode::content; })) {
        std::fprintf(stderr, "the group did not load\n");
        return 1;
    }
    paintPending();
    auto* list = screen->findChild<ui::RowListView*>(QStringLiteral("group-activity-list"));
    QScrollArea* area = list ? pageScroll(screen, list) : nullptr;
    if (!area) {
        std::fprintf(stderr, "no activity list in a scroll area\n");
        return 1;
    }
    std::printf("group page, %d expenses, 1280x800, wheel notch (median / worst of %d) and \"more\" steps\n",
                total, kNotches);

    std::vector<double> steps;
    // Presses "more" once and adds one time to `steps`. Returns false when the row is gone or
    // hidden, which is what ends the loops that call it.
    const auto pressMore = [&]() -> bool {
        // Looked up again at each press, so no pointer is kept over a step in which the page may
        // replace the row.
        auto* more = screen->findChild<ui::LoadMoreRow*>(QStringLiteral("group-load-more"));
        if (!more || !more->isVisible()) {
            return false;
        }
        // The page scrolled to the end, where the row is.
        area->verticalScrollBar()->setValue(area->verticalScrollBar()->maximum());
        // The jump to the end and its paint are finished here, before the timer starts, and do not
        // count towards the step.
        paintPending();
        const int before = list->rowModel()->rowCount();
        QElapsedTimer timer;
        timer.start();
        QTest::mouseClick(more->link(), Qt::LeftButton);
        // The rows arrive through the event loop, so the step runs it until the model's row count
        // changes; that wait is part of the measured time.
        while (list->rowModel()->rowCount() == before) {
            QApplication::processEvents();
        }
        paintPending();
        steps.push_back(static_cast<double>(timer.nsecsElapsed()) / 1e6);
        return true;
    };
    // Sizes above the total are left out: with 200 expenses only 15 and 150 are measured.
    for (const int loaded : {15, 150, 1500}) {
        if (loaded > total) {
            break;
        }
        // The condition does the work: it presses until enough rows are loaded or nothing more can
        // be loaded. These presses also supply the step times printed at the end.
        while (list->rowModel()->rowCount() < loaded && pressMore()) {
        }
        // Puts the top of the list at the top of the view. The presses left the page at its end,
        // and the notches should start with rows under the pointer.
        area->verticalScrollBar()->setValue(list->mapTo(area->widget(), QPoint(0, 0)).y());
        paintPending();
        const Figures f = notches(list->viewport(), area->verticalScrollBar());
        std::printf("  notch, %4d rows loaded: %7.2f ms median, %7.2f ms worst   (goal <= 16 ms)\n",
                    list->rowModel()->rowCount(), f.median, f.worst);
    }
    // Loads whatever is left above the last measured size, for example rows 151 to 200 of 200, so
    // the step figures cover the whole list.
    while (pressMore()) {
    }
    const Figures more = figures(steps);
    std::printf("  \"more\", %zu steps to %d rows: %7.2f ms median, %7.2f ms worst   (goal <= 50 ms each)\n",
                steps.size(), list->rowModel()->rowCount(), more.median, more.worst);

    // The anchor: the same rows as one widget each.
    const QList<ActivityRowState> rows = screen->state().rows;
    delete screen;
    paintPending();
    std::printf("anchor: the rows as one list-row widget each, in a card, in the same window\n");
    for (const int loaded : {15, 150, 1500}) {
        if (loaded > rows.size()) {
            break;
        }
        const OldFigures old = oldPage(&root, rows.mid(0, loaded));
        std::printf(
            "  notch, %4d rows: %8.2f ms median, %8.2f ms worst; building them all (one old \"more\" step): "
            "%8.2f ms\n",
            loaded, old.notch.median, old.notch.worst, old.build);
    }
    return 0;
}
