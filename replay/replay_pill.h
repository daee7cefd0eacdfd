#pragma once
#include "common/win32.h"
