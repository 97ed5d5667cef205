// LoadAI's registration tables, made from its list, and its registration.
#include "LoadAI/LoadAI.h"

#define QEL_GAME_MODEL_CLASS LoadAI
#define QEL_GAME_MODEL_LIST "models/LoadAI.def"
#include "GameModelTables.inc"

QELX_REGISTER_NATIVE_AI_MODEL(LoadAI);
