/*
 * Measures the archived people view in three stages: the content model alone, the model with its
 * two list cards up to the first paint, and the same rows as separate widgets. All three share one
 * set of generated inputs and English strings, made before the timed loop. The two painting
 * benchmarks build a new window in each round, add one card per section, render a frame into an
 * image and delete the window, so that every paint is a first one. An application object has to
 * exist before they run.
 */
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

#include "features/people/public/balance_widgets.h"
#include "features/people/src/ui/people_content.h"
#include "features/people/src/ui/people_rows.h"
#include "l10n/src/catalog/bundled_catalogs.h"
#include "l10n/src/catalog/strings_scope.h"
#include "l10n/src/catalog/translator.h"
#include "l10n/src/generated/strings.h"
#include "ui/src/theme/theme_root.h"
#include "ui/src/widgets/cards.h"
#include "ui/src/widgets/small_components.h"

// The people screen's archived view with 2,000 friends and 500 groups: the content model, then the
// two cards laid out and the first frame painted, within 50 ms. For comparison, the same rows as
// one widget each.

namespace {

using namespace tobrix;
using namespace tobrix::people;

// The catalogs are loaded once, on the first call, and shared from then on. Each benchmark makes
// that call before its loop, so loading never falls into the timed part.
std::shared_ptr<const l10n::Translator> benchEnglish() {
    static const auto translator = std::make_shared<const l10n::Translator>(
        l10n::BundledCatalogs::load().value(QStringLiteral("en")), std::nullopt, false, QStringLiteral("en"));
    return translator;
}

// Rows are written as JSON and read by the same records the app uses. Every fifth friend is a
// placeholder and every third has no balances, so friend 15 is both, while friend 1 has two open
// currencies.
PeopleContentInputs archivedLists() {
    PeopleContentInputs in;
    const QString names[] = {QStringLiteral("Sara Haddad"), QStringLiteral("Karim"),
                             QString::fromUtf8("ليلى"), QStringLiteral("Omar Aziz")};
    for (int i = 0; i < 2000; ++i) {
        core::Json row = core::Json::object();
        row["id"] = QStringLiteral("f%1").arg(i).toStdString();
        row["name"] = (names[i % 4] + QString::number(i)).toStdString();
        row["archived"] = true;
        row["isPlaceholder"] = i % 5 == 0;
        row["balances"] =
            i % 3 == 0
                ? core::Json::array()
                : core::Json::parse(R"([{"currency":"EUR","net":-1250},{"currency":"IQD","net":50000}])");
        in.friends.append(api::FriendCurrencyBalance::fromJson(row));
    }
    for (int i = 0; i < 500; ++i) {
        core::Json row = core::Json::object();
        row["id"] = QStringLiteral("g%1").arg(i).toStdString();
        row["name"] = QStringLiteral("Trip %1").arg(i).toStdString();
        row["type"] = "trip";
        row["currency"] = "EUR";
        row["memberCount"] = 4;
        row["archived"] = true;
        row["balances"] = core::Json::parse(R"([{"currency":"EUR","net":2500}])");
        in.groups.append(api::GroupSummary::fromJson(row));
    }
    // The view has to match the archived flag set on all rows above.
    in.view = PeopleView::archived;
    in.width = 1100;
    return in;
}

// Returns a window that the caller has to delete, and sets `column` to the widget inside its
// scroll area that takes the cards. Deleting the window also deletes the column and everything in
// it.
QWidget* window(QWidget*& column) {
    auto* root = new QWidget();
    // Lets show() go through the usual showing and layout steps without a window appearing on the
    // screen.
    root->setAttribute(Qt::WA_DontShowOnScreen);
    root->resize(1280, 800);
    ui::installTheme(root, ui::resolveTheme(ui::ThemePreference::light, false, false, false));
    new l10n::StringsScope(benchEnglish(), root);
    auto* layout = new QVBoxLayout(root);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(root);
    scroll->setWidgetResizable(true);
    column = new QWidget();
    // Installs itself on the column, which is how the callers can reach it through
    // column->layout().
    new QVBoxLayout(column);
    scroll->setWidget(column);
    layout->addWidget(scroll);
    return root;
}

// Showing comes before rendering, so that the children are visible and laid out. The image is
// static and reused, so it is allocated only on the first call.
void paintOnce(QWidget* root) {
    static QImage frame(1280, 800, QImage::Format_ARGB32_Premultiplied);
    root->show();
    QPainter painter(&frame);
    root->render(&painter);
    benchmark::DoNotOptimize(frame.constBits());
}

// Inputs and strings are ready before the loop, so this is the share of the model in the other two
// benchmarks.
void BM_ArchivedContentModel(benchmark::State& state) {
    const PeopleContentInputs in = archivedLists();
    const l10n::Strings s(benchEnglish());
    for (auto _ : state) {
        benchmark::DoNotOptimize(peopleContent(in, s));
    }
}
BENCHMARK(BM_ArchivedContentModel)->Unit(benchmark::kMillisecond);

void BM_ArchivedModelAndFirstPaint(benchmark::State& state) {
    const PeopleContentInputs in = archivedLists();
    const l10n::Strings s(benchEnglish());
    for (auto _ : state) {
        QWidget* column = nullptr;
        QWidget* root = window(column);
        const PeopleContentState content = peopleContent(in, s);
        for (const PeopleSection* section : {&content.friends, &content.groups}) {
            // One list view holds all rows of a section, so this round makes two of them for 2,500
            // rows.
            auto* list = new PeopleListView();
            list->setRows(section->rows);
            column->layout()->addWidget(new PeopleListCard(list, column));
        }
        paintOnce(root);
        // Each round clears its window before the next; the deletion is inside the timed loop,
        // here and in the widget variant alike.
        delete root;
    }
}
BENCHMARK(BM_ArchivedModelAndFirstPaint)->Unit(benchmark::kMillisecond);

// The same rows as one list-row widget each, as the cards were first drawn.
void BM_ArchivedRowWidgetsAndFirstPaint(benchmark::State& state) {
    const PeopleContentInputs in = archivedLists();
    const l10n::Strings s(benchEnglish());
    for (auto _ : state) {
        QWidget* column = nullptr;
        QWidget* root = window(column);
        const PeopleContentState content = peopleContent(in, s);
        for (const PeopleSection* section : {&content.friends, &content.groups}) {
            auto* rows = new QWidget();
            auto* rowColumn = new QVBoxLayout(rows);
            // For 2,500 rows this makes at least 7,500 widgets: a list row, an avatar and the
            // balance pills for each.
            for (const PeopleRow& row : section->rows) {
                ui::ListRow::Options options;
                options.title = row.title;
                options.subtitle = row.subtitle;
                options.leading = new ui::Avatar(row.title, 40);
                options.trailing = new BalancePills(row.pills, s.friendsSettled(), row.fallbackCurrency);
                options.muted = true;
                options.strikethrough = true;
                rowColumn->addWidget(new ui::ListRow(options, rows));
            }
            column->layout()->addWidget(new ui::AppCard(rows, {}, column));
        }
        paintOnce(root);
        delete root;
    }
}
// The number of rounds is fixed at 3; otherwise the library picks it by running time.
BENCHMARK(BM_ArchivedRowWidgetsAndFirstPaint)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

// Written out because widgets need a QApplication before the first of them is made, which the
// library's ready-made main does not create.
int main(int argc, char** argv) {
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
