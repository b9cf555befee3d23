#pragma once
// Points the one operator message function at a modal message box with one
// OK button and no owner window. Timers keep running while it is open.
namespace snake {
void use_message_boxes();
}
