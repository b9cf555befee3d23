// Fuzzes the recording of the line: the input is traffic, both ways, in
// pieces as the port hands them over, and the file must give it back byte for
// byte.
//
// Input: one byte of settings (bit 0: the smallest size bound instead of the
// default one), then pieces, each a byte (bit 7: received, else sent; bits
// 0-6: its length) and that many bytes; piece i crosses the line at
// kStart + i ms.
//
// The file is read back by a reader of its own here, written from the format
// the header comment of line_recording.h gives: every traffic line decodes
// (escapes, hex, the mark of a line without CR), the lines of each direction
// put together with a CR after each line that had one are that direction's
// bytes, and a line ended by CR carries the time of the piece that held the
// CR. With the small bound the file stays within it, ends with the bound's
// note if anything was left out, and what it holds is the start of each
// direction's bytes.
#include "check.h"
#include "console/line_recording.h"
#include "qt_setup.h"

#include <QByteArray>
#include <QDir>
#include <QFile>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <stdlib.h>
#include <string>
#include <string_view>
#include <unistd.h>
#include <vector>

namespace {

using snake::LineDirection;
using snake::LineRecording;
using snake::fuzz::require;

const LineRecording::Clock::time_point kStart{std::chrono::seconds(4711)};

LineRecording::Clock::time_point piece_time(std::size_t piece) {
    return kStart + std::chrono::milliseconds(piece);
}

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// What a direction's traffic looks like once recorded.
struct Direction {
    std::string bytes;                   // what crossed the line
    std::vector<std::size_t> cr_pieces;  // the piece that held each CR
    std::string read_back;               // from the file
    std::size_t crs_read = 0;            // lines ended by CR so far
};

struct Line {
    bool received;
    std::string bytes;
    bool ended_by_cr;
};

// One traffic line of the file, or nothing when it is not one.
std::optional<Line> decode(std::string_view text) {
    Line line;
    const std::size_t dot = text.find('.');
    if (dot == std::string_view::npos || dot == 0 || text.size() < dot + 10) return {};
    for (std::size_t i = 0; i < dot + 7; ++i)
        if (i != dot && (text[i] < '0' || text[i] > '9')) return {};
    if (text[dot + 7] != ' ' || text[dot + 9] != ' ') return {};
    if (text[dot + 8] != '<' && text[dot + 8] != '>') return {};
    line.received = text[dot + 8] == '<';
    std::string_view body = text.substr(dot + 10);

    // The hex list follows the text when the text has an escape other than "\\".
    std::string_view hex;
    const std::size_t list = body.rfind("   [");
    auto decode_text = [&line](std::string_view escaped, bool* had_hex_escape) {
        line.bytes.clear();
        line.ended_by_cr = true;
        *had_hex_escape = false;
        for (std::size_t i = 0; i < escaped.size(); ++i) {
            const char c = escaped[i];
            if (c < 32 || c > 126) return false;
            if (c != '\\') {
                line.bytes += c;
                continue;
            }
            if (i + 1 == escaped.size()) {
                line.ended_by_cr = false;
                continue;
            }
            if (escaped[i + 1] == '\\') {
                line.bytes += '\\';
                ++i;
                continue;
            }
            if (escaped[i + 1] != 'x' || i + 3 >= escaped.size() || hex_digit(escaped[i + 2]) < 0 ||
                hex_digit(escaped[i + 3]) < 0)
                return false;
            line.bytes += static_cast<char>(hex_digit(escaped[i + 2]) * 16 + hex_digit(escaped[i + 3]));
            *had_hex_escape = true;
            i += 3;
        }
        return true;
    };
    bool had_hex_escape = false;
    if (list != std::string_view::npos && body.back() == ']' &&
        decode_text(body.substr(0, list), &had_hex_escape) && had_hex_escape) {
        hex = body.substr(list + 4, body.size() - list - 5);
    } else {
        if (!decode_text(body, &had_hex_escape) || had_hex_escape) return {};
        return line;
    }
    // "xx xx xx": the same bytes again.
    std::string from_hex;
    for (std::size_t i = 0; i < hex.size(); i += 3) {
        if (i + 2 > hex.size() || hex_digit(hex[i]) < 0 || hex_digit(hex[i + 1]) < 0) return {};
        if (i + 2 < hex.size() && hex[i + 2] != ' ') return {};
        from_hex += static_cast<char>(hex_digit(hex[i]) * 16 + hex_digit(hex[i + 1]));
    }
    if (from_hex != line.bytes) return {};
    return line;
}

QString file_path() {
    static const QString path = [] {
        char folder[] = "/tmp/snake-fuzz-recording-XXXXXX";
        require(::mkdtemp(folder) != nullptr, "no folder for the recording");
        return QDir(QString::fromLocal8Bit(folder)).filePath(QStringLiteral("line.log"));
    }();
    return path;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    snake::fuzz::set_up_once();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    snake::fuzz::set_up_once();
    if (size == 0) return 0;
    const bool small_bound = data[0] & 1;
    const QString path = file_path();
    QFile::remove(path);

    LineRecording recording;
    if (small_bound) recording.set_size_limit(LineRecording::kMinSizeLimit);
    QString error;
    const int messages_before = snake::fuzz::messages().count;
    require(recording.start(path, QStringLiteral("fuzz"), &error), "a recording to a new file did not start");

    Direction directions[2];  // sent, received
    std::size_t piece = 0;
    for (std::size_t at = 1; at < size; ++piece) {
        const bool received = data[at] & 0x80;
        const std::size_t length = std::min<std::size_t>(data[at] & 0x7f, size - at - 1);
        const char* bytes = reinterpret_cast<const char*>(data + at + 1);
        Direction& direction = directions[received ? 1 : 0];
        for (std::size_t i = 0; i < length; ++i)
            if (bytes[i] == '\r') direction.cr_pieces.push_back(piece);
        direction.bytes.append(bytes, length);
        recording.record(received ? LineDirection::Received : LineDirection::Sent, bytes,
                         static_cast<qint64>(length), piece_time(piece));
        at += 1 + length;
    }
    recording.stop();
    require(snake::fuzz::messages().count == messages_before, "a recording to a good file told the operator");

    QFile file(path);
    require(file.open(QIODevice::ReadOnly), "the recording cannot be read back");
    const QByteArray content = file.readAll();
    const std::string_view all(content.constData(), static_cast<std::size_t>(content.size()));
    require(!all.empty() && all.back() == '\n', "the file does not end on a whole line");
    if (small_bound) require(all.size() <= LineRecording::kMinSizeLimit, "the file is larger than its bound");

    bool ended_at_bound = false;
    bool first = true;
    for (std::size_t start = 0; start < all.size();) {
        const std::size_t end = all.find('\n', start);
        const std::string_view text = all.substr(start, end - start);
        start = end + 1;
        if (first) {
            require(text.starts_with("# recording of fuzz started "),
                    "the file does not start with its header");
            first = false;
            continue;
        }
        require(!ended_at_bound, "a line after the bound's note");
        if (text.starts_with("# ")) {
            require(small_bound && text == "# recording ended: it reached its size bound of 4096 bytes",
                    "a note other than the bound's: lines were lost");
            ended_at_bound = true;
            continue;
        }
        const std::optional<Line> line = decode(text);
        require(line.has_value(), "a line of the file does not decode");
        // The console's own reader (replays read recordings with it) reads the same.
        const std::optional<LineRecording::Line> read = LineRecording::parse_line(text);
        require(read && read->bytes == line->bytes && read->ended_by_cr == line->ended_by_cr &&
                    (read->direction == snake::LineDirection::Received) == line->received,
                "the console's reader reads a line otherwise");
        require(line->bytes.size() <= LineRecording::kMaxLineBytes, "a line is longer than a line may be");
        require(line->bytes.find('\r') == std::string::npos, "a CR inside a line");
        Direction& direction = directions[line->received ? 1 : 0];
        direction.read_back += line->bytes;
        if (line->ended_by_cr) {
            require(direction.crs_read < direction.cr_pieces.size(), "more lines ended by CR than CRs sent");
            require(
                read->micros == std::chrono::duration_cast<std::chrono::microseconds>(
                                    piece_time(direction.cr_pieces[direction.crs_read]).time_since_epoch())
                                    .count(),
                "a line does not carry the time of the piece that ended it");
            ++direction.crs_read;
            direction.read_back += '\r';
        }
    }
    for (const Direction& direction : directions) {
        if (ended_at_bound)
            require(direction.bytes.starts_with(direction.read_back),
                    "what was kept is not the start of the traffic");
        else
            require(direction.read_back == direction.bytes,
                    "the file does not give back the bytes that crossed");
    }
    QFile::remove(path);
    return 0;
}
