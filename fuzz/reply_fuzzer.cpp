// Fuzzes the link's reply path: the input is what the controller sends,
// waiting on an in-memory device, and the link reads reply lines off it
// until it is used up. When the input does not end in CR, the device fails
// the read that finds it empty, as a dropped line does; that takes the failed
// wait's path instead of a half-second time-out.
//
// Each reply is checked against what the link promises: a line ended by CR
// becomes the reply (its first 127 bytes, whatever they are); a failed wait
// leaves the bytes that came for it, and nothing of an earlier reply.
#include "check.h"
#include "link/csnake.h"
#include "memory_device.h"
#include "qt_setup.h"

#include <QByteArray>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace {

using snake::fuzz::require;

constexpr std::size_t kMaxChars = snake::CSnake::kReplySize - 1;

// The reply text as a caller must see it after each read.
class ExpectedReply {
public:
    void line_read(std::string_view bytes) { text_ = bytes.substr(0, std::min(bytes.size(), kMaxChars)); }
    std::string_view text() const { return text_; }

private:
    std::string text_;
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    snake::fuzz::set_up_once();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    snake::fuzz::set_up_once();
    const std::string_view input(reinterpret_cast<const char*>(data), size);

    auto* device = new snake::fuzz::MemoryDevice;  // owned by the link
    device->pending = QByteArray(input.data(), static_cast<qsizetype>(input.size()));
    device->fail_when_drained = true;
    snake::CSnake link(QStringLiteral("fake"), std::unique_ptr<snake::SerialDevice>(device));
    link.set_awaiting_replies(true);

    ExpectedReply expected;
    std::size_t start = 0;
    // Never with nothing pending: that read would only fail at once.
    while (device->unread() > 0) {
        const bool ok = link.read_reply();
        const std::size_t end = static_cast<std::size_t>(device->read_position);
        require(end > start, "a read took no byte while bytes were waiting");
        const bool ended_by_cr = input[end - 1] == '\r';
        require(ok == ended_by_cr, "a read succeeded without a CR, or failed after one");
        require(ok || device->unread() == 0, "a read failed with bytes still waiting");
        expected.line_read(input.substr(start, end - start - (ended_by_cr ? 1 : 0)));
        require(link.reply().size() <= kMaxChars, "a reply is longer than 127 characters");
        require(link.reply() == expected.text(), "the reply text is not the line read");
        start = end;
    }
    require(start == size, "the reads did not use up the input");
    require(device->written.empty(), "reading replies wrote to the line");
    return 0;
}
