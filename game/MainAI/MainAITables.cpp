// MainAI's registration tables, made from its list, and its registration.
#include "MainAI/MainAI.h"

#define QEL_GAME_MODEL_CLASS MainAI
#define QEL_GAME_MODEL_LIST "models/MainAI.def"
#include "GameModelTables.inc"

QELX_REGISTER_NATIVE_AI_MODEL(MainAI);
