#include "library/catalogue_rules.h"
