#pragma once
// Helpers shared by the script suites: the rows of a program and scripts
// written to a temporary folder.
#include "console/script_program.h"
#include "script/script_loader.h"
#include "support/script_files.h"

#include <QByteArray>
#include <QString>

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <vector>

namespace snake::testing {

struct Row {
    std::int32_t opcode;
    std::int32_t operand1;
    std::int32_t operand2;
    bool operator==(const Row&) const = default;
};

inline void PrintTo(const Row& r, std::ostream* os) {
    *os << "{" << r.opcode << ", " << r.operand1 << ", " << r.operand2 << "}";
}

// The loaded rows, each with only the operands its kind uses (the other one
// keeps whatever an earlier load left there and means nothing); 0 stands in.
inline std::vector<Row> loaded_rows(const ScriptProgram& p) {
    std::vector<Row> rows;
    for (int i = 0; i < p.instruction_count && i < kScriptRows; ++i) {
        const std::int32_t op = p.opcode[i];
        const bool uses1 = op == OP_SE || op == OP_SW || op == OP_GO;
        const bool uses2 = op == OP_SW || op == OP_DO || op == OP_TIMER;
        rows.push_back({op, uses1 ? p.operand1[i] : 0, uses2 ? p.operand2[i] : 0});
    }
    return rows;
}

// Loads the given bytes as a script file.
inline void load_bytes(ScriptProgram& program, ScriptFiles& files, const QByteArray& bytes) {
    load_script(program, files.write(bytes));
}

}  // namespace snake::testing
