// The sine table as a file, and the travelling-wave preset.
#include "gait/sine_presets.h"

#include <gtest/gtest.h>

namespace snake {
namespace {

// Field-by-field equality for the round trip. A field added to SineInputs has to be added here
// too, or its loss on the way through the file would go unnoticed.
bool same(const SineInputs& a, const SineInputs& b) {
    return a.amplitude == b.amplitude && a.phase == b.phase && a.offset == b.offset && a.timer == b.timer &&
           a.period == b.period && a.module_count == b.module_count;
}

TEST(SineTable, RoundTripsEveryFieldAsTyped) {
    // Seven modules make rows 0 to 6 the driven ones, so amplitude[6] below is the last driven row
    // and phase[8] lies outside them.
    SineInputs table = designed_sine_inputs(7, QStringLiteral("35"));
    table.amplitude[6] = QStringLiteral("12a");  // kept as typed: Start checks it
    table.phase[8] = QStringLiteral("-90");      // a row past the module count is kept too
    table.period = QStringLiteral("30");
    QString error;
    const std::optional<SineInputs> back = sine_table_from_json(sine_table_to_json(table), &error);
    ASSERT_TRUE(back) << error.toStdString();
    EXPECT_TRUE(same(*back, table));
}

TEST(SineTable, RefusesWhatIsNotATable) {
    const QByteArray good = sine_table_to_json(designed_sine_inputs(4, QStringLiteral("100")));
    // Edits a copy, so one case cannot affect the next. If the searched text does not occur, the
    // copy stays a good table and the case fails, so these cases also depend on the exact spacing
    // and line breaks the writer produces. The amplitude case inserts a text, which makes ten
    // entries where nine are required.
    auto with = [&](const char* from, const char* to) { return QByteArray(good).replace(from, to); };
    const struct {
        const char* name;
        QByteArray json;
        const char* error;
    } cases[] = {
        {"not JSON", "modules=4", "not a sine table"},
        {"another format", with("snake-console sine table", "something else"),
         "not a sine table of this console"},
        {"one module", with("\"modules\": 4", "\"modules\": 1"), "\"modules\" must be 2 to 9"},
        {"ten modules", with("\"modules\": 4", "\"modules\": 10"), "\"modules\" must be 2 to 9"},
        {"a number for the timer", with("\"timer\": \"100\"", "\"timer\": 100"), "must be texts"},
        {"a short column", with("\"amplitude\": [", "\"amplitude\": [\"1\","),
         "\"amplitude\" must be a list of 9"},
        {"a number in a column", with("\"phase\": [\n        \"0\"", "\"phase\": [\n        0"),
         "\"phase\" must hold texts"},
        // A parser keeps one of two values silently; which one was meant is unknown.
        {"a key twice", with("\"timer\": \"100\"", "\"timer\": \"100\", \"timer\": \"5\""),
         "the key \"timer\" is given twice"},
        {"a key twice, once escaped", with("\"period\":", "\"period\": \"7\", \"p\\u0065riod\":"),
         "the key \"period\" is given twice"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QString error;
        EXPECT_FALSE(sine_table_from_json(c.json, &error));
        EXPECT_TRUE(error.contains(QLatin1String(c.error))) << error.toStdString();
    }
}

// Row i gets -360 * i / modules, rounded to whole degrees from the exact product. With seven
// modules row 2 is -102.86 and becomes -103; adding up a rounded step of -51 would give -102 and
// drift further with each row.
TEST(TravellingWave, SpreadsThePhasesEvenlyOverTheDrivenModules) {
    const struct {
        int modules;
        std::vector<const char*> phases;
    } cases[] = {
        {9, {"0", "-40", "-80", "-120", "-160", "-200", "-240", "-280", "-320"}},
        {4, {"0", "-90", "-180", "-270", "0", "0", "0", "0", "0"}},
        {7, {"0", "-51", "-103", "-154", "-206", "-257", "-309", "0", "0"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.modules);
        const SineInputs start = designed_sine_inputs(c.modules, QStringLiteral("100"));
        const SineInputs wave = travelling_wave(start);
        // Runs over all nine rows and not just the driven ones, because rows past the module count
        // must read "0".
        for (size_t i = 0; i < 9; ++i) EXPECT_EQ(wave.phase[i], QLatin1String(c.phases[i])) << i;
        EXPECT_EQ(wave.amplitude, start.amplitude);
        EXPECT_EQ(wave.offset, start.offset);
    }
}

}  // namespace
}  // namespace snake
