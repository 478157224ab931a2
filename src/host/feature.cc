// Placeholder until this subsystem lands; replaced wholesale by its real implementation.
#include "host/feature.h"

namespace zv {

void check_zelk_feature() {}

}  // namespace zv
