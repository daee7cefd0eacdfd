#include "replay/replay_store.h"
