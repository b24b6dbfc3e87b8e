#include "engines/microflow/microflow.h"
