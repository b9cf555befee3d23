#pragma once
// The one way an operator message reaches the screen. The program points the
// sink at message boxes; tests point it at a recorder. Every failure the
// operator must see goes through show_message, which returns at once: what
// the failure changes is settled before it is called, and nothing waits for
// the operator's OK.
#include <QString>

#include <functional>

namespace snake {

// Whose box it is. The windows' own boxes are modal; the link's boxes have no
// owner: while one is open the windows stay usable (Stop can be pressed).
enum class MessageOwner { Window, None };

struct OperatorMessage {
    QString text;  // the box's main text
    MessageOwner owner = MessageOwner::Window;
    QString detail;  // more for who wants it: where, and what to do (may be empty)
};

// A sink shows a message and calls closed once it has left the screen: a box
// when its OK is pressed, a printed or recorded line at once.
using MessageSink = std::function<void(const OperatorMessage& message, const std::function<void()>& closed)>;
// A sink whose messages leave the screen as soon as it returns.
using PassingMessageSink = std::function<void(const OperatorMessage& message)>;

// Shows text to the operator and returns at once. A text that is on screen
// already is not shown a second time while it is.
void show_message(const QString& text, MessageOwner owner = MessageOwner::Window, const QString& detail = {});

// Installs a new sink and returns the previous one.
MessageSink set_message_sink(MessageSink sink);
MessageSink set_message_sink(PassingMessageSink sink);

}  // namespace snake
