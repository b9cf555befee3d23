#include "gait/prepare_servos.h"

namespace snake {

void prepare_servos(CSnake& link, int n) {
    link.write_SO();
    for (int i = 0; i < n; ++i) link.write_SE(i);
    link.write_SC();
}

}  // namespace snake
