#include "replay/pill_rules.h"
