// Pictures of the address field in its states, for people to look at.
#include <gtest/gtest.h>

#include <QFile>
#include <QVBoxLayout>

#include "core/src/util/async.h"
#include "features/expense/src/state/text_controller.h"
#include "features/expense/src/ui/address_field.h"
#include "testing/virtual_time.h"
#include "ui/src/widgets/small_components.h"
#include "ui/testing/screenshot.h"

using namespace tobrix;
namespace shots = tobrix::ui::shots;
using platform::AddressSuggestion;

namespace {

// Suspends for good, since nothing wakes the wakeup. It is static so that it outlives the
// coroutines left waiting on it.
QCoro::Task<> never() {
    static core::Wakeup wakeup;
    co_await wakeup.wait();
}

template <typename T>
QCoro::Task<T> neverWith() {
    co_await never();
    // Not reached; it gives the coroutine its result type.
    co_return T();
}

// A geocoder that answers at once with fixed hits, or never.
class PictureLookup final : public platform::AddressLookup {
  public:
    explicit PictureLookup(std::optional<QList<AddressSuggestion>> hits) : hits_(std::move(hits)) {}
    QCoro::Task<QList<AddressSuggestion>> search(QString, QString) override {
        // An empty optional means no answer at all, which differs from an empty list: that would
        // answer at once with no hits.
        return hits_ ? core::ready(*hits_) : neverWith<QList<AddressSuggestion>>();
    }
    QCoro::Task<std::optional<QString>> reverse(double, double, QString) override {
        return core::ready(std::optional<QString>());
    }

  private:
    std::optional<QList<AddressSuggestion>> hits_;
};

// Answers at once with no position, which leads to the location error, or never, which keeps the
// field locating.
class PictureLocator final : public platform::DeviceLocator {
  public:
    explicit PictureLocator(bool answers) : answers_(answers) {}
    QCoro::Task<std::optional<platform::Position>> current() override {
        return answers_ ? core::ready(std::optional<platform::Position>())
                        : neverWith<std::optional<platform::Position>>();
    }

  private:
    bool answers_;
};

struct Scene {
    std::optional<QList<AddressSuggestion>> hits;  // none: the search never answers
    bool locatorAnswers = true;
    QString typed;
    bool locate = false;
};

// The field as the edit sheet shows it: at the top of a padded column.
QWidget* page(const Scene& scene) {
    // Static because the field keeps using the clock after this function has returned the widget.
    static test::VirtualTime time;
    auto* root = new QWidget;
    auto* column = new QVBoxLayout(root);
    column->setContentsMargins(20, 24, 20, 24);
    auto* text = new expense::TextController(QString(), root);
    auto* lookup = new PictureLookup(scene.hits);
    auto* locator = new PictureLocator(scene.locatorAnswers);
    auto* field = new expense::AddressField(
        *text, QString(), {.lookup = lookup, .locator = locator, .timers = &time}, nullptr, root);
    // The lookup and locator have no parent. QObject emits destroyed after the field's own
    // destructor has run, so they are freed once the field no longer uses them.
    QObject::connect(field, &QObject::destroyed, [lookup, locator] {
        delete lookup;
        delete locator;
    });
    column->addWidget(field);
    column->addStretch(1);
    if (!scene.typed.isEmpty()) {
        text->setText(scene.typed);
        // Setting the text alone is not a user edit and starts no search, so the edit is reported
        // separately. Moving the clock by the debounce time then starts the search without a real
        // wait.
        field->controller().textEdited(scene.typed);
        time.advance(expense::AddressFieldController::kDebounceMs);
    }
    if (scene.locate) {
        field->controller().locate();
    }
    return root;
}

// The second address is far longer than its neighbours, so the picture also shows how a row copes
// with a long text.
const QList<AddressSuggestion> kHits = {
    {"1", "Erbil, Arbīl, Iraq"},
    {"2",
     "Erbil International Airport, 100 Meter Road, Ankawa, Erbil, Arbīl Governorate, Kurdistan Region, Iraq, "
     "44001"},
    {"3", "Erbaa, Tokat, Turkey"},
};

// Checks that the picture was written, not how it looks.
void expectPicture(const QString& sheet) {
    EXPECT_TRUE(QFile::exists(sheet)) << sheet.toStdString();
}

TEST(AddressFieldShots, States) {
    expectPicture(shots::renderMatrix("expense", "address-hits",
                                      [] { return page({.hits = kHits, .typed = QStringLiteral("Erb")}); }));
    // No hits means the lookup never answers, so the picture catches the field while it is still
    // searching.
    expectPicture(shots::renderMatrix("expense", "address-searching", [] {
        return page({.hits = std::nullopt, .typed = QStringLiteral("Erb")});
    }));
    expectPicture(shots::renderMatrix("expense", "address-location-error", [] {
        return page({.hits = kHits, .typed = QString(), .locate = true});
    }));
    expectPicture(shots::renderMatrix("expense", "address-locating", [] {
        return page({.hits = kHits, .locatorAnswers = false, .typed = QString(), .locate = true});
    }));
}

}  // namespace
