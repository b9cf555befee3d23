#pragma once
// Points the one operator message function at message boxes with one OK
// button: modal for the windows' own messages, without an owner (the windows
// stay usable) for the link's. A box opens and the call returns: nothing
// waits for its OK. The text is plain text, whatever it holds.
namespace snake {
void use_message_boxes();
}  // namespace snake
