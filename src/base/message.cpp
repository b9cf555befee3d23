#include "base/message.h"

#include <cstdio>
#include <utility>

namespace snake {
namespace {

// Until a window exists (and in command-line tools) messages go to stderr.
void print_to_stderr(const QString& text) { std::fprintf(stderr, "%s\n", text.toLocal8Bit().constData()); }

MessageSink& current_sink() {
    static MessageSink sink = print_to_stderr;
    return sink;
}

}  // namespace

void show_message(const QString& text) {
    // Copy first: a sink may replace itself while it runs (a box's nested loop).
    MessageSink sink = current_sink();
    if (sink) sink(text);
}

MessageSink set_message_sink(MessageSink sink) { return std::exchange(current_sink(), std::move(sink)); }

}  // namespace snake
