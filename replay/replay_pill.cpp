#include "replay/replay_pill.h"
