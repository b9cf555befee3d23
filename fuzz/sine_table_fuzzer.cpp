// Fuzzes the sine table file: the input is what "Load table…" reads. A file
// is either refused with a reason or becomes a table with 2 to 9 modules
// that writes back to a file reading as the same table; spreading its phases
// touches nothing but the phases of the driven modules.
#include "check.h"
#include "gait/sine_presets.h"

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <cstdint>

namespace {

using snake::fuzz::require;

bool same(const snake::SineInputs& a, const snake::SineInputs& b) {
    return a.amplitude == b.amplitude && a.phase == b.phase && a.offset == b.offset && a.timer == b.timer &&
           a.period == b.period && a.module_count == b.module_count;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray json(reinterpret_cast<const char*>(data), qsizetype(size));
    QString error;
    const std::optional<snake::SineInputs> table = snake::sine_table_from_json(json, &error);
    if (!table) {
        require(!error.isEmpty(), "a refused table without a reason");
        return 0;
    }
    require(table->module_count >= 2 && table->module_count <= snake::kMaxSineModules,
            "a table with a module count the window cannot show");

    QString again_error;
    const std::optional<snake::SineInputs> again =
        snake::sine_table_from_json(snake::sine_table_to_json(*table), &again_error);
    require(again.has_value(), "a saved table does not load again");
    require(same(*table, *again), "a saved table loads as another table");

    const snake::SineInputs wave = snake::travelling_wave(*table);
    snake::SineInputs phases_back = wave;
    phases_back.phase = table->phase;
    for (int i = table->module_count; i < snake::kMaxSineModules; ++i)
        require(wave.phase[std::size_t(i)] == table->phase[std::size_t(i)],
                "spreading touched an undriven module");
    require(same(phases_back, *table), "spreading the phases changed more than the phases");
    return 0;
}
