#pragma once
#include "common/env.h"

namespace testing_support {

// Settings are built from a map in tests.
using EnvMap = common::MapEnv;

}  // namespace testing_support
