// Loading .sna files into the instruction table.
#include "script_test_util.h"
#include "support/recorders.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>

#include <algorithm>
#include <cstring>
#include <limits>
#include <string>
#include <sys/stat.h>

namespace snake::testing {
namespace {

// Operands clamp to these limits instead of wrapping: 2147483648, one past the maximum, loads as
// kMax, and -2147483649 loads as kMin.
constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();
// Messages are compared as whole strings, so the leading space is part of the expected text.
const QString kInvalid = QStringLiteral(" Ungültiges Kommando!!!");
// Stands in the table for "no message": the test turns an empty string into an empty list, not
// into a list holding one empty entry.
const QString kNothing;

// Where loading stopped, why, and the line as written.
QString stopped(int line, const char* why, const QString& text) {
    return QStringLiteral("Loading stopped at line %1: %2.\nLine %1: %3")
        .arg(line)
        .arg(QString::fromUtf8(why), text);
}

// Trailing blanks bring a line to an exact length without changing its command. Text already
// longer than length comes back uncut.
QByteArray padded(const char* text, int length) {
    QByteArray line(text);
    return line.leftJustified(length, ' ');
}

bool same_program(const ScriptProgram& a, const ScriptProgram& b) {
    // Compares the bytes of the whole object, not just the rows in use, so a change to a label, a
    // register or a row past instruction_count shows too.
    return std::memcmp(&a, &b, sizeof(ScriptProgram)) == 0;
}

class ScriptLoaderTest : public ::testing::Test {
protected:
    // The braces zero the whole table, which the tests rely on: a label not yet defined reads as
    // row 0. GoogleTest builds a new fixture for each test, so labels do not leak from one test to
    // the next.
    ScriptProgram program{};
    ScriptFiles files;
    // Entries pile up over several loads, so tests that loop over cases clear the list before each
    // one.
    MessageRecorder messages;
};

struct LoadCase {
    // Becomes the last part of the test's name, so it must be unique in the table and hold only
    // letters, digits and underscores.
    const char* name;
    // A QByteArray made from a plain literal ends at the first NUL. Cases with a NUL inside
    // therefore pass a length or join pieces.
    QByteArray bytes;
    std::vector<Row> rows;
    QString said;  // the one message shown, or empty
};

class LoadFileTest : public ScriptLoaderTest, public ::testing::WithParamInterface<LoadCase> {};

TEST_P(LoadFileTest, GivesTheseRowsAndMessages) {
    const LoadCase& c = GetParam();
    load_bytes(program, files, c.bytes);
    // For a script that stops early this checks both sides: rows before the bad line stay, and
    // nothing after it is added.
    EXPECT_EQ(loaded_rows(program), c.rows);
    EXPECT_EQ(messages.messages, c.said.isEmpty() ? QStringList{} : QStringList{c.said});
}

const Row SO{OP_SO, 0, 0};
const Row SC{OP_SC, 0, 0};
const Row OD{OP_OD, 0, 0};
Row SE(std::int32_t n) { return {OP_SE, n, 0}; }
Row SW(std::int32_t n, std::int32_t w) { return {OP_SW, n, w}; }
// Takes the row the label stands for, not the label's digit: "GO 5" becomes GO(1) when $5 stands
// before row 1.
Row GO(std::int32_t row) { return {OP_GO, row, 0}; }
// The count sits in the second operand and the first stays 0; TIMER below does the same with its
// interval.
Row DO(std::int32_t k) { return {OP_DO, 0, k}; }
Row TIMER(std::int32_t t) { return {OP_TIMER, 0, t}; }

// 79 is the longest line accepted, 80 the shortest refused. The pair pins the limit from both
// sides, and the blanks at the end count towards it.
const QByteArray k79 = padded("SW 1 1500", 79);
const QByteArray k80 = padded("SC", 80);
// How an over-long line is named: its first 79 characters and an ellipsis.
const QString k79sc = QString::fromLatin1(k80.left(79)) + QStringLiteral("…");

// Most cases that stop early put a valid command after the bad line, so a loader that carried on
// would show an extra row. Labels take the number of the next row and can be defined again: in "$0
// SO $5 SC GO 5 GO 0 $0 GO 0" the first $0 is row 0 and $5 is row 1, then the second $0 is row 4,
// so the jumps load as 1, 0 and 4. In the case of text hidden by a NUL, 2 + 1 + 77 bytes make 80,
// one too many, though only "SC" is readable.
INSTANTIATE_TEST_SUITE_P(
    Lines, LoadFileTest,
    ::testing::Values(
        LoadCase{"crlf_and_stray_cr_are_dropped",
                 "SO\r\nSE 3\r\nS\rW 1 15\r00\r\r\n",
                 {SO, SE(3), SW(1, 1500)},
                 kNothing},
        LoadCase{"keywords_are_case_blind",
                 "so\nSo\nsO\ntimer 50\nse 4\nsw 2 1200\ngo 0\ndo 2\nod\nsc\n",
                 {SO, SO, SO, TIMER(50), SE(4), SW(2, 1200), GO(0), DO(2), OD, SC},
                 kNothing},
        LoadCase{"keyword_glued_to_semicolon_is_rejected", "SO\nSC\nSO;\nSC\n", {SO, SC}, kInvalid},
        LoadCase{"keyword_glued_to_operand_is_rejected", "SO\nSE3\nSC\n", {SO}, kInvalid},
        LoadCase{"tab_does_not_separate_tokens", "SO\nSE\t3\nSC\n", {SO}, kInvalid},
        LoadCase{"unknown_keyword_stops_the_load", "SO\nSTOP\nSC\nXX\n", {SO}, kInvalid},
        LoadCase{"missing_operand_is_named", "SO\nSE\nSC\n", {SO}, stopped(2, "SE lacks its channel", "SE")},
        LoadCase{"non_numeric_operand_is_named",
                 "SO\nSE X\nSC\n",
                 {SO},
                 stopped(2, "\"X\" is not a number (channel of SE)", "SE X")},
        LoadCase{"sign_alone_is_named",
                 "SO\nSE -\nSC\n",
                 {SO},
                 stopped(2, "\"-\" is not a number (channel of SE)", "SE -")},
        LoadCase{"missing_width_is_named", "SO\nSW 1\nSC\n", {SO}, stopped(2, "SW lacks its width", "SW 1")},
        LoadCase{"bad_width_is_named",
                 "SO\nsw 0 abc\nSC\n",
                 {SO},
                 stopped(2, "\"ABC\" is not a number (width of SW)", "sw 0 abc")},
        LoadCase{"bad_timer_is_named",
                 "SO\nTIMER fast\nSC\n",
                 {SO},
                 stopped(2, "\"FAST\" is not a number (interval of TIMER)", "TIMER fast")},
        LoadCase{"missing_count_is_named", "SO\nDO\nSC\n", {SO}, stopped(2, "DO lacks its count", "DO")},
        LoadCase{"operand_reads_leading_number_only",
                 "SE 3X\nSE -5\nSE 007\nSE +2\nSE \t\v\f4\nSW 1 0x10\n",
                 {SE(3), SE(-5), SE(7), SE(2), SE(4), SW(1, 0)},
                 kNothing},
        LoadCase{"text_after_the_operands_is_ignored",
                 "SO extra\nSE 3 ; channel\nSW 1 1500 SC 9\nTIMER 40 ms\nDO 2 times\nOD now\n"
                 "   SW   2    2000  \n",
                 {SO, SE(3), SW(1, 1500), TIMER(40), DO(2), OD, SW(2, 2000)},
                 kNothing},
        LoadCase{
            "label_takes_only_its_second_character", "SO\n$1 SO\nSC\n$12\nGO 1\n", {SO, SC, GO(2)}, kNothing},
        LoadCase{"blank_and_comment_lines_add_nothing",
                 "\n    \n;\n; SO\n;SO\n;\xe4\xf6\xfc\nSO\n\n",
                 {SO},
                 kNothing},
        LoadCase{"empty_file_loads_no_rows", "", {}, kNothing},
        LoadCase{"labels_defined_above_give_their_row",
                 "$0\nSO\n$5\nSC\nGO 5\nGO 0\n$0\nGO 0\n",
                 {SO, SC, GO(1), GO(0), GO(4)},
                 kNothing},
        LoadCase{"line_of_79_characters_is_read",
                 k79 + "\nSC\n" + k79 + "\r\n",
                 {SW(1, 1500), SC, SW(1, 1500)},
                 kNothing},
        LoadCase{"line_of_80_characters_is_named",
                 "SO\n" + k80 + "\nSO\n",
                 {SO},
                 stopped(2, "it is longer than 79 characters", k79sc)},
        LoadCase{"last_line_of_80_characters_is_named",
                 "SO\n" + k80,
                 {SO},
                 stopped(2, "it is longer than 79 characters", k79sc)},
        LoadCase{"last_line_needs_no_line_feed", "SO\nSW 1 1500", {SO, SW(1, 1500)}, kNothing},
        LoadCase{"nul_ends_the_text_of_its_line",
                 QByteArray("SO\0XX\nSE 4\0\nSC\n", 15),
                 {SO, SE(4), SC},
                 kNothing},
        LoadCase{"nul_hidden_text_still_counts_towards_the_length",
                 "SO\n" + QByteArray("SC", 2) + QByteArray(1, '\0') + QByteArray(77, 'x') + "\nSO\n",
                 {SO},
                 stopped(2, "it is longer than 79 characters", QStringLiteral("SC…"))},
        LoadCase{"ctrl_z_ends_the_text", "SO\nSC\n\x1aSE 1\n", {SO, SC}, kNothing},
        LoadCase{"ctrl_z_inside_a_line_ends_it",
                 "SO\nSC\x1a"
                 "XX\nSE 1\n",
                 {SO, SC},
                 kNothing},
        LoadCase{"lone_dollar_is_rejected", "SO\n$\nSC\n", {SO}, kInvalid},
        LoadCase{"label_without_digit_is_rejected", "SO\n$A\nSC\n", {SO}, kInvalid},
        LoadCase{"goto_label_10_is_rejected", "SO\nGO 10\nSC\n", {SO}, kInvalid},
        LoadCase{"goto_negative_label_is_rejected", "SO\nGO -1\nSC\n", {SO}, kInvalid},
        LoadCase{"huge_operands_saturate",
                 "SE 99999999999\nSE -99999999999\nSW 2147483647 -2147483648\n"
                 "SW 2147483648 -2147483649\nTIMER 18446744073709551617\n",
                 {SE(kMax), SE(kMin), SW(kMax, kMin), SW(kMax, kMin), TIMER(kMax)},
                 kNothing}),
    [](const ::testing::TestParamInfo<LoadCase>& info) { return std::string(info.param.name); });

TEST_F(ScriptLoaderTest, ExampleFileReadsTheSameWithEitherLineEnd) {
    const QString lf_path = QStringLiteral(SCRIPT_FIXTURES "/wave.sna");
    load_script(program, lf_path);
    const std::vector<Row> expected{TIMER(100), SW(0, 1000), SW(0, 2000), GO(1)};
    EXPECT_EQ(loaded_rows(program), expected);
    // The label stands after the TIMER row, so the jump returns to row 1 and not to the start.
    EXPECT_EQ(program.labels[1], 1);

    QFile lf(lf_path);
    ASSERT_TRUE(lf.open(QIODevice::ReadOnly));
    QByteArray crlf = lf.readAll().replace("\n", "\r\n");
    // Labels and old rows outlive a load, so without this reset the second pass could succeed on
    // what the first one left behind.
    program = ScriptProgram{};
    load_bytes(program, files, crlf);
    EXPECT_EQ(loaded_rows(program), expected);
    EXPECT_TRUE(messages.messages.isEmpty());
}

TEST_F(ScriptLoaderTest, ForwardLabelFindsItsRowOnlyOnTheSecondLoad) {
    const QByteArray text = "GO 3\nSO\n$3\nSC\n";
    load_bytes(program, files, text);
    // GO is resolved as its line is read. Label 3 is still 0 then, and only the later "$3" line
    // sets it to 2, for the second load to find.
    EXPECT_EQ(loaded_rows(program), (std::vector<Row>{GO(0), SO, SC}));
    load_bytes(program, files, text);
    EXPECT_EQ(loaded_rows(program), (std::vector<Row>{GO(2), SO, SC}));
    // A later script that never defines the label still sees the old value.
    load_bytes(program, files, "SO\nGO 3\n");
    EXPECT_EQ(loaded_rows(program), (std::vector<Row>{SO, GO(2)}));
}

TEST_F(ScriptLoaderTest, LoadingKeepsRegistersLabelsAndRowsPastTheNewEnd) {
    load_bytes(program, files, "SO\n$4\nSE 1\nSE 2\nSE 3\nSW 4 1000\n");
    // Values other than zero, so that a load that reset the registers would be noticed.
    program.pc = 5;
    program.loop_count = -3;
    program.loop_start = 2;
    load_bytes(program, files, "SC\nSC\n");
    EXPECT_EQ(program.instruction_count, 2);
    EXPECT_EQ(program.pc, 5);
    EXPECT_EQ(program.loop_count, -3);
    EXPECT_EQ(program.loop_start, 2);
    EXPECT_EQ(program.labels[4], 1);
    // The second script overwrites rows 0 and 1 only. Row 4 still holds the SW from the first,
    // although instruction_count is now 2.
    EXPECT_EQ(program.opcode[4], OP_SW);
    EXPECT_EQ(program.operand2[4], 1000);
}

TEST_F(ScriptLoaderTest, AFullTableKeepsItsThousandRowsAndTellsOfTheLinesLost) {
    QByteArray rows;
    // One row short of full, so the first line of each tail becomes the thousandth row. Its width
    // of 2500 tells it apart from the 1500 of the rows before.
    for (int i = 0; i < 999; ++i) rows += "SW 0 1500\n";
    struct Case {
        const char* name;
        QByteArray tail;  // after 999 rows
        ScriptLoad::End end;
        int first_lost;  // the line named, 0 for none
    } cases[] = {
        {"a thousand rows exactly", "SW 0 2500\n", ScriptLoad::End::Whole, 0},
        {"comments and blanks after a full table", "SW 0 2500\n\n; end\n\n", ScriptLoad::End::Whole, 0},
        {"one row too many", "SW 0 2500\nSF\n", ScriptLoad::End::Overflow, 1001},
        {"rows past the table, after a comment", "SW 0 2500\n; more\nSF\nSO\n", ScriptLoad::End::Overflow,
         1002},
        {"a line that is no command past the table", "SW 0 2500\nBAD\n", ScriptLoad::End::Overflow, 1001},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        messages.messages.clear();
        program = {};
        const ScriptLoad load = load_script(program, files.write(rows + c.tail));
        EXPECT_EQ(load.end, c.end);
        EXPECT_EQ(program.instruction_count, 1000);
        EXPECT_EQ(program.operand2[998], 1500);
        EXPECT_EQ(program.operand2[999], 2500) << "the thousandth row is kept";
        if (c.first_lost == 0) {
            EXPECT_TRUE(messages.messages.isEmpty()) << messages.messages.join(" | ").toStdString();
            continue;
        }
        EXPECT_EQ(load.line, c.first_lost);
        // Must be an ASSERT, because the next check reads messages[0].
        ASSERT_EQ(messages.messages.size(), 1);
        // The space after the number keeps 1001 from matching the start of a longer number.
        EXPECT_TRUE(messages.messages[0].contains(QStringLiteral("line %1 ").arg(c.first_lost)))
            << messages.messages[0].toStdString();
    }
}

TEST_F(ScriptLoaderTest, FileThatCannotBeOpenedIsReportedAndChangesNothing) {
    // Starts from a filled program with a label and a moved pc, so a failed load that cleared any
    // of them would break the comparison at the end.
    load_bytes(program, files, "$2\nSO\nSW 3 1200\n");
    program.pc = 1;
    const ScriptProgram before = program;
    load_script(program, files.path(QStringLiteral("missing.sna")));
    // A directory with a script's name exists but is no regular file, and it gets the same message
    // as a missing one.
    QDir(files.path(QString())).mkdir(QStringLiteral("folder.sna"));
    load_script(program, files.path(QStringLiteral("folder.sna")));
    EXPECT_EQ(messages.messages,
              (QStringList{QStringLiteral("No such File"), QStringLiteral("No such File")}));
    EXPECT_TRUE(same_program(before, program));
}

TEST_F(ScriptLoaderTest, OnlyRegularFilesUpToTheBoundAreReadAndOthersAreRefusedAtOnce) {
    load_bytes(program, files, "$2\nSO\nSW 3 1200\n");
    const ScriptProgram before = program;
    const QString fifo = files.path(QStringLiteral("pipe.sna"));
    // Opening a FIFO for reading normally blocks until someone opens it for writing, so a loader
    // that simply opened the path would hang here. /dev/zero is the opposite trap: it opens at
    // once but never reaches an end.
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    // Rounds up so that at least one byte more than the bound is there to cut from. With a bound
    // of 10, four repeats give 12 bytes, enough for both the 11-byte and the 10-byte file.
    QByteArray big = QByteArray("SC\n").repeated(kMaxScriptBytes / 3 + 1);
    const struct {
        const char* name;
        QString path;
    } refused[] = {
        {"a FIFO nobody writes to", fifo},
        {"a device", QStringLiteral("/dev/zero")},
        {"a file one byte over the bound",
         files.write(big.left(kMaxScriptBytes + 1), QStringLiteral("big.sna"))},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.name);
        messages.messages.clear();
        QElapsedTimer clock;
        clock.start();
        load_script(program, c.path);
        // Refusal must come from looking at the file, not from a long wait or from reading it
        // through.
        EXPECT_LT(clock.elapsed(), 1000);
        EXPECT_EQ(messages.messages, QStringList{QStringLiteral("No such File")});
        EXPECT_TRUE(same_program(before, program));
    }
    messages.messages.clear();
    const ScriptLoad fits =
        load_script(program, files.write(big.left(kMaxScriptBytes), QStringLiteral("fits.sna")));
    EXPECT_EQ(program.instruction_count, kScriptRows) << "a file right at the bound is read";
    EXPECT_EQ(fits.end, ScriptLoad::End::Overflow) << "and its rows past the table are told of";
}

TEST_F(ScriptLoaderTest, ListsEachLineWithItsNumberAndTheRowItBecame) {
    ScriptListing listing;
    load_script(program, files.write("; swing\ntimer 50\n$1\nSW 0 1000\n\nGO 1\n"), &listing);
    EXPECT_EQ(listing, (ScriptListing{{1, "; swing", -1, {}},
                                      {2, "timer 50", 0, {}},
                                      {3, "$1", -1, {}},
                                      {4, "SW 0 1000", 1, {}},
                                      {5, "", -1, {}},
                                      {6, "GO 1", 2, {}}}));
    EXPECT_TRUE(messages.messages.isEmpty());
}

TEST_F(ScriptLoaderTest, ABadLineIsNamedWithItsNumberAndTextInTheDetail) {
    ScriptListing listing;
    load_script(program, files.write("SO\nse 2\nJump 3\nSC\n"), &listing);
    EXPECT_EQ(messages.messages, QStringList{QStringLiteral(" Ungültiges Kommando!!!")});
    // The short message does not say where loading stopped; the line number and text come in the
    // detail.
    EXPECT_EQ(messages.details, QStringList{QStringLiteral("Line 3: Jump 3")})
        << "as written, before upper-casing";
    ASSERT_EQ(listing.size(), 3u) << "the loader stopped at the bad line";
    EXPECT_EQ(listing.back(), (ScriptLine{3, "Jump 3", -1, "\"Jump 3\" is not a script command"}));
}

TEST_F(ScriptLoaderTest, TheListingEndsWithTheLineWhereLoadingStoppedAndWhy) {
    const struct {
        const char* name;
        QByteArray text;
        // Left empty for the full table, whose thousand entries are checked by rule below instead
        // of being spelled out.
        ScriptListing listing;
    } cases[] = {
        {"a missing operand", "SO\nSW 1\nSC\n", {{1, "SO", 0, {}}, {2, "SW 1", -1, "SW lacks its width"}}},
        {"a bad operand",
         "; go\nSW 0 abc\nSC\n",
         {{1, "; go", -1, {}}, {2, "SW 0 abc", -1, "\"ABC\" is not a number (width of SW)"}}},
        {"a long line",
         "SO\n" + k80 + "\nSC\n",
         {{1, "SO", 0, {}}, {2, k79sc, -1, "it is longer than 79 characters"}}},
        {"a full table ends it without a mark", QByteArray("SO\n").repeated(kScriptRows) + "SC\n", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptListing listing;
        load_script(program, files.write(c.text), &listing);
        if (c.listing.empty()) {
            // The "SC" on the line after the last row is not listed, and no entry carries a stop
            // reason. In the listing a full table thus looks like a normal end.
            EXPECT_EQ(int(listing.size()), kScriptRows);
            EXPECT_TRUE(std::all_of(listing.begin(), listing.end(),
                                    [](const ScriptLine& l) { return l.stop.isEmpty(); }));
        } else {
            EXPECT_EQ(listing, c.listing);
        }
    }
}

TEST_F(ScriptLoaderTest, LongPathsAreLoaded) {
    // The file name alone has 154 characters, before the directory is added, so a short fixed
    // limit on path length would show.
    const QString long_name = QString(150, QLatin1Char('n')) + QStringLiteral(".sna");
    load_script(program, files.write("SC\n", long_name));
    EXPECT_EQ(loaded_rows(program), (std::vector<Row>{SC}));
    EXPECT_TRUE(messages.messages.isEmpty());
}

}  // namespace
}  // namespace snake::testing
