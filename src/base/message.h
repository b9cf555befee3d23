#pragma once
// The one way an operator message reaches the screen. The program points the
// sink at a modal message box; tests point it at a recorder. Every failure the
// operator must see goes through show_message.
#include <QString>

#include <functional>

namespace snake {

using MessageSink = std::function<void(const QString& text)>;

// Shows text to the operator and returns once it has been acknowledged.
void show_message(const QString& text);

// Installs a new sink and returns the previous one.
MessageSink set_message_sink(MessageSink sink);

}  // namespace snake
