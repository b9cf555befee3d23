/*
 * Escapes a byte string in one pass, each byte on its own; backslashes are escaped too, so input
 * text cannot pass for an escape.
 */
#include "sim/printable.h"

namespace snake::sim {

std::string printable_bytes(std::string_view bytes) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size());
    for (char ch : bytes) {
        // Unsigned, or a negative char would index before kHex: 0xe9 gives kHex[14] and kHex[9],
        // "e9".
        const auto c = static_cast<unsigned char>(ch);
        switch (c) {
        case '\r': out += "\\r"; break;
        case '\n': out += "\\n"; break;
        case '\t': out += "\\t"; break;
        case '\\': out += "\\\\"; break;
        case '"': out += "\\\""; break;
        default:
            if (c >= 0x20 && c < 0x7f) {
                out += static_cast<char>(c);
            } else {
                out += "\\x";
                out += kHex[c >> 4];
                out += kHex[c & 0xf];
            }
        }
    }
    return out;
}

}  // namespace snake::sim
