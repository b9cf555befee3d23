// Loading .sna files into the instruction table.
#include "script_test_util.h"
#include "support/recorders.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>

#include <cstring>
#include <limits>
#include <string>
#include <sys/stat.h>

namespace snake::testing {
namespace {

constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();
const QString kInvalid = QStringLiteral(" Ungültiges Kommando!!!");

QByteArray padded(const char* text, int length) {
    QByteArray line(text);
    return line.leftJustified(length, ' ');
}

bool same_program(const ScriptProgram& a, const ScriptProgram& b) {
    return std::memcmp(&a, &b, sizeof(ScriptProgram)) == 0;
}

class ScriptLoaderTest : public ::testing::Test {
protected:
    ScriptProgram program{};
    ScriptFiles files;
    MessageRecorder messages;
};

struct LoadCase {
    const char* name;
    QByteArray bytes;
    std::vector<Row> rows;
    bool rejected;  // " Ungültiges Kommando!!!" shown once
};

class LoadFileTest : public ScriptLoaderTest, public ::testing::WithParamInterface<LoadCase> {};

TEST_P(LoadFileTest, GivesTheseRowsAndMessages) {
    const LoadCase& c = GetParam();
    load_bytes(program, files, c.bytes);
    EXPECT_EQ(loaded_rows(program), c.rows);
    EXPECT_EQ(messages.messages, c.rejected ? QStringList{kInvalid} : QStringList{});
}

const Row SO{OP_SO, 0, 0};
const Row SC{OP_SC, 0, 0};
const Row OD{OP_OD, 0, 0};
Row SE(std::int32_t n) { return {OP_SE, n, 0}; }
Row SW(std::int32_t n, std::int32_t w) { return {OP_SW, n, w}; }
Row GO(std::int32_t row) { return {OP_GO, row, 0}; }
Row DO(std::int32_t k) { return {OP_DO, 0, k}; }
Row TIMER(std::int32_t t) { return {OP_TIMER, 0, t}; }

const QByteArray k79 = padded("SW 1 1500", 79);
const QByteArray k80 = padded("SC", 80);

INSTANTIATE_TEST_SUITE_P(
    Lines, LoadFileTest,
    ::testing::Values(
        LoadCase{"crlf_and_stray_cr_are_dropped",
                 "SO\r\nSE 3\r\nS\rW 1 15\r00\r\r\n",
                 {SO, SE(3), SW(1, 1500)},
                 false},
        LoadCase{"keywords_are_case_blind",
                 "so\nSo\nsO\ntimer 50\nse 4\nsw 2 1200\ngo 0\ndo 2\nod\nsc\n",
                 {SO, SO, SO, TIMER(50), SE(4), SW(2, 1200), GO(0), DO(2), OD, SC},
                 false},
        LoadCase{"keyword_glued_to_semicolon_is_rejected", "SO\nSC\nSO;\nSC\n", {SO, SC}, true},
        LoadCase{"keyword_glued_to_operand_is_rejected", "SO\nSE3\nSC\n", {SO}, true},
        LoadCase{"tab_does_not_separate_tokens", "SO\nSE\t3\nSC\n", {SO}, true},
        LoadCase{"unknown_keyword_stops_the_load", "SO\nSTOP\nSC\nXX\n", {SO}, true},
        LoadCase{"missing_operand_stops_silently", "SO\nSE\nSC\n", {SO}, false},
        LoadCase{"non_numeric_operand_stops_silently", "SO\nSE X\nSC\n", {SO}, false},
        LoadCase{"sign_alone_stops_silently", "SO\nSE -\nSC\n", {SO}, false},
        LoadCase{"missing_width_stops_silently", "SO\nSW 1\nSC\n", {SO}, false},
        LoadCase{"bad_width_stops_silently", "SO\nSW 1 +\nSC\n", {SO}, false},
        LoadCase{"bad_timer_stops_silently", "SO\nTIMER fast\nSC\n", {SO}, false},
        LoadCase{"missing_count_stops_silently", "SO\nDO\nSC\n", {SO}, false},
        LoadCase{"operand_reads_leading_number_only",
                 "SE 3X\nSE -5\nSE 007\nSE +2\nSE \t\v\f4\nSW 1 0x10\n",
                 {SE(3), SE(-5), SE(7), SE(2), SE(4), SW(1, 0)},
                 false},
        LoadCase{"text_after_the_operands_is_ignored",
                 "SO extra\nSE 3 ; channel\nSW 1 1500 SC 9\nTIMER 40 ms\nDO 2 times\nOD now\n"
                 "   SW   2    2000  \n",
                 {SO, SE(3), SW(1, 1500), TIMER(40), DO(2), OD, SW(2, 2000)},
                 false},
        LoadCase{
            "label_takes_only_its_second_character", "SO\n$1 SO\nSC\n$12\nGO 1\n", {SO, SC, GO(2)}, false},
        LoadCase{"blank_and_comment_lines_add_nothing",
                 "\n    \n;\n; SO\n;SO\n;\xe4\xf6\xfc\nSO\n\n",
                 {SO},
                 false},
        LoadCase{"empty_file_loads_no_rows", "", {}, false},
        LoadCase{"labels_defined_above_give_their_row",
                 "$0\nSO\n$5\nSC\nGO 5\nGO 0\n$0\nGO 0\n",
                 {SO, SC, GO(1), GO(0), GO(4)},
                 false},
        LoadCase{"line_of_79_characters_is_read",
                 k79 + "\nSC\n" + k79 + "\r\n",
                 {SW(1, 1500), SC, SW(1, 1500)},
                 false},
        LoadCase{"line_of_80_characters_stops_silently", "SO\n" + k80 + "\nSO\n", {SO}, false},
        LoadCase{"last_line_of_80_characters_stops_silently", "SO\n" + k80, {SO}, false},
        LoadCase{"last_line_needs_no_line_feed", "SO\nSW 1 1500", {SO, SW(1, 1500)}, false},
        LoadCase{
            "nul_ends_the_text_of_its_line", QByteArray("SO\0XX\nSE 4\0\nSC\n", 15), {SO, SE(4), SC}, false},
        LoadCase{"nul_hidden_text_still_counts_towards_the_length",
                 "SO\n" + QByteArray("SC", 2) + QByteArray(1, '\0') + QByteArray(77, 'x') + "\nSO\n",
                 {SO},
                 false},
        LoadCase{"ctrl_z_ends_the_text", "SO\nSC\n\x1aSE 1\n", {SO, SC}, false},
        LoadCase{"ctrl_z_inside_a_line_ends_it",
                 "SO\nSC\x1a"
                 "XX\nSE 1\n",
                 {SO, SC},
                 false},
        LoadCase{"lone_dollar_is_rejected", "SO\n$\nSC\n", {SO}, true},
        LoadCase{"label_without_digit_is_rejected", "SO\n$A\nSC\n", {SO}, true},
        LoadCase{"goto_label_10_is_rejected", "SO\nGO 10\nSC\n", {SO}, true},
        LoadCase{"goto_negative_label_is_rejected", "SO\nGO -1\nSC\n", {SO}, true},
        LoadCase{"huge_operands_saturate",
                 "SE 99999999999\nSE -99999999999\nSW 2147483647 -2147483648\n"
                 "SW 2147483648 -2147483649\nTIMER 18446744073709551617\n",
                 {SE(kMax), SE(kMin), SW(kMax, kMin), SW(kMax, kMin), TIMER(kMax)},
                 false}),
    [](const ::testing::TestParamInfo<LoadCase>& info) { return std::string(info.param.name); });

TEST_F(ScriptLoaderTest, ExampleFileReadsTheSameWithEitherLineEnd) {
    const QString lf_path = QStringLiteral(SCRIPT_FIXTURES "/wave.sna");
    load_script(program, lf_path);
    const std::vector<Row> expected{TIMER(100), SW(0, 1000), SW(0, 2000), GO(1)};
    EXPECT_EQ(loaded_rows(program), expected);
    EXPECT_EQ(program.labels[1], 1);

    QFile lf(lf_path);
    ASSERT_TRUE(lf.open(QIODevice::ReadOnly));
    QByteArray crlf = lf.readAll().replace("\n", "\r\n");
    program = ScriptProgram{};
    load_bytes(program, files, crlf);
    EXPECT_EQ(loaded_rows(program), expected);
    EXPECT_TRUE(messages.messages.isEmpty());
}

TEST_F(ScriptLoaderTest, ForwardLabelFindsItsRowOnlyOnTheSecondLoad) {
    const QByteArray text = "GO 3\nSO\n$3\nSC\n";
    load_bytes(program, files, text);
    EXPECT_EQ(loaded_rows(program), (std::vector<Row>{GO(0), SO, SC}));
    load_bytes(program, files, text);
    EXPECT_EQ(loaded_rows(program), (std::vector<Row>{GO(2), SO, SC}));
    // A later script that never defines the label still sees the old value.
    load_bytes(program, files, "SO\nGO 3\n");
    EXPECT_EQ(loaded_rows(program), (std::vector<Row>{SO, GO(2)}));
}

TEST_F(ScriptLoaderTest, LoadingKeepsRegistersLabelsAndRowsPastTheNewEnd) {
    load_bytes(program, files, "SO\n$4\nSE 1\nSE 2\nSE 3\nSW 4 1000\n");
    program.pc = 5;
    program.loop_count = -3;
    program.loop_start = 2;
    load_bytes(program, files, "SC\nSC\n");
    EXPECT_EQ(program.instruction_count, 2);
    EXPECT_EQ(program.pc, 5);
    EXPECT_EQ(program.loop_count, -3);
    EXPECT_EQ(program.loop_start, 2);
    EXPECT_EQ(program.labels[4], 1);
    EXPECT_EQ(program.opcode[4], OP_SW);
    EXPECT_EQ(program.operand2[4], 1000);
}

TEST_F(ScriptLoaderTest, TableStopsAtOneThousandRowsWithoutMessage) {
    QByteArray text;
    for (int i = 0; i < 1005; ++i) text += "SW " + QByteArray::number(i) + " 1000\n";
    load_bytes(program, files, text);
    EXPECT_EQ(program.instruction_count, 1000);
    EXPECT_EQ(program.operand1[999], 999);

    // The line after the thousandth row is not even looked at.
    text.clear();
    for (int i = 0; i < 1000; ++i) text += "SO\n";
    load_bytes(program, files, text + "BAD\n");
    EXPECT_EQ(program.instruction_count, 1000);
    EXPECT_TRUE(messages.messages.isEmpty());
}

TEST_F(ScriptLoaderTest, FileThatCannotBeOpenedIsReportedAndChangesNothing) {
    load_bytes(program, files, "$2\nSO\nSW 3 1200\n");
    program.pc = 1;
    const ScriptProgram before = program;
    load_script(program, files.path(QStringLiteral("missing.sna")));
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
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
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
        EXPECT_LT(clock.elapsed(), 1000);
        EXPECT_EQ(messages.messages, QStringList{QStringLiteral("No such File")});
        EXPECT_TRUE(same_program(before, program));
    }
    messages.messages.clear();
    load_script(program, files.write(big.left(kMaxScriptBytes), QStringLiteral("fits.sna")));
    EXPECT_EQ(program.instruction_count, kScriptRows) << "a file right at the bound is read";
    EXPECT_TRUE(messages.messages.isEmpty());
}

TEST_F(ScriptLoaderTest, ListsEachLineWithItsNumberAndTheRowItBecame) {
    ScriptListing listing;
    load_script(program, files.write("; swing\ntimer 50\n$1\nSW 0 1000\n\nGO 1\n"), &listing);
    EXPECT_EQ(listing, (ScriptListing{{1, "; swing", -1},
                                      {2, "timer 50", 0},
                                      {3, "$1", -1},
                                      {4, "SW 0 1000", 1},
                                      {5, "", -1},
                                      {6, "GO 1", 2}}));
    EXPECT_TRUE(messages.messages.isEmpty());
}

TEST_F(ScriptLoaderTest, ABadLineIsNamedWithItsNumberAndTextInTheDetail) {
    ScriptListing listing;
    load_script(program, files.write("SO\nse 2\nJump 3\nSC\n"), &listing);
    EXPECT_EQ(messages.messages, QStringList{QStringLiteral(" Ungültiges Kommando!!!")});
    EXPECT_EQ(messages.details, QStringList{QStringLiteral("Line 3: Jump 3")})
        << "as written, before upper-casing";
    EXPECT_EQ(listing.size(), 3u) << "the loader stopped at the bad line";
}

TEST_F(ScriptLoaderTest, LongPathsAreLoaded) {
    const QString long_name = QString(150, QLatin1Char('n')) + QStringLiteral(".sna");
    load_script(program, files.write("SC\n", long_name));
    EXPECT_EQ(loaded_rows(program), (std::vector<Row>{SC}));
    EXPECT_TRUE(messages.messages.isEmpty());
}

}  // namespace
}  // namespace snake::testing
