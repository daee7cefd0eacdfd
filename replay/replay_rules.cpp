#include "replay/replay_rules.h"
