#include "display/HUD.h"

namespace murmelo {

bool HUD::offscreen = false;

}  // namespace murmelo
