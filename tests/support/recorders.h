#pragma once
// Stand-ins for the window side in tests: a log window and a message box
// that record what the console shows.
#include "base/message.h"
#include "console/log_window.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

namespace snake::testing {

class RecordingLogWindow final : public LogWindow {
public:
    bool debug = true;
    QStringList lines;
    QString feedback_caption = QStringLiteral("FE");

    bool debug_ticked() const override { return debug; }
    void append_line(const QString& line) override { lines << line; }
    void clear_log() override { lines.clear(); }
    void set_feedback_caption(const QString& caption) override { feedback_caption = caption; }
    int disconnected_shown = 0;
    void show_disconnected() override { ++disconnected_shown; }
    int connected_shown = 0;
    void show_connected() override { ++connected_shown; }
};

// Records every operator message while alive; restores the previous sink.
class MessageRecorder {
public:
    MessageRecorder()
        : previous_(set_message_sink([this](const OperatorMessage& message) {
              messages << message.text;
              owners.push_back(message.owner);
              details << message.detail;
              if (on_message) on_message(message.text);
          })) {}
    ~MessageRecorder() { set_message_sink(previous_); }
    MessageRecorder(const MessageRecorder&) = delete;
    MessageRecorder& operator=(const MessageRecorder&) = delete;

    QStringList messages;
    std::vector<MessageOwner> owners;                // one per message
    QStringList details;                             // one per message, empty where it had none
    std::function<void(const QString&)> on_message;  // runs while the "box" is open

private:
    MessageSink previous_;
};

}  // namespace snake::testing
