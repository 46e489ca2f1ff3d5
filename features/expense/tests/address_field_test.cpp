// The address field: its rules on a virtual clock with the real geocoder of the stand-in server
// behind them, and the widget driven as a person would.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QLineEdit>
#include <QNmeaPositionInfoSource>
#include <QTest>
#include <memory>

#include "features/expense/src/state/text_controller.h"
#include "features/expense/src/ui/address_field.h"
#include "l10n/src/catalog/bundled_catalogs.h"
#include "l10n/src/catalog/strings_scope.h"
#include "l10n/src/catalog/translator.h"
#include "platform/location/device_locator.h"
#include "platform/location/nominatim_lookup.h"
#include "platform/providers/watched.h"
#include "testing/run_task.h"
#include "testing/server_process.h"
#include "testing/virtual_time.h"
#include "ui/src/forms/text_field.h"
#include "ui/src/input/clickable.h"
#include "ui/src/widgets/small_components.h"
#include "ui/src/widgets/text_label.h"

using namespace tobrix;
using expense::AddressFieldController;
using expense::AddressFieldState;
using expense::TextController;
using platform::AddressSuggestion;

namespace {

// The real lookup, each request to a stand-in server of its own. The server spaces a client's
// requests by when they arrive and the lookup by when it starts them, so on a busy machine two
// requests started a second apart can arrive closer and be refused; a fresh server admits its
// first request whatever the machine does. The spacing itself is proven on a virtual clock.
class FreshServerLookup final : public platform::AddressLookup {
  public:
    // Each call starts a server of its own, so two searches in one test never meet the same
    // request limit.
    QCoro::Task<QList<AddressSuggestion>> search(QString query, QString language) override {
        return freshGeocoder().search(std::move(query), std::move(language));
    }
    QCoro::Task<std::optional<QString>> reverse(double lat, double lon, QString language) override {
        return freshGeocoder().reverse(lat, lon, std::move(language));
    }

  private:
    // Servers and lookups stay until the suite ends: a request the field dropped may still run.
    platform::NominatimLookup& freshGeocoder() {
        servers_.push_back(std::make_unique<test::ServerProcess>());
        servers_.back()->start();
        const QString origin = servers_.back()->origin();
        lookups_.push_back(std::make_unique<platform::NominatimLookup>(platform::NominatimLookup::Options{
            .origin = platform::geocoderOrigin(origin), .webOrigin = origin}));
        return *lookups_.back();
    }
    // Held by pointer because the vectors grow while earlier requests may still run: the objects
    // stay where they are even when the vector moves its elements.
    std::vector<std::unique_ptr<test::ServerProcess>> servers_;
    std::vector<std::unique_ptr<platform::NominatimLookup>> lookups_;  // after servers: gone first
};

// The real lookup, counting what the field asks of it.
class CountingLookup final : public platform::AddressLookup {
  public:
    explicit CountingLookup(platform::AddressLookup& inner) : inner_(inner) {}
    QCoro::Task<QList<AddressSuggestion>> search(QString query, QString language) override {
        // Noted before the request is passed on, so a query counts as soon as it is asked for,
        // even if its answer is dropped or never comes.
        queries.append(query);
        languages.append(language);
        return inner_.search(std::move(query), std::move(language));
    }
    QCoro::Task<std::optional<QString>> reverse(double lat, double lon, QString language) override {
        ++reverses;
        return inner_.reverse(lat, lon, std::move(language));
    }

    QStringList queries;
    QStringList languages;
    int reverses = 0;

  private:
    platform::AddressLookup& inner_;
};

// NMEA sentences of a receiver standing still at a position (degrees, north and east positive).
QByteArray nmeaAt(double lat, double lon) {
    // Writes degrees and decimal minutes run together, as NMEA does, with the sign turned into a
    // letter. Latitude 36.2 gives 36 and 0.2 * 60 = 12 minutes, so "3612.0000,N"; longitude 44.05
    // pads to three digits, "04403.0000,E"; latitude -30 becomes "3000.0000,S".
    const auto field = [](double degrees, int width, char positive, char negative) {
        const double a = std::abs(degrees);
        const int whole = static_cast<int>(a);
        const QString minutes =
            QString::number((a - whole) * 60.0, 'f', 4).rightJustified(7, QLatin1Char('0'));
        return QString::number(whole).rightJustified(width, QLatin1Char('0')) + minutes + QLatin1Char(',') +
               QLatin1Char(degrees < 0 ? negative : positive);
    };
    // The checksum is the XOR of the characters between "$" and "*", written as two upper-case hex
    // digits. A sum of 10 must come out as "0A", hence the padding.
    const auto sentence = [](const QString& body) {
        quint8 sum = 0;
        for (const QChar c : body) {
            sum ^= static_cast<quint8>(c.unicode());
        }
        return ("$" + body + "*" + QString::number(sum, 16).toUpper().rightJustified(2, QLatin1Char('0')) +
                "\r\n")
            .toLatin1();
    };
    const QString where = field(lat, 2, 'N', 'S') + QLatin1Char(',') + field(lon, 3, 'E', 'W');
    // A fix and two position sentences for the same place, the last one a second later.
    return sentence("GPGGA,120000.000," + where + ",1,08,0.9,40.0,M,0.0,M,,") +
           sentence("GPRMC,120000.000,A," + where + ",0.0,0.0,161226,,,A") +
           sentence("GPRMC,120001.000,A," + where + ",0.0,0.0,161226,,,A");
}

// Returns a factory that owns the sentences, so each source it makes replays them from the start.
// The buffer is a child of the source and goes with it.
platform::SystemDeviceLocator::SourceFactory receiverAt(double lat, double lon) {
    return [sentences = nmeaAt(lat, lon)]() -> QGeoPositionInfoSource* {
        auto* source = new QNmeaPositionInfoSource(QNmeaPositionInfoSource::SimulationMode);
        auto* device = new QBuffer(source);
        // Has to come before open(): QBuffer ignores setData() while it is open.
        device->setData(sentences);
        device->open(QIODevice::ReadOnly);
        source->setDevice(device);
        return source;
    };
}

std::shared_ptr<const l10n::Translator> english() {
    // Static, so the catalogs are loaded once for all the widget tests, while each call makes its
    // own translator.
    static const auto catalogs = l10n::BundledCatalogs::load();
    return std::make_shared<const l10n::Translator>(catalogs.value(QStringLiteral("en")), std::nullopt, false,
                                                    QStringLiteral("en"));
}

// A factory that yields no source stands for a device without a location service.
platform::SystemDeviceLocator::SourceFactory noLocationService() {
    return [] { return nullptr; };
}

class AddressFieldTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { geocoder_ = new FreshServerLookup; }
    static void TearDownTestSuite() { delete geocoder_; }

    // Tests that say nothing about location get a device without one; this call also makes the
    // first controller.
    void SetUp() override { useLocator(noLocationService()); }

    // The controller is given a raw pointer to the locator, so a new locator always comes with a
    // new controller, and connect() then starts a fresh history for it.
    void useLocator(platform::SystemDeviceLocator::SourceFactory source) {
        locator = std::make_unique<platform::SystemDeviceLocator>(
            platform::SystemDeviceLocator::Options{.source = std::move(source)});
        controller = std::make_unique<AddressFieldController>(text, services());
        connect();
    }

    expense::AddressFieldServices services() {
        return {.lookup = &lookup,
                .locator = locator.get(),
                .languageCode = [] { return QStringLiteral("ar"); },
                .timers = &time};
    }

    // Keeps a copy of the state at each change, so tests can check what showed in between and not
    // just the end result. The controller is also the context object, so the connection ends with
    // it.
    void connect() {
        history.clear();
        QObject::connect(controller.get(), &AddressFieldController::changed, controller.get(),
                         [this] { history.append(controller->state()); });
    }

    // Keystrokes: each prefix of `typed` as an edit, `gapMs` apart on the virtual clock.
    void type(const QString& typed, qint64 gapMs = 100, const QString& before = QString()) {
        // The clock moves between keystrokes but not after the last one, so the caller decides how
        // much quiet follows. At the default gap "Berlin" takes 500 ms, yet no pause in it reaches
        // the 450 ms debounce.
        for (int i = 1; i <= typed.size(); ++i) {
            if (i > 1) {
                time.advance(gapMs);
            }
            text.setText(before + typed.left(i));
            controller->textEdited(before + typed.left(i));
        }
    }

    // Waits for every search and location request to report.
    void settle() {
        // Passes at once when nothing is running, so a test must first move the clock past the
        // debounce for its search to start. The assertion ends only this helper on a timeout; the
        // calling test carries on.
        ASSERT_TRUE(
            test::waitUntil([&] { return !controller->state().searching && !controller->state().locating; }));
    }

    QStringList names() const {
        QStringList out;
        for (const auto& s : controller->state().suggestions) {
            out.append(s.displayName);
        }
        return out;
    }

    static FreshServerLookup* geocoder_;
    // Members are destroyed in reverse order, so the controller goes before the locator, text,
    // lookup and clock that it was given. Keep it declared after them.
    test::VirtualTime time;
    CountingLookup lookup{*geocoder_};
    TextController text;
    std::unique_ptr<platform::SystemDeviceLocator> locator;
    std::unique_ptr<AddressFieldController> controller;
    QList<AddressFieldState> history;
};

FreshServerLookup* AddressFieldTest::geocoder_ = nullptr;

TEST_F(AddressFieldTest, SearchesOnlyThreeTrimmedCharactersAfterTheLastKeystroke) {
    struct Case {
        const char* what;
        QString typed;
        QString before;  // already in the field, not typed now
        QStringList expectedQueries;
    };
    // The blanks matter: "  Be  " has six characters but trims to two and must not search, while "
    // Erbil " must ask for "Erbil".
    const std::vector<Case> cases = {
        {"two letters", "Be", "", {}},
        {"two letters with blanks around them", "Be  ", "  ", {}},
        {"a third letter", "Ber", "", {"Ber"}},
        {"fast typing searches only the last text", "Berlin", "", {"Berlin"}},
        {"the query is trimmed", "Erbil ", "  ", {"Erbil"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new controller for each case, so no state or pending timer carries over from the one
        // before.
        controller = std::make_unique<AddressFieldController>(text, services());
        connect();
        lookup.queries.clear();
        type(c.typed, 100, c.before);
        // Stops one millisecond short of the debounce; the single step after the check then
        // completes it. This pins the exact moment and not just that a search comes eventually.
        time.advance(AddressFieldController::kDebounceMs - 1);
        EXPECT_TRUE(lookup.queries.isEmpty()) << "not before 450 ms of quiet";
        time.advance(1);
        EXPECT_EQ(lookup.queries, c.expectedQueries);
        EXPECT_EQ(controller->state().searching, !c.expectedQueries.isEmpty());
        settle();
        // Too short a text must not even signal a change, which is stricter than ending up with an
        // empty list.
        if (c.expectedQueries.isEmpty()) {
            EXPECT_TRUE(history.isEmpty()) << "neither hits nor attribution";
        } else {
            EXPECT_EQ(lookup.languages.last(), "ar") << "in the interface's language";
        }
    }
}

TEST_F(AddressFieldTest, ShowsOnlyTheHitsOfTheNewestRequest) {
    type("Berl");
    // Starts the first search and leaves it unanswered from the field's side, so the next typing
    // overlaps with it.
    time.advance(AddressFieldController::kDebounceMs);
    ASSERT_EQ(lookup.queries, QStringList{"Berl"});
    // The user goes on typing while the first search runs.
    type("Erbil", 100, QString());
    time.advance(AddressFieldController::kDebounceMs);
    ASSERT_EQ(lookup.queries, (QStringList{"Berl", "Erbil"}));
    settle();
    EXPECT_EQ(names(), QStringList{"Erbil, Arbīl, Iraq"});
    // Looks through each recorded state, because outdated hits could flash up and be replaced
    // before the final check.
    for (const AddressFieldState& state : history) {
        for (const auto& s : state.suggestions) {
            EXPECT_FALSE(s.displayName.startsWith("Berlin")) << "an older request's hits never show";
        }
    }
    // While the first search of an empty list ran, the field said it was searching.
    ASSERT_FALSE(history.isEmpty());
    EXPECT_TRUE(history.first().searching);
    EXPECT_TRUE(history.first().suggestions.isEmpty());

    // A shorter text clears the list at once.
    type("Er", 100, QString());
    EXPECT_TRUE(controller->state().suggestions.isEmpty());
    EXPECT_FALSE(controller->state().searching);
}

TEST_F(AddressFieldTest, APickFillsTheFieldAndStartsNoSearch) {
    type("Erbil");
    time.advance(AddressFieldController::kDebounceMs);
    settle();
    ASSERT_EQ(names(), QStringList{"Erbil, Arbīl, Iraq"});
    controller->pick(controller->state().suggestions.first());
    EXPECT_EQ(text.text(), "Erbil, Arbīl, Iraq");
    EXPECT_EQ(text.selectionBase(), text.text().size()) << "the caret at the end";
    EXPECT_TRUE(controller->state().suggestions.isEmpty());
    // Many times the debounce: had the pick counted as typing, its search would have started by
    // now.
    time.advance(5000);
    EXPECT_EQ(lookup.queries, QStringList{"Erbil"});

    // A pick while a search runs drops that search's hits, and nothing stays "searching".
    type("Berl");
    time.advance(AddressFieldController::kDebounceMs);
    ASSERT_TRUE(controller->state().searching);
    // A made-up suggestion whose text resembles neither search, so the final checks can tell the
    // picked text from a late answer.
    controller->pick({"7", "Main St 1"});
    EXPECT_FALSE(controller->state().searching);
    ASSERT_TRUE(test::waitUntil([&] { return lookup.queries.size() == 2; }));
    // The condition is never true, so this waits the full 1.5 seconds of real time and gives the
    // dropped search a chance to answer. Its result is ignored on purpose; checking right away
    // would prove little.
    test::waitUntil([] { return false; }, std::chrono::milliseconds(1500));
    EXPECT_TRUE(controller->state().suggestions.isEmpty());
    EXPECT_FALSE(controller->state().searching) << "no ellipsis left behind";
    EXPECT_EQ(text.text(), "Main St 1");
}

TEST(AddressTextTest, WrittenAddressesAreCutWithoutSplittingACharacter) {
    const QString pin = QString::fromUtf8("\xF0\x9F\x93\x8D");  // one character, two code units
    struct Case {
        const char* what;
        QString address;
        QString expected;
    };
    // The limit counts UTF-16 units. After 199 letters the pin would take units 200 and 201, so
    // cutting at 200 would leave half of it, and the whole pin goes. After 198 letters it ends
    // exactly at 200 and stays.
    const std::vector<Case> cases = {
        {"short", "Erbil", "Erbil"},
        {"exactly 200", QString(200, 'a'), QString(200, 'a')},
        {"longer", QString(250, 'a'), QString(200, 'a')},
        {"a pair across the limit goes whole", QString(199, 'a') + pin + "b", QString(199, 'a')},
        {"a pair ending at the limit stays", QString(198, 'a') + pin + "b", QString(198, 'a') + pin},
    };
    for (const Case& c : cases) {
        TextController text;
        // Picking works with no services at all, so none are set up here.
        AddressFieldController controller(text, {});
        controller.pick({"1", c.address});
        EXPECT_EQ(text.text(), c.expected) << c.what;
        EXPECT_LE(text.text().size(), AddressFieldController::kMaxLength);
    }
}

TEST_F(AddressFieldTest, TheDevicePositionBecomesTheAddressOrAnError) {
    struct Case {
        const char* what;
        platform::SystemDeviceLocator::SourceFactory source;
        std::optional<QString> expectedAddress;  // none: the text stays and the error shows
    };
    // The two failures differ: without a service there is no position to look up, while in
    // mid-ocean the position is found and the reverse lookup comes back without an address.
    const std::vector<Case> cases = {
        {"a position near Erbil", receiverAt(36.2, 44.05), QString("Erbil, Arbīl, Iraq")},
        {"no location service", noLocationService(), std::nullopt},
        {"a position in mid-ocean has no address", receiverAt(-30.0, -20.0), std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Also empties the history, so the first recorded state further down belongs to this case.
        useLocator(c.source);
        text.setText("typed before");
        controller->locate();
        controller->locate();  // a second tap while locating does nothing
        settle();
        // On failure the text must be exactly what stood there before the request.
        EXPECT_EQ(text.text(), c.expectedAddress.value_or("typed before"));
        EXPECT_EQ(controller->state().locationError, !c.expectedAddress.has_value());
        EXPECT_FALSE(controller->state().locating);
        ASSERT_FALSE(history.isEmpty());
        EXPECT_TRUE(history.first().locating) << "the spinner shows while the position is read";
        // At most one and not exactly one: without a location service the lookup is not asked at
        // all.
        EXPECT_LE(lookup.reverses, 1) << "one location request at a time";
        // The counting lookup is shared by all the cases, so its count starts over for the next
        // one.
        lookup.reverses = 0;
    }

    // The error stays while the user types and goes with the next location request.
    useLocator(noLocationService());
    controller->locate();
    settle();
    ASSERT_TRUE(controller->state().locationError);
    // Two letters start no search, so this shows that typing by itself leaves the error standing.
    type("Ma");
    EXPECT_TRUE(controller->state().locationError);
    useLocator(receiverAt(52.52, 13.40));
    controller->locate();
    EXPECT_FALSE(controller->state().locationError) << "cleared as the request starts";
    settle();
    EXPECT_EQ(text.text(), "Berlin, Berlin, Germany");
}

TEST_F(AddressFieldTest, ALocationRequestDropsTheRunningSearch) {
    useLocator(receiverAt(36.2, 44.05));
    type("Berl");
    time.advance(AddressFieldController::kDebounceMs);
    ASSERT_TRUE(controller->state().searching);
    // The search for "Berl" is still unanswered at this point, so its hits, should they arrive,
    // come after the location request has begun.
    controller->locate();
    EXPECT_TRUE(controller->state().suggestions.isEmpty());
    settle();
    EXPECT_TRUE(controller->state().suggestions.isEmpty()) << "the search's hits were dropped";
    EXPECT_EQ(text.text(), "Erbil, Arbīl, Iraq");
    // Covers the whole run, so hits that appeared briefly and vanished would fail the test too.
    for (const AddressFieldState& state : history) {
        EXPECT_TRUE(state.suggestions.isEmpty());
    }
}

TEST(AddressFieldViewTest, WhatShowsUnderTheField) {
    const QList<AddressSuggestion> hits = {{"1", "Erbil, Arbīl, Iraq"}};
    struct Case {
        const char* what;
        AddressFieldState state;
        bool lookup;
        // The cases below fill these by position: the searching line, attribution, location error,
        // whether the button is enabled, its spinner, and last the number of rows.
        bool searching, attribution, error, locateEnabled, spinner;
        int rows;
    };
    // The searching line shows only while there are no hits to look at, whereas the attribution
    // goes with either a search or hits. Locating swaps the enabled button for a spinner, and a
    // lookup that is switched off hides everything, whatever the state says.
    const std::vector<Case> cases = {
        {"at rest", {}, true, false, false, false, true, false, 0},
        {"the first search runs", {.searching = true}, true, true, true, false, true, false, 0},
        {"a newer search runs over hits",
         {.suggestions = hits, .searching = true},
         true,
         false,
         true,
         false,
         true,
         false,
         1},
        {"hits", {.suggestions = hits}, true, false, true, false, true, false, 1},
        {"locating", {.locating = true}, true, false, false, false, false, true, 0},
        {"no address found", {.locationError = true}, true, false, false, true, true, false, 0},
        {"the lookup switched off",
         {.suggestions = hits, .searching = true, .locationError = true},
         false,
         false,
         false,
         false,
         false,
         false,
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto view = expense::addressFieldView(c.state, c.lookup);
        EXPECT_EQ(view.showSearching, c.searching);
        EXPECT_EQ(view.showAttribution, c.attribution);
        EXPECT_EQ(view.showLocationError, c.error);
        EXPECT_EQ(view.locateEnabled, c.locateEnabled);
        EXPECT_EQ(view.locateSpinner, c.spinner);
        EXPECT_EQ(view.rows.size(), c.rows);
    }
}

// The widget as a person uses it: typing searches, the form's own writes do not.
TEST_F(AddressFieldTest, OnlyTheUsersEditsSearch) {
    // Declared before the window, so it is destroyed after the field that watches it.
    platform::Watched<bool> enabled(true);
    QWidget window;
    new l10n::StringsScope(english(), &window);
    // The field builds a controller of its own from these services. The fixture's controller gets
    // no edits in this test, so the recorded queries are the field's. The window owns the field.
    auto& field = *new expense::AddressField(text, "Address (optional)", services(), &enabled, &window);
    window.resize(400, 300);
    field.resize(400, 300);
    window.show();
    QLineEdit* editor = field.textField()->lineEdit();
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(field.textField()->objectName(), "expense-address");

    // Real key events to the line edit, so the path from widget to form text and controller is
    // covered, which type() skips.
    QTest::keyClicks(editor, "Erbil");
    EXPECT_EQ(text.text(), "Erbil") << "the form's text follows the typing";
    time.advance(AddressFieldController::kDebounceMs);
    ASSERT_EQ(lookup.queries, QStringList{"Erbil"});
    // The clock only starts the search; the answer comes from a server in real time, so the rows
    // have to be waited for.
    ASSERT_TRUE(test::waitUntil([&] { return field.suggestionRows().size() == 1; }));
    ui::Clickable* row = field.suggestionRows().first();
    EXPECT_TRUE(row->objectName().startsWith("address-suggestion-"));
    EXPECT_EQ(row->accessibleName(), "Erbil, Arbīl, Iraq");
    EXPECT_FALSE(field.attributionText()->isHidden());
    QTest::mouseClick(row, Qt::LeftButton);
    EXPECT_EQ(editor->text(), "Erbil, Arbīl, Iraq");
    EXPECT_TRUE(field.suggestionRows().isEmpty());
    EXPECT_TRUE(field.attributionText()->isHidden());

    // The form writes the field (a reset, a stored expense): shown, never searched.
    text.setText("Gran Vía 1, Madrid");
    EXPECT_EQ(editor->text(), "Gran Vía 1, Madrid");
    // Well past the debounce, so a search wrongly started by the form's own write would show in
    // the list of queries.
    time.advance(2000);
    EXPECT_EQ(lookup.queries, QStringList{"Erbil"});

    // With the lookup switched off it is a plain field.
    enabled.set(false);
    // Switching off takes the button away altogether and does not merely disable it.
    EXPECT_EQ(field.locationButton(), nullptr);
    // Setting the text left the cursor at the end, so these keys append to the address.
    QTest::keyClicks(editor, " Centro");
    time.advance(2000);
    EXPECT_EQ(lookup.queries, QStringList{"Erbil"});
    EXPECT_EQ(text.text(), "Gran Vía 1, Madrid Centro");
}

TEST_F(AddressFieldTest, TheLocationButtonShowsItsErrorUnderTheField) {
    QWidget window;
    new l10n::StringsScope(english(), &window);
    // No switch is passed here, and the lookup then counts as on: the button exists.
    auto& field = *new expense::AddressField(text, "Address", services(), nullptr, &window);
    field.resize(400, 300);
    window.show();
    ASSERT_NE(field.locationButton(), nullptr);
    // The fixture's default locator has no service behind it, so this request ends in the error.
    field.locationButton()->activate();
    ASSERT_TRUE(test::waitUntil([&] { return field.textField()->error().has_value(); }));
    EXPECT_EQ(*field.textField()->error(), "Couldn’t find your location.");
    // Once the request has failed the button can be pressed again, and the empty text stays empty.
    EXPECT_TRUE(field.view().locateEnabled);
    EXPECT_TRUE(text.text().isEmpty());
}

}  // namespace
