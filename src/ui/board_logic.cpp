#include "ui/board_logic.h"
