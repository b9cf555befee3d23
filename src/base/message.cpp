#include "base/message.h"

#include <QStringList>

#include <cstdio>
#include <memory>
#include <utility>

namespace snake {

namespace {

// Until a window exists (and in command-line tools) messages go to stderr.
void print_to_stderr(const OperatorMessage& message, const std::function<void()>& closed) {
    std::fprintf(stderr, "%s\n", message.text.toLocal8Bit().constData());
    if (!message.detail.isEmpty()) std::fprintf(stderr, "%s\n", message.detail.toLocal8Bit().constData());
    closed();
}

// The operator is one per process, and so is the way to reach them: every
// layer shows its failures here, and the program decides how once, at start.
struct MessageChannel {
    MessageSink sink = print_to_stderr;
    QStringList on_screen;  // texts whose box is open now
};

MessageChannel& channel() {
    static MessageChannel the_channel;
    return the_channel;
}

}  // namespace

void show_message(const QString& text, MessageOwner owner, const QString& detail) {
    MessageChannel& ch = channel();
    if (ch.on_screen.contains(text)) return;
    ch.on_screen.append(text);
    // Closed once only, however often a sink calls it.
    auto open = std::make_shared<bool>(true);
    const std::function<void()> closed = [open, text] {
        if (!std::exchange(*open, false)) return;
        channel().on_screen.removeOne(text);
    };
    // Copy first: a sink may replace itself while it runs.
    MessageSink sink = ch.sink;
    if (sink) {
        sink(OperatorMessage{text, owner, detail}, closed);
    } else {
        closed();
    }
}

MessageSink set_message_sink(MessageSink sink) { return std::exchange(channel().sink, std::move(sink)); }

MessageSink set_message_sink(PassingMessageSink sink) {
    if (!sink) return set_message_sink(MessageSink{});
    return set_message_sink(MessageSink(
        [sink = std::move(sink)](const OperatorMessage& message, const std::function<void()>& closed) {
            sink(message);
            closed();
        }));
}

}  // namespace snake
