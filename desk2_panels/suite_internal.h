#pragma once
// The panel suite's own helpers, for its topic files only (the window reaches the suite through
// its public face): the slot guard, the alert tones and the number formats, with the look and the
// texts they draw on. Their helpers are spelt with a leading underscore (`_safe`, `_f`, `_beep`).
#include "desk2_panels/format/numbers.h"
#include "desk2_panels/guard/safe.h"
#include "desk2_panels/look/palette.h"
#include "desk2_panels/micro/sound.h"
#include "desk2_panels/texts/guide_text.h"
#include "desk2_panels/texts/tables.h"
#include "desk2_panels/texts/tips.h"
