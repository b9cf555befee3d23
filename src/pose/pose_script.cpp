/*
 * Turns a pose sequence into script text of timed SW rows, and reads such a script back into
 * steps. Export asks for a row count first, because the loader's table has a fixed number of rows,
 * then writes each step under a "; step" comment that import uses to group frames again. Import
 * goes through three stages that share one item list: reading the lines, checking that the loops
 * can be shown as steps, and running the rows to time and group the frames. The first refusal ends
 * the import, and its text reaches the caller in place of a sequence.
 */
#include "pose/pose_script.h"

#include "base/safe_file.h"
#include "console/script_program.h"
#include "script/script_loader.h"
#include "script/script_runner.h"
#include "script/sna_line.h"
#include "script/timed_widths.h"

#include <QFileInfo>

#include <algorithm>
#include <array>
#include <cctype>
#include <optional>
#include <utility>
#include <vector>

namespace snake {

namespace {

// Used for both the "$" line and the GO row. One label is enough, since an export holds at most
// one loop.
constexpr int kLoopLabel = 1;

// Must agree with the rows append_timed_widths writes for the same widths, or export_problem would
// judge the row limit by a wrong count.
int step_rows(const PoseStep& step) { return timed_widths_rows(int(step.widths.size())); }

}  // namespace

// Only GO is added for a loop: the "$1" line and the comments take no row in the loaded table, as
// in the importer's own count.
int exported_rows(const PoseSequence& sequence, bool loop) {
    int rows = loop ? 1 : 0;  // GO
    for (const PoseStep& step : sequence.steps()) rows += step_rows(step);
    return rows;
}

// An empty result means the export may go ahead. export_sna makes neither check itself, so this
// has to be asked first.
QString export_problem(const PoseSequence& sequence, bool loop) {
    if (sequence.empty()) return QStringLiteral("The sequence has no steps to export.");
    const int rows = exported_rows(sequence, loop);
    if (rows > kScriptRows) {
        return QStringLiteral("The script would need %1 rows; the script loader reads at most %2.")
            .arg(rows)
            .arg(kScriptRows);
    }
    return {};
}

QString export_sna(const PoseSequence& sequence, bool loop) {
    QString out;
    out += QStringLiteral("; Pose sequence: %1 step%2%3\n")
               .arg(sequence.size())
               .arg(sequence.size() == 1 ? QString() : QStringLiteral("s"))
               .arg(loop ? QStringLiteral(", repeated until stopped") : QString());
    // None of these header lines may begin with the word "step" after the semicolon, or
    // is_step_marker would take it for the start of a step.
    out += QStringLiteral(
        "; The runner sends one frame per tick: a step's frames go out\n"
        "; 20 ms apart, its last TIMER row holds the rest of its time.\n");
    // Stands before the first SW row, where check_structure requires the GO to land.
    if (loop) out += QStringLiteral("$%1\n").arg(kLoopLabel);
    for (int k = 0; k < sequence.size(); ++k) {
        const PoseStep& step = sequence.at(k);
        // This comment carries meaning on import: without it every SW row would come back as a
        // step of its own. The milliseconds in it are for the reader only; the importer adds up
        // the intervals instead.
        out += QStringLiteral("; step %1: %2 ms\n").arg(k + 1).arg(step.duration_ms);
        QByteArray rows;
        append_timed_widths(rows, {step.widths.begin(), step.widths.end()}, step.duration_ms);
        out += QString::fromLatin1(rows);
    }
    if (loop) out += QStringLiteral("GO %1\n").arg(kLoopLabel);
    return out;
}

namespace {

enum class Kind { Sw, Timer, Do, Od, Go, Marker };

// A line that does something, in file order. Markers ("; step" comments)
// add no row to the loaded table; the others add one each.
struct Item {
    Kind kind;
    int line;
    int a = 0;  // SW channel, TIMER interval, DO count, GO target item
    int b = 0;  // SW width
};

// Stages return this in an optional: empty means carry on, a value ends the import with its text.
struct Refusal {
    QString text;
};

// The text goes in with the last arg(), so a percent sign quoted from the script is not taken for
// a place to fill.
QString at_line(int line, const QString& what) { return QStringLiteral("line %1: %2").arg(line).arg(what); }

// Case and spaces around the semicolon do not matter. "; step", ";Step 3" and "; step2" are
// markers; "; steps" and "; stepping" are not, because a letter follows the word. The size test
// keeps rest[4] from being read when nothing follows.
bool is_step_marker(const QByteArray& line) {
    const QByteArray text = line.trimmed();
    if (!text.startsWith(';')) return false;
    const QByteArray rest = text.mid(1).trimmed().toLower();
    return rest.startsWith("step") &&
           (rest.size() == 4 || !std::isalpha(static_cast<unsigned char>(rest[4])));
}

// Made for one script and one run: the items and labels pile up in the members and are not reset
// between runs. It keeps only a reference to the bytes, so they must outlive it.
class Importer {
public:
    explicit Importer(const QByteArray& script) : script_(script) {}

    PoseImport run() {
        PoseImport result;
        std::optional<Refusal> refusal = read_lines();
        if (!refusal) refusal = check_structure();
        if (!refusal) refusal = make_steps(result);
        // make_steps may already have added steps or set the loop flag before it refuses, so both
        // are cleared and no half-read sequence gets out with an error.
        if (refusal) {
            result.error = refusal->text;
            result.sequence.clear();
            result.loop = false;
        }
        return result;
    }

private:
    // Every line as items, refusing what a step cannot hold.
    std::optional<Refusal> read_lines();
    std::optional<Refusal> read_line(int number, const QByteArray& line);
    std::optional<Refusal> check_structure();
    std::optional<Refusal> make_steps(PoseImport& result);

    const QByteArray& script_;
    // Positions in this list serve as the program counter and as jump targets in make_steps.
    // Markers count here but not in rows, so an item's position and its row can differ.
    std::vector<Item> items_;
    std::array<int, kScriptLabels> label_item_{};  // label -> item it stands before (-1: unset)
    std::array<int, kScriptLabels> label_row_{};   // label -> row it stands before
    std::vector<std::pair<int, int>> go_checks_;   // GO item, row of its target
    // Rows taken so far, which is also the row number the next one gets.
    int rows_ = 0;
};

std::optional<Refusal> Importer::read_lines() {
    label_item_.fill(-1);
    label_row_.fill(-1);
    SnaLineReader reader(script_);
    QByteArray line;
    while (reader.next(line)) {
        if (reader.too_long()) {
            return Refusal{
                at_line(reader.number(),
                        QStringLiteral("longer than %1 characters: the script loader stops reading there")
                            .arg(kScriptLineChars))};
        }
        if (auto refusal = read_line(reader.number(), line)) return refusal;
    }
    return std::nullopt;
}

// The line as the loader reads it, with the import's own refusals on top:
// numbers are taken whole, only a comment may follow what a line uses, and
// only what steps can hold is taken.
std::optional<Refusal> Importer::read_line(int number, const QByteArray& raw) {
    const SnaLine line = parse_sna_line(raw, SnaNumbers::Exact);
    if (!line.ok()) return Refusal{at_line(number, sna_fault_text(line, raw))};
    const QString word = QString::fromLatin1(line.keyword);
    // The loader ignores what follows; here nothing is silently dropped.
    auto rest_is_comment = [&]() -> std::optional<Refusal> {
        if (line.rest.isEmpty() || line.rest.startsWith(';')) return std::nullopt;
        // Both texts go into one arg() call, which fills them in a single pass. Chained calls
        // would let a "%2" quoted from the script be replaced by the keyword.
        return Refusal{
            at_line(number, QStringLiteral("\"%1\" after %2 is not understood; a comment starts with ;")
                                .arg(QString::fromLatin1(line.rest), word))};
    };
    // Takes a row into the table's count, then looks at what follows it on the line. The item is
    // stored even when that is refused, which does no harm because the import ends there.
    auto add_row = [&](Item item) -> std::optional<Refusal> {
        if (rows_ >= kScriptRows) {
            return Refusal{
                at_line(number, QStringLiteral("the script loader reads at most %1 rows and stops before "
                                               "this one")
                                    .arg(kScriptRows))};
        }
        ++rows_;
        items_.push_back(item);
        return rest_is_comment();
    };
    const int first = line.operands[0].value;
    const int second = line.operands[1].value;

    switch (line.kind) {
    case SnaLine::Blank: return std::nullopt;
    case SnaLine::Comment:
        // Stored directly and not through add_row, since a comment uses up none of the loader's
        // rows.
        if (is_step_marker(raw)) items_.push_back({Kind::Marker, number});
        return std::nullopt;
    case SnaLine::Label:
        // Both positions name what comes next, not the label itself. A label set twice simply
        // moves, for the GO rows below it.
        label_item_[size_t(line.label)] = int(items_.size());
        label_row_[size_t(line.label)] = rows_;
        return rest_is_comment();
    case SnaLine::Row: break;
    }
    switch (line.opcode) {
    case OP_SW:
        if (!valid_pose_channel(first))
            return Refusal{at_line(number, QStringLiteral("channel %1 does not exist (0 to 9)").arg(first))};
        if (!valid_pose_width(second)) {
            return Refusal{at_line(number, QStringLiteral("width %1 is outside %2 to %3")
                                               .arg(second)
                                               .arg(kPoseMinWidth)
                                               .arg(kPoseMaxWidth))};
        }
        return add_row({Kind::Sw, number, first, second});
    case OP_TIMER:
        if (first > PoseSequence::kMaxDurationMs) {
            return Refusal{at_line(number, QStringLiteral("TIMER %1 is longer than the %2 ms a step may last")
                                               .arg(first)
                                               .arg(PoseSequence::kMaxDurationMs))};
        }
        // As the runner sets it.
        return add_row({Kind::Timer, number, std::max(first, ScriptRunner::kMinIntervalMs)});
    case OP_DO:
        // The count is decremented before it is compared with zero, so it must start at 1 or more
        // to get there. The run in make_steps relies on this too.
        if (first < 1) {
            return Refusal{at_line(
                number, QStringLiteral("DO %1 never ends: the count runs away from zero").arg(first))};
        }
        return add_row({Kind::Do, number, first});
    case OP_OD: return add_row({Kind::Od, number});
    case OP_GO: {
        // Lines are read from top to bottom, so a label that stands further down is still -1 here
        // and a forward jump is refused.
        if (label_item_[size_t(first)] < 0) {
            return Refusal{at_line(
                number, QStringLiteral("GO %1 jumps to label %1, which no line above sets").arg(first))};
        }
        // Resolved now, as the loader does: a later "$d" does not move it.
        go_checks_.push_back({int(items_.size()), label_row_[size_t(first)]});
        return add_row({Kind::Go, number, label_item_[size_t(first)]});
    }
    // These opcodes leave the switch for the refusal below, as would any opcode without a case of
    // its own.
    case OP_SO:
    case OP_SE:
    case OP_SC: break;
    }
    return Refusal{at_line(
        number,
        QStringLiteral("%1 sends a command that a step cannot hold; steps hold only widths (SW)").arg(word))};
}

// Only loops the steps can show: one DO … OD at a time, around SW rows, and
// GO as the last row back to before the first SW (and before any DO).
std::optional<Refusal> Importer::check_structure() {
    int row = 0;
    int first_sw_row = -1;
    int first_do_row = -1;
    // Line numbers double as flags here and in go_line: 0 means no DO is open, or no GO has been
    // seen.
    int open_do_line = 0;
    int open_do_count = 0;
    bool sw_since_do = false;
    int go_line = 0;
    int go_label_row = -1;
    size_t go_check = 0;
    for (int i = 0; i < int(items_.size()); ++i) {
        const Item& item = items_[size_t(i)];
        // Skipping markers keeps row in step with the numbers in label_row_. It also lets a ";
        // step" comment stand after the GO.
        if (item.kind == Kind::Marker) continue;
        if (go_line)
            return Refusal{at_line(
                item.line, QStringLiteral("nothing after the GO in line %1 is ever reached").arg(go_line))};
        switch (item.kind) {
        case Kind::Sw:
            if (first_sw_row < 0) first_sw_row = row;
            sw_since_do = true;
            break;
        case Kind::Timer: break;
        case Kind::Do:
            if (open_do_line) {
                return Refusal{
                    at_line(item.line, QStringLiteral("DO inside the DO … OD of line %1: the runner "
                                                      "keeps only one loop")
                                           .arg(open_do_line))};
            }
            open_do_line = item.line;
            open_do_count = item.a;
            sw_since_do = false;
            if (first_do_row < 0) first_do_row = row;
            break;
        case Kind::Od:
            if (!open_do_line)
                return Refusal{at_line(item.line, QStringLiteral("OD without a DO before it"))};
            // Besides having nothing to show, a loop without SW would add no frames, so the frame
            // limit in make_steps could not cut short a huge count.
            if (!sw_since_do) {
                return Refusal{
                    at_line(item.line, QStringLiteral("DO … OD around no SW row cannot be shown as steps"))};
            }
            open_do_line = 0;
            break;
        case Kind::Go: {
            if (open_do_line) {
                return Refusal{at_line(item.line, QStringLiteral("GO inside the DO … OD of line %1 cannot be "
                                                                 "shown as steps")
                                                      .arg(open_do_line))};
            }
            while (go_check < go_checks_.size() && go_checks_[go_check].first < i) ++go_check;
            go_label_row = go_checks_.at(go_check).second;
            if (first_sw_row < 0)
                return Refusal{at_line(item.line, QStringLiteral("GO repeats no SW row: there is no pose"))};
            // The label may stand at or before the first SW row, but not past it or past the first
            // DO. With TIMER, SW, SW, GO, a label at row 0 or 1 passes and one at row 2 is
            // refused, as it would leave the first SW out of the repeat.
            if (go_label_row > first_sw_row || (first_do_row >= 0 && go_label_row > first_do_row)) {
                return Refusal{
                    at_line(item.line, QStringLiteral("GO to a label that is not the loop's start cannot "
                                                      "be shown as steps"))};
            }
            go_line = item.line;
            break;
        }
        case Kind::Marker: break;
        }
        ++row;
    }
    if (open_do_line)
        return Refusal{
            at_line(open_do_line, QStringLiteral("DO %1 has no OD to close it").arg(open_do_count))};
    if (first_sw_row < 0)
        return Refusal{QStringLiteral("The script has no SW row: there is no pose to show.")};
    return std::nullopt;
}

// One SW row as sent in the run. A row inside a loop gives one of these for each pass.
struct Frame {
    int channel;
    int width;
    int line;
    long long group;   // frames of one "; step" group in one pass share it
    int loop_line;     // the DO whose passes made it, or 0
    int after_ms = 0;  // the interval before the runner's next tick
};

// Runs the rows as the runner would, one frame per tick, and groups the
// frames into steps.
std::optional<Refusal> Importer::make_steps(PoseImport& result) {
    // Enough frames for a full sequence of ten-channel steps; a DO that
    // makes more is refused before it runs on.
    constexpr size_t kMostFrames = size_t(PoseSequence::kMaxSteps) * kPoseChannels;
    std::vector<Frame> frames;
    int interval = ScriptRunner::kAutoIntervalMs;  // Auto starts at this pace
    // Item position of the latest "; step" comment, or -1 before the first. It stays in force
    // until the next marker.
    long long marker = -1;
    // Goes up at each DO, OD and GO, so that frames under the same marker but from different
    // passes do not merge into one step.
    long long pass = 0;
    long long lone = 0;
    int loop_start = -1;
    int loop_count = 0;
    int loop_line = 0;
    int go_passes = 0;
    size_t first_pass_frames = 0;
    auto group_key = [&]() -> long long {
        // Without a "; step" comment each frame is a step of its own.
        if (marker < 0) return -(++lone);
        // Marker item 4 in pass 2 gives 2000004. Keys stay distinct as long as marker positions
        // are below a million.
        return pass * 1'000'000 + marker;
    };
    for (int pc = 0; pc < int(items_.size());) {
        const Item& item = items_[size_t(pc)];
        int next = pc + 1;
        switch (item.kind) {
        case Kind::Marker: marker = pc; break;
        case Kind::Sw:
            // A frame's interval is known only when the next one goes out, since TIMER rows may
            // come between. In SW, TIMER 20, SW, TIMER 480, SW the first frame gets 20 and the
            // second 480.
            if (!frames.empty()) frames.back().after_ms = interval;
            if (frames.size() >= kMostFrames) {
                return Refusal{
                    at_line(loop_line ? loop_line : item.line,
                            QStringLiteral("the script makes more than the %1 steps a sequence holds")
                                .arg(PoseSequence::kMaxSteps))};
            }
            frames.push_back({item.a, item.b, item.line, group_key(), loop_line});
            break;
        case Kind::Timer: interval = item.a; break;
        case Kind::Do:
            loop_start = pc;
            loop_count = item.a;
            loop_line = item.line;
            ++pass;
            break;
        case Kind::Od:
            ++pass;
            // DO 3 runs its rows three times: the count goes to 2 and 1, jumping back each time,
            // then to 0 and on.
            if (--loop_count != 0) {
                // Goes to the item after the DO; running the DO again would reset the count.
                next = loop_start + 1;
            } else {
                // Past the loop, refusals name the frame's own line again instead of the DO's.
                loop_line = 0;
            }
            break;
        case Kind::Go:
            ++pass;
            // The rows are run through twice. The second pass gives the first pass's last frame
            // the interval that holds across the jump, and provides the times to compare below.
            if (++go_passes == 2) {
                next = int(items_.size());
            } else {
                first_pass_frames = frames.size();
                next = item.a;
            }
            break;
        }
        pc = next;
    }
    // No SW follows the last frame to set its interval, so it takes the one in force at the end.
    if (!frames.empty()) frames.back().after_ms = interval;

    size_t used = frames.size();
    if (go_passes > 0) {
        // Steps repeat with one duration each, so every pass must keep the
        // pace of the first.
        used = first_pass_frames;
        // Frame i of the first pass is compared with the same frame of the second. With TIMER 100,
        // then a loop of SW, SW, TIMER 50, the first pass has 100 and 50 but the second 50 and 50,
        // so the script is refused at the first SW.
        for (size_t i = 0; i < used && used + i < frames.size(); ++i) {
            if (frames[i].after_ms != frames[used + i].after_ms) {
                return Refusal{
                    at_line(frames[i].line,
                            QStringLiteral("the loop's first pass keeps another pace here (%1 ms) than "
                                           "the later ones (%2 ms); set it with a TIMER row after the "
                                           "loop's start")
                                .arg(frames[i].after_ms)
                                .arg(frames[used + i].after_ms))};
            }
        }
        result.loop = true;
    }

    std::vector<std::pair<PoseStep, int>> steps;  // with the line of the first frame
    for (size_t i = 0; i < used; ++i) {
        const Frame& f = frames[i];
        // A step sends its channels in order and each once; a frame that
        // would break that starts the next step, so the frames keep theirs.
        const bool joins = i > 0 && f.group >= 0 && f.group == frames[i - 1].group &&
                           f.channel > steps.back().first.widths.rbegin()->first;
        // Within one group, channels 0, 1, 2, 1 become two steps: one with 0, 1 and 2, and one
        // with 1 alone. Each step gets a width as soon as it is made, so looking at the last
        // step's highest channel always finds one.
        if (!joins) {
            if (int(steps.size()) == PoseSequence::kMaxSteps) {
                return Refusal{
                    at_line(f.loop_line ? f.loop_line : f.line,
                            QStringLiteral("the script makes more than the %1 steps a sequence holds")
                                .arg(PoseSequence::kMaxSteps))};
            }
            steps.push_back({PoseStep{0, {}}, f.line});
        }
        PoseStep& step = steps.back().first;
        step.widths[f.channel] = f.width;
        // The step lasts as long as its frames' intervals together: 20, 20 and 460 ms make a step
        // of 500 ms.
        step.duration_ms += f.after_ms;
    }
    for (auto& [step, line] : steps) {
        // Each TIMER was checked when it was read, but several frames in one step can still add up
        // to more than the limit.
        if (step.duration_ms > PoseSequence::kMaxDurationMs) {
            return Refusal{
                at_line(line, QStringLiteral("this step lasts %1 ms, longer than the %2 ms a step may last")
                                  .arg(step.duration_ms)
                                  .arg(PoseSequence::kMaxDurationMs))};
        }
        result.sequence.add(std::move(step));
    }
    return std::nullopt;
}

}  // namespace

PoseImport import_sna(const QByteArray& script) { return Importer(script).run(); }

// The temporary UTF-8 bytes last until the call returns, which is as long as the importer refers
// to them.
PoseImport import_sna(const QString& text) { return import_sna(text.toUtf8()); }

PoseImport import_sna_file(const QString& path) {
    const FileRead file = read_operator_file(path, kMaxScriptBytes);
    // A failed read is reported in its own words; only a refusal of the contents gets the file
    // name put in front.
    if (!file.ok()) {
        PoseImport refused;
        refused.error = file.error;
        return refused;
    }
    PoseImport imported = import_sna(file.bytes);
    if (!imported.ok())
        imported.error =
            QStringLiteral("%1 cannot be shown as steps: %2").arg(QFileInfo(path).fileName(), imported.error);
    return imported;
}

}  // namespace snake
