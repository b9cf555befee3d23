#pragma once
// The property by which a companion window's content names the part of it
// the operator reads (a QRect in its own coordinates): a designed window
// that must cover the companion covers that part last.
namespace snake {
inline constexpr const char* kReadoutRectProperty = "readout_rect";
}
