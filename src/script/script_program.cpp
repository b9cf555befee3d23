#include "script/script_program.h"

namespace snake {

ScriptProgram script_program{};

}  // namespace snake
