#pragma once
// Points the one operator message function at message boxes with one OK
// button: modal for the windows' own messages, without an owner (the windows
// stay usable) for the link's. A box opens and the call returns: nothing
// waits for its OK. The text is plain text, whatever it holds.
class QWidget;

namespace snake {
void use_message_boxes();
// How wide a box must be for the window manager to show its whole title.
int title_room(const QWidget& box);
}  // namespace snake
