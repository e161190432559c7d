#pragma once
// Readable Qt values in GoogleTest messages.
#include "support/test_support.h"
